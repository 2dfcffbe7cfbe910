#pragma once

#include <QByteArray>
#include <QString>

// Placeholder; the frame hand-over is being written.
class TZNFrameHandOver
{
public:
    // Hands one frame text to the topmost receiver window, if there is one;
    // true when a receiver was found and the text was sent.
    static bool SendCommand(const QString &ACommand);
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The receiver being looked for: the name of the window property that marks
// it and, once found, its window (0 while none).
struct TWndInfo
{
    QString ID;
    quint64 Wnd = 0;
};

// Hands one stack-frame text to an outside receiver window. The receiver
// marks its top-level window with a property; the topmost marked window gets
// the text in Windows-1251. Used from the GUI thread only.
//
// FindReceiver and Deliver differ per platform; exactly one
// implementation is compiled: ZNFrameHandOverWin.cpp (window property and
// WM_COPYDATA), ZNFrameHandOverX11.cpp (Qt's xcb connection) or
// ZNFrameHandOverNone.cpp.
class TZNFrameHandOver
{
public:
    // The property that marks the receiver, and the value it must hold.
    static constexpr char ReceiverID[] = "ZOVerOzidodDataReciverID";
    static constexpr quint32 ReceiverMark = 658371;
    // Tags a handed-over frame: dwData and wParam of WM_COPYDATA, the first
    // item of the X11 ClientMessage.
    static constexpr quint32 CopyDataMark = 0x00658371;
    // X11: the property that carries the frame bytes and the type of the
    // ClientMessage that announces them.
    static constexpr char CopyDataID[] = "ZOVerOzidodCopyData";
    // X11: how long the sender waits for the receiver to take the frame, and
    // how often it looks; the window stays frozen meanwhile.
    static constexpr int TakeTimeoutMs = 1000;
    static constexpr int TakePollMs = 5;

    // Hands ACommand to the receiver, if there is one, and waits until the
    // receiver has handled it; true when a receiver was found and took it.
    // Shows nothing either way.
    static bool SendCommand(const QString &ACommand);

    // Sets AInfo.Wnd to the first top-level window, topmost first, whose
    // property AInfo.ID holds ReceiverMark; false (and Wnd 0) when there is
    // none or no window system to ask.
    static bool FindReceiver(TWndInfo &AInfo);
    // Hands AText, already in the receiver's code page, to the window AWnd
    // and waits until it was handled; false when it could not be handed over.
    static bool Deliver(quint64 AWnd, const QByteArray &AText);
};

#pragma once

#include <QString>

#include <functional>

// Where the window thread's errors that no caller handles end up: the error
// report shows them. Window thread only.
class TZNErrorReport
{
public:
    using THandler = std::function<void(const QString &AErrorClass, const QString &AMessage)>;

    // Installs the handler that shows errors; an empty one restores the
    // default, which writes them to the log output.
    static void SetHandler(THandler AHandler);
    static void Report(const QString &AErrorClass, const QString &AMessage);
};

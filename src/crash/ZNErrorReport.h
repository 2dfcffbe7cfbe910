#pragma once

#include "ZNExceptionTracking.h"

#include <QString>

#include <functional>
#include <stdexcept>

// Where the window thread's errors that no caller handles end up: the error
// report shows them. Window thread only.
class TZNErrorReport
{
public:
    using THandler = std::function<void(const TZNRaisedObject &)>;

    // Installs the handler that shows errors; an empty one restores the
    // default, which writes them to the log output.
    static void SetHandler(THandler AHandler);
    // An error found by a caller that cannot go on, reported without a throw;
    // the report's stack is the caller's.
    static void Report(const QString &AErrorClass, const QString &AMessage);
    static void Report(const TZNRaisedObject &AError);
};

// Thrown to end an action quietly: nobody is told.
class TZNSilentAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// An end that a worker thread foresees for itself (no log named, a log that
// cannot be read): it stops the thread as quietly as an abort, but keeps its
// reason for a caller that shows it in its own way (the status bar, stderr).
class TZNForeseenFailure : public TZNSilentAbort
{
public:
    explicit TZNForeseenFailure(const std::string &AReason) : FReason(AReason) {}
    const char *what() const noexcept override { return FReason.what(); }

private:
    std::runtime_error FReason; // copies without throwing, as exceptions must
};

#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// When the system asks the program to end (SIGTERM at logout or from a
// service manager, SIGINT, SIGHUP; on Windows a console's Ctrl+C, Ctrl+Break
// or close), it ends as closing its window would: settings saved, readers
// stopped. The signal only wakes the event loop; AQuit runs there.
class TZNQuitOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit TZNQuitOnSignal(std::function<void()> AQuit, QObject *AParent = nullptr);
    ~TZNQuitOnSignal() override;

private:
    std::function<void()> FQuit;
    QSocketNotifier *FNotifier = nullptr; // POSIX only
};

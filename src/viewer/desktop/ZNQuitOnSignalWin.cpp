// Console control events on Windows. The system calls the handler on a thread
// of its own; the quit is posted from there to the object's thread. A program
// of the GUI subsystem gets them only when it runs with a console; logoff and
// shutdown reach it through Qt's session handling instead.
#include "desktop/ZNQuitOnSignal.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace {

std::mutex gLock;
std::function<void()> gPostQuit; // guarded by gLock; empty while nobody listens

// Set once AQuit has run. Never closed: a handler may still be waiting on it
// while the object goes.
HANDLE QuitDone()
{
    static const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return done;
}

BOOL WINAPI QuitOnControl(DWORD AEvent)
{
    {
        std::scoped_lock lock(gLock);
        if (!gPostQuit)
            return FALSE;
        gPostQuit();
    }
    // After these the system ends the process as soon as the handler
    // returns: AQuit gets a few seconds to save the settings first.
    if (AEvent == CTRL_CLOSE_EVENT || AEvent == CTRL_LOGOFF_EVENT || AEvent == CTRL_SHUTDOWN_EVENT) {
        if (const HANDLE done = QuitDone())
            WaitForSingleObject(done, 4000);
    }
    return TRUE;
}

} // namespace

TZNQuitOnSignal::TZNQuitOnSignal(std::function<void()> AQuit, QObject *AParent)
    : QObject(AParent), FQuit(std::move(AQuit))
{
    QuitDone();
    {
        std::scoped_lock lock(gLock);
        // Runs on the handler's thread, under the lock, so the object is
        // still there; the posted call is dropped if the object goes first.
        gPostQuit = [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (FQuit)
                        FQuit();
                    if (const HANDLE done = QuitDone())
                        SetEvent(done);
                },
                Qt::QueuedConnection);
        };
    }
    SetConsoleCtrlHandler(QuitOnControl, TRUE);
}

TZNQuitOnSignal::~TZNQuitOnSignal()
{
    SetConsoleCtrlHandler(QuitOnControl, FALSE);
    std::scoped_lock lock(gLock);
    gPostQuit = nullptr;
}

/*
 * Windows version: one thread waits on a stop event, a rewatch event and, once opened, a change
 * notification of the log's folder. Watch only stores the folder under Lock and signals Rewatch,
 * so that the thread alone opens, re-arms and closes the notification handle. Watching is set true
 * by Watch at once, then corrected by the thread when it opens the folder or fails to re-arm.
 */
#include "ZNFileChangeWatch.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

#include <windows.h>

struct TZNFileChangeWatch::TImpl
{
    std::function<void()> Changed;
    // Stop is manual-reset, so it stays signalled once set. Rewatch is auto-reset, so several
    // Watch calls before the thread wakes give one re-open, with the latest Folder.
    HANDLE Stop = nullptr;
    HANDLE Rewatch = nullptr;
    std::mutex Lock;
    std::wstring Folder; // guarded by Lock
    std::atomic<bool> Watching{false};
    std::thread Reader;

    void Run()
    {
        HANDLE change = INVALID_HANDLE_VALUE;
        for (;;) {
            HANDLE handles[3] = {Stop, Rewatch, change};
            // With no notification open, only the two events are waited on.
            const DWORD count = change == INVALID_HANDLE_VALUE ? 2 : 3;
            const DWORD which = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
            // Stop is first because the lowest signalled index is returned, so a stop wins over a
            // pending change.
            if (which == WAIT_OBJECT_0)
                break;
            if (which == WAIT_OBJECT_0 + 1) {
                if (change != INVALID_HANDLE_VALUE)
                    FindCloseChangeNotification(change);
                std::wstring folder;
                {
                    std::scoped_lock lock(Lock);
                    folder = Folder;
                }
                // Only the folder itself is watched, not its subfolders.
                change = FindFirstChangeNotificationW(folder.c_str(), FALSE,
                                                      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                          FILE_NOTIFY_CHANGE_LAST_WRITE);
                Watching = change != INVALID_HANDLE_VALUE;
                continue;
            }
            if (which == WAIT_OBJECT_0 + 2) {
                // What changed does not matter: the monitor looks for itself.
                Changed();
                // When re-arming fails, the thread waits on its events alone until the next Watch.
                if (!FindNextChangeNotification(change)) {
                    FindCloseChangeNotification(change);
                    change = INVALID_HANDLE_VALUE;
                    Watching = false;
                }
                continue;
            }
            // A failed wait ends the thread.
            break;
        }
        if (change != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(change);
    }
};

TZNFileChangeWatch::TZNFileChangeWatch(std::function<void()> AChanged) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Changed = std::move(AChanged);
    FImpl->Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FImpl->Rewatch = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (FImpl->Stop && FImpl->Rewatch)
        FImpl->Reader = std::thread([impl = FImpl.get()] { impl->Run(); });
}

TZNFileChangeWatch::~TZNFileChangeWatch()
{
    if (FImpl->Reader.joinable()) {
        // The thread must have ended before the events it waits on are closed.
        SetEvent(FImpl->Stop);
        FImpl->Reader.join();
    }
    if (FImpl->Stop)
        CloseHandle(FImpl->Stop);
    if (FImpl->Rewatch)
        CloseHandle(FImpl->Rewatch);
}

bool TZNFileChangeWatch::Watch(const QString &AFileName)
{
    if (!FImpl->Reader.joinable())
        return false;
    {
        std::scoped_lock lock(FImpl->Lock);
        FImpl->Folder = QDir::toNativeSeparators(QFileInfo(AFileName).absolutePath()).toStdWString();
    }
    // Notifications of a folder are the watch thread's to take; it is told
    // to change what it waits on, and reports whether it could.
    FImpl->Watching = true;
    SetEvent(FImpl->Rewatch);
    return true;
}

bool TZNFileChangeWatch::IsWatching() const { return FImpl->Watching; }

#include "ZNFileChangeWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

struct TZNFileChangeWatch::TImpl
{
    std::function<void()> Changed;
    int Notify = -1;
    int Stop = -1;
    std::mutex Lock;
    int FolderWatch = -1; // guarded by Lock
    int FileWatch = -1;   // guarded by Lock
    std::atomic<bool> Watching{false};
    std::thread Reader;

    void Run()
    {
        alignas(inotify_event) char buffer[4096];
        pollfd fds[2] = {{Notify, POLLIN, 0}, {Stop, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                return;
            // What changed does not matter: the monitor looks for itself.
            if (read(Notify, buffer, sizeof buffer) > 0)
                Changed();
        }
    }
};

TZNFileChangeWatch::TZNFileChangeWatch(std::function<void()> AChanged) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Changed = std::move(AChanged);
    FImpl->Notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    FImpl->Stop = eventfd(0, EFD_CLOEXEC);
    if (FImpl->Notify >= 0 && FImpl->Stop >= 0)
        FImpl->Reader = std::thread([impl = FImpl.get()] { impl->Run(); });
}

TZNFileChangeWatch::~TZNFileChangeWatch()
{
    if (FImpl->Reader.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = write(FImpl->Stop, &one, sizeof one);
        FImpl->Reader.join();
    }
    if (FImpl->Notify >= 0)
        close(FImpl->Notify);
    if (FImpl->Stop >= 0)
        close(FImpl->Stop);
}

bool TZNFileChangeWatch::Watch(const QString &AFileName)
{
    if (!FImpl->Reader.joinable())
        return false;
    std::scoped_lock lock(FImpl->Lock);
    for (int *watch : {&FImpl->FolderWatch, &FImpl->FileWatch}) {
        if (*watch >= 0)
            inotify_rm_watch(FImpl->Notify, *watch);
        *watch = -1;
    }
    // The folder tells of the name: created, renamed, deleted, and of writes
    // to the file in it; the file itself of writes when it is reached by a
    // link from elsewhere or has been renamed away.
    const QByteArray folder = QFile::encodeName(QFileInfo(AFileName).absolutePath());
    FImpl->FolderWatch = inotify_add_watch(FImpl->Notify, folder.constData(),
                                           IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                               IN_CLOSE_WRITE | IN_ATTRIB);
    FImpl->FileWatch = inotify_add_watch(FImpl->Notify, QFile::encodeName(AFileName).constData(),
                                         IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    FImpl->Watching = FImpl->FolderWatch >= 0;
    return FImpl->Watching;
}

bool TZNFileChangeWatch::IsWatching() const { return FImpl->Watching; }

#pragma once

#include <QString>

#include <functional>
#include <memory>

// Tells when a log may have changed, so that its monitor reads it at once
// instead of at its next poll: a write to the file, a file created, renamed
// or deleted in its folder. Notifications may come for other files too, and
// may not come at all (a network share, no more watches to be had): they
// only shorten the poll, never replace it. AChanged runs on a thread of the
// watch's own, so it must only wake someone up.
class TZNFileChangeWatch
{
public:
    explicit TZNFileChangeWatch(std::function<void()> AChanged);
    ~TZNFileChangeWatch();
    TZNFileChangeWatch(const TZNFileChangeWatch &) = delete;
    TZNFileChangeWatch &operator=(const TZNFileChangeWatch &) = delete;

    // Watches AFileName and its folder, in place of what was watched before.
    // False when notifications cannot be had for it.
    bool Watch(const QString &AFileName);
    // Whether notifications come for what is watched now.
    bool IsWatching() const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

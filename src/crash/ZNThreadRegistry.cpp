/*
 * Keeps a process-wide list of registered threads in gEntries under a recursive mutex. A
 * TRegistration copies its entry in on construction and, on destruction, removes every entry with
 * its thread id. Entries returns a copy taken under the lock, and WhileRegistered runs its action
 * while still holding it; the recursive mutex lets that action call back into the registry on the
 * same thread without blocking. The hand-over handler is a separate function-local static, set and
 * read without the lock.
 */
#include "ZNThreadRegistry.h"

#include <algorithm>

namespace {

std::recursive_mutex gLock;
std::vector<TZNThreadRegistry::TEntry> gEntries; // guarded by gLock

TZNThreadRegistry::THandOverHandler &HandOverHandler()
{
    static TZNThreadRegistry::THandOverHandler handler;
    return handler;
}

} // namespace

TZNThreadRegistry::TRegistration::TRegistration(const QString &ADescription, const QString &AName)
{
    FEntry.Id = CurrentThreadId();
#ifndef _WIN32
    FEntry.Handle = pthread_self();
#endif
    FEntry.Description = ADescription;
    FEntry.Name = AName;
    std::scoped_lock lock(gLock);
    gEntries.push_back(FEntry);
}

TZNThreadRegistry::TRegistration::~TRegistration()
{
    std::scoped_lock lock(gLock);
    std::erase_if(gEntries, [this](const TEntry &AEntry) { return AEntry.Id == FEntry.Id; });
}

std::vector<TZNThreadRegistry::TEntry> TZNThreadRegistry::Entries()
{
    std::scoped_lock lock(gLock);
    return gEntries;
}

bool TZNThreadRegistry::WhileRegistered(long AId, const std::function<bool()> &AAction)
{
    std::scoped_lock lock(gLock);
    const bool registered = std::any_of(gEntries.begin(), gEntries.end(),
                                        [&](const TEntry &AEntry) { return AEntry.Id == AId; });
    return registered && AAction();
}

void TZNThreadRegistry::SetHandOverHandler(THandOverHandler AHandler)
{
    HandOverHandler() = std::move(AHandler);
}

bool TZNThreadRegistry::HasHandOverHandler()
{
    return bool(HandOverHandler());
}

bool TZNThreadRegistry::HandOver(const THandOver &AHandOver)
{
    if (!HandOverHandler())
        return false;
    HandOverHandler()(AHandOver);
    return true;
}

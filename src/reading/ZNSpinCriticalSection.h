#pragma once

#include <mutex>

// The lock of every reader queue. Recursive: the window's nested drain enters a
// queue lock that an outer drain on the same thread already holds.
// Satisfies Lockable, so std::scoped_lock works on it.
class TSpinCriticalSection
{
public:
    TSpinCriticalSection() = default;
    TSpinCriticalSection(const TSpinCriticalSection &) = delete;
    TSpinCriticalSection &operator=(const TSpinCriticalSection &) = delete;
    virtual ~TSpinCriticalSection() = default;

    void Enter();
    void Leave() { FSection.unlock(); }
    bool TryEnter() { return FSection.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

    static constexpr int SpinCount = 50;

private:
    std::recursive_mutex FSection;
};

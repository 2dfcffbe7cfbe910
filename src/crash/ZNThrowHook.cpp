// The record of throws: every throw passes through our __cxa_throw, which
// then calls the runtime's own.
#include "ZNExceptionTracking.h"

#ifndef ZN_NO_THROW_HOOK
#include <boost/stacktrace/safe_dump_to.hpp>
#include <cxxabi.h>
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdlib>
#include <ctime>

namespace {

std::atomic<bool> gActive{false};

// Fixed storage: taking the record must neither allocate nor throw, as it
// runs for bad_alloc too.
struct TThrowRecord
{
    const std::type_info *Type = nullptr;
    void *Address = nullptr;
    void *Frames[TZNStackList::MaxFrames]{};
    std::size_t Count = 0;
    std::time_t Time = 0;
    bool InHook = false;
};
thread_local TThrowRecord tLastThrow;

} // namespace

#ifndef ZN_NO_THROW_HOOK
using TCxaThrow = void (*)(void *, std::type_info *, void (*)(void *));

// Every C++ throw passes through here on its way to the runtime's own
// __cxa_throw, found behind us at first use.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void *AThrown, std::type_info *AType, void(_GLIBCXX_CDTOR_CALLABI *ADestructor)(void *))
{
    static const TCxaThrow real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    TThrowRecord &record = tLastThrow;
    if (gActive.load(std::memory_order_relaxed) && !record.InHook) {
        record.InHook = true;
        record.Type = AType;
        record.Address = __builtin_return_address(0);
        // The hook's own frame is skipped: the stack starts at the thrower.
        record.Count = boost::stacktrace::safe_dump_to(1, record.Frames, sizeof record.Frames);
        record.Time = std::time(nullptr);
        record.InHook = false;
    }
    if (!real)
        std::abort();
    real(AThrown, AType, ADestructor);
    __builtin_unreachable();
}
} // namespace __cxxabiv1
#endif

void TZNExceptionTracking::Start()
{
    gActive.store(true);
}

void TZNExceptionTracking::Stop()
{
    gActive.store(false);
}

bool TZNExceptionTracking::Active()
{
    return Available() && gActive.load();
}

bool TZNExceptionTracking::Available()
{
#ifdef ZN_NO_THROW_HOOK
    return false;
#else
    return true;
#endif
}

TZNExceptionTracking::TThrow TZNExceptionTracking::LastThrow()
{
    TThrow result;
    const TThrowRecord &record = tLastThrow;
    if (!record.Type)
        return result;
    result.Type = record.Type;
    result.Address = reinterpret_cast<std::uintptr_t>(record.Address);
    result.Stack = TZNStackList::FromAddresses(record.Frames, record.Count,
                                               QDateTime::fromSecsSinceEpoch(record.Time));
    return result;
}


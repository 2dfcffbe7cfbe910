// Threads on Windows: identified by the system's thread ids. Another thread's
// stack is not taken: that needs it suspended and unwound from its context,
// and a suspended thread may hold the locks the unwinding takes. Such threads
// get an empty stack, which the report leaves out.
#include "ZNThreadRegistry.h"

#include <windows.h>

namespace {

// Statics of the program are made on its first thread, before main.
const DWORD gMainThreadId = GetCurrentThreadId();

} // namespace

long TZNThreadRegistry::CurrentThreadId()
{
    return long(GetCurrentThreadId());
}

long TZNThreadRegistry::MainThreadId()
{
    return long(gMainThreadId);
}

TZNStackList TZNThreadRegistry::TakeStack(const TEntry &AThread, int)
{
    if (AThread.Id == CurrentThreadId())
        return TZNStackList::TakeNow(1);
    return {};
}

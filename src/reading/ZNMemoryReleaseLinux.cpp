#include <malloc.h>

void ZNReleaseFreeHeap()
{
    // Every arena, the worker threads' too; free pages inside them as well
    // as the free end.
    malloc_trim(0);
}

void ZNTuneAllocator()
{
    // A fixed threshold also ends its adjustment.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
}

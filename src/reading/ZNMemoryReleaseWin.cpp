#include <malloc.h>

void ZNReleaseFreeHeap()
{
    // The C runtime's heap hands free blocks back to the system.
    _heapmin();
}

void ZNTuneAllocator()
{
    // The C runtime's heap gives large blocks their own pages already.
}

#include <malloc.h>

void ZNReleaseFreeHeap()
{
    // The C runtime's heap hands free blocks back to the system.
    _heapmin();
}

#include <malloc.h>

void ZNReleaseFreeHeap()
{
    // Every arena, the worker threads' too; free pages inside them as well
    // as the free end.
    malloc_trim(0);
}

#include "ZNSpinCriticalSection.h"

void TSpinCriticalSection::Enter()
{
    // Locked sections are short (one push or one swap), so a few tries before
    // blocking usually avoid a trip through the kernel.
    for (int i = 0; i < SpinCount; ++i) {
        if (FSection.try_lock())
            return;
    }
    FSection.lock();
}

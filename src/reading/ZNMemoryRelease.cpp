#include "ZNMemoryRelease.h"

#include <atomic>
#include <chrono>
#include <thread>

// The system's own way of giving free heap pages back.
void ZNReleaseFreeHeap();

namespace {

std::atomic<bool> gRequested{false};
std::atomic<bool> gUnderWay{false};

} // namespace

void ZNReleaseFreeMemory()
{
    gRequested.store(true);
    if (gUnderWay.exchange(true))
        return;
    std::thread([] {
        for (;;) {
            gRequested.store(false);
            ZNReleaseFreeHeap();
            gUnderWay.store(false);
            // Asked again meanwhile, and nobody else took it up.
            if (!gRequested.load() || gUnderWay.exchange(true))
                return;
        }
    }).detach();
}

void ZNWaitForMemoryRelease()
{
    while (gUnderWay.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

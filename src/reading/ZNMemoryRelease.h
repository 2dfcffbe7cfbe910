#pragma once

// Gives the memory that finished work has freed back to the system, on a
// thread of its own: the allocator keeps freed pages for reuse, so a sort
// or a filter over a big log would otherwise leave the viewer as large as
// at its peak. Requests that come while one is under way are joined to it.
void ZNReleaseFreeMemory();

// Waits until no release is under way; for tests and measurements.
void ZNWaitForMemoryRelease();

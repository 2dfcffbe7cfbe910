#pragma once

// Gives the memory that finished work has freed back to the system, on a
// thread of its own: the allocator keeps freed pages for reuse, so a sort
// or a filter over a big log would otherwise leave the viewer as large as
// at its peak. Requests that come while one is under way are joined to it.
void ZNReleaseFreeMemory();

// Called first thing in main: large blocks (a sort's keys, a filter's
// marks) get pages of their own, given back as soon as they are freed.
// Without it the allocator learns from the first such block freed to put
// later ones on its heap, where one small block still in use holds the
// pages around it.
void ZNTuneAllocator();

// Waits until no release is under way; for tests and measurements.
void ZNWaitForMemoryRelease();

// Empties AContainer and lets its memory go: assigning {} to a vector, or
// clearing it, keeps what it had reserved.
template <class TContainer>
void ZNFreeContainer(TContainer &AContainer)
{
    TContainer().swap(AContainer);
}

#pragma once

// Test-only count of every heap allocation made on the calling thread while a counter is alive,
// so a test can prove that a call such as processBlock stays off the heap. Linking
// AllocationCounter.cpp into a test program replaces operator new and the C allocation
// functions (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign, valloc) for the
// whole program, shared libraries it loads included; outside a counter they behave as usual.
// Under AddressSanitizer the sanitizer's own allocation hook does the counting instead.

#include <cstdint>

namespace ThudmorTest
{
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    // Allocations on this thread since construction (nested counters each see their own span).
    int64_t getCount() const noexcept;

private:
    int64_t startCount;
    bool wasCounting;
};
} // namespace ThudmorTest

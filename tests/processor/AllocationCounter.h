#pragma once

// Test-only replacement of the global allocation functions that counts every allocation made
// on the calling thread while a counter is alive, so a test can prove that a call such as
// processBlock stays off the heap. Linking AllocationCounter.cpp into a test program replaces
// operator new and delete for the whole program; outside a counter they behave as usual.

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

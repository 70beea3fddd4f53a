#pragma once

// Test-only interposition of the POSIX lock functions: this program defines
// pthread_mutex_lock, pthread_mutex_trylock and the pthread_rwlock lock calls itself, counts
// every call made on the calling thread while a counter is alive and forwards to the C
// library's own functions. A test arms a counter around processBlock to prove the audio
// callback takes no lock; outside a counter the functions behave as usual.

#include <cstdint>

namespace ThudmorTest
{
class LockCounter
{
public:
    LockCounter() noexcept;
    ~LockCounter();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

    // Lock calls on this thread since construction (nested counters each see their own span).
    int64_t getCount() const noexcept;

private:
    int64_t startCount;
    bool wasCounting;
};
} // namespace ThudmorTest

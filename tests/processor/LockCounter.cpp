/*
 * Defines the pthread lock functions for this program, so calls bound to these symbols arrive
 * here, are counted if a LockCounter is alive on the calling thread, and go on to the real
 * function. The count and the switch are thread-local, so other threads' locks do not disturb a
 * measurement.
 */
#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace
{
// Plain thread-locals without constructors: reading them never calls back into the lock
// functions.
thread_local int64_t locksOnThisThread = 0;
thread_local bool counting = false;

// Must not take a lock itself, since it runs inside the lock functions.
void noteLock() noexcept
{
    if (counting)
        ++locksOnThisThread;
}

// Looked up on first use; glibc's dlsym takes its own internal locks, not these symbols.
template <typename Function>
Function* realFunction (std::atomic<Function*>& cache, const char* name) noexcept
{
    auto* function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        // RTLD_NEXT skips this program's own definition; a plain lookup could find the wrapper
        // again and recurse without end. Two threads may both get here, which is harmless because
        // they store the same pointer.
        function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }
    return function;
}

using MutexFunction = int (pthread_mutex_t*);
using RwlockFunction = int (pthread_rwlock_t*);

// Constant-initialised to null, so a lock taken during static initialisation already finds a
// usable cache.
std::atomic<MutexFunction*> realMutexLock{ nullptr };
std::atomic<MutexFunction*> realMutexTrylock{ nullptr };
std::atomic<RwlockFunction*> realRdlock{ nullptr };
std::atomic<RwlockFunction*> realWrlock{ nullptr };
std::atomic<RwlockFunction*> realTryRdlock{ nullptr };
std::atomic<RwlockFunction*> realTryWrlock{ nullptr };
} // namespace

namespace ThudmorTest
{
// Reads the old switch before setting it, so an inner counter leaves an outer one running when it
// ends.
LockCounter::LockCounter() noexcept
    : startCount (locksOnThisThread),
      wasCounting (counting)
{
    counting = true;
}

LockCounter::~LockCounter() { counting = wasCounting; }

// The thread's total is never reset: a counter started at 3 reports 2 once it reaches 5.
int64_t LockCounter::getCount() const noexcept { return locksOnThisThread - startCount; }
} // namespace ThudmorTest

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock();
        return realFunction (realMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Counts the attempt, even if the mutex turns out to be busy.
        noteLock();
        return realFunction (realMutexTrylock, "pthread_mutex_trylock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return realFunction (realRdlock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return realFunction (realWrlock, "pthread_rwlock_wrlock") (lock);
    }

    int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return realFunction (realTryRdlock, "pthread_rwlock_tryrdlock") (lock);
    }

    int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
    {
        noteLock();
        return realFunction (realTryWrlock, "pthread_rwlock_trywrlock") (lock);
    }
}

/*
 * Counts the heap allocations a thread makes while an AllocationCounter is alive on it.
 * Allocations reach noteAllocation by one of two routes chosen at compile time: a hook under
 * AddressSanitizer, or else replacements for the C allocation functions that count and then
 * forward to glibc. It adds to a per-thread total only while that thread's flag is set. A counter
 * remembers the total at its start and reports the difference.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define THUDMOR_COUNT_WITH_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THUDMOR_COUNT_WITH_SANITIZER_HOOK 1
#endif
#endif

namespace
{
// Plain values with constant initialisation: reading them needs no allocation, even from
// inside malloc.
thread_local int64_t allocationsOnThisThread = 0;
thread_local bool counting = false;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocationsOnThisThread;
}
} // namespace

namespace ThudmorTest
{
// Takes a snapshot instead of resetting the total, so counters can nest: an inner one that starts
// at 5 and ends at 8 reports 3, and the outer one still sees all of them. The old flag is saved
// before the body sets it.
AllocationCounter::AllocationCounter() noexcept
    : startCount (allocationsOnThisThread),
      wasCounting (counting)
{
    counting = true;
}

// Restores the earlier flag instead of clearing it, so an outer counter goes on counting. Nested
// counters must therefore end in reverse order, on the thread that made them.
AllocationCounter::~AllocationCounter() { counting = wasCounting; }

// Reads the calling thread's total, so it is meaningful only on the thread that built the counter.
int64_t AllocationCounter::getCount() const noexcept { return allocationsOnThisThread - startCount; }
} // namespace ThudmorTest

#if THUDMOR_COUNT_WITH_SANITIZER_HOOK

// The sanitizer owns malloc and operator new; its hook sees every allocation either makes.
// (Declared here: GCC installs no header for the sanitizers' allocator interface.)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocation) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));

namespace
{
void onSanitizerAllocation (const volatile void*, std::size_t) { noteAllocation(); }
// Frees leave the total alone: it counts allocations made, not blocks still held.
void onSanitizerFree (const volatile void*) {}

// The initialiser exists for its side effect, installing the hooks during static initialisation;
// nothing reads the value.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerAllocation, onSanitizerFree);
} // namespace

#else

// glibc's allocator under its own names, so the replacements below can forward to it.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Each call counts as one, whether the block moves or is resized in place.
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        // A power of two shares no bits with the number below it: 32 & 31 is 0, but 24 & 23 is 16
        // and is refused. Errors are returned as codes, and *result is left untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }

    void free (void* p) { __libc_free (p); }
}

// operator new goes through the counted malloc above, so it needs no count of its own; it is
// replaced anyway so that a standard library built with its own allocation path is still seen.
namespace
{
// malloc may return null for size 0, which would look like a failure here, while new must return a
// valid pointer; hence at least one byte.
void* allocate (std::size_t size) noexcept { return std::malloc (size == 0 ? 1 : size); }

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc traditionally requires: 100 bytes
    // at 64 become 163 / 64 * 64 = 128.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return std::aligned_alloc (align, rounded);
}

// Serves the throwing forms of new; the nothrow forms call allocate directly and pass null on to
// the caller.
void* allocateOrThrow (std::size_t size)
{
    if (void* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateAligned (size, alignment); }

// Both allocation helpers return blocks that free accepts, so each form of delete can ignore the
// size and alignment it is given.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

#endif

#include "AllocationCounter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
 #include <malloc.h>
#endif

// Where the counting happens:
//  - Linux, plain builds: this program's own malloc, calloc, realloc, free and the aligned
//    forms stand in for the C library's (the dynamic linker binds every library of the
//    process to them, operator new in libstdc++ included) and count before calling glibc's.
//  - Under AddressSanitizer or ThreadSanitizer, which own malloc: the sanitizer's allocation
//    and free hooks (ThreadSanitizer's miss aligned_alloc and posix_memalign; the plain build
//    of the same tests counts those).
//  - Windows: the C runtime's malloc cannot be replaced from a program; operator new and
//    delete are counted there.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAVILON_COUNT_WITH_SANITIZER_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TAVILON_COUNT_WITH_SANITIZER_HOOKS 1
 #endif
#endif

namespace
{
// Initial-exec: reading it never calls into the dynamic linker, which may allocate.
__attribute__ ((tls_model ("initial-exec"))) thread_local std::size_t threadHeapCalls = 0;

inline void count() noexcept { ++threadHeapCalls; }
} // namespace

std::size_t AllocationCounter::allocationsOnThisThread() noexcept { return threadHeapCalls; }

#if defined(_WIN32)

namespace
{
void* allocate (std::size_t size)
{
    count();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    count();
    if (void* p = _aligned_malloc (size == 0 ? 1 : size, static_cast<std::size_t> (alignment)))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
        count();
    std::free (p);
}

void releaseAligned (void* p) noexcept
{
    if (p != nullptr)
        count();
    _aligned_free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }

#elif defined(TAVILON_COUNT_WITH_SANITIZER_HOOKS)

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, std::size_t) { count(); },
                                                                      [] (const volatile void*) { count(); });
} // namespace

#else

// glibc's own allocator entry points.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);

void* malloc (std::size_t size)
{
    count();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    count();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    count();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (p != nullptr)
        count();
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    count();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    count();
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc (std::size_t size)
{
    count();
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size)
{
    count();
    return __libc_pvalloc (size);
}
}

#endif

namespace
{
// A counter that misses the C library's allocator would pass every test that expects none:
// check once, before any test runs, that a malloc and a free on this thread are seen.
[[maybe_unused]] const bool countsTheCLibrary = []
{
    void* (*volatile allocateFunction) (std::size_t) = std::malloc;
    void (*volatile freeFunction) (void*) = std::free;
    const auto before = threadHeapCalls;
    freeFunction (allocateFunction (24));
#if defined(_WIN32)
    // Only operator new and delete are counted here.
    (void) before;
    return true;
#else
    if (threadHeapCalls - before >= 2)
        return true;
    std::fprintf (stderr, "AllocationCounter: malloc and free on this thread were not counted\n");
    std::abort();
#endif
}();
} // namespace

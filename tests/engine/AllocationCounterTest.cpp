// The counter behind the tests that the audio path takes no heap memory: it must see every way
// of taking memory or giving it back on the counting thread (JUCE's HeapBlock, for one, calls
// malloc, calloc, realloc and free directly), and nothing that another thread does.

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace
{
// Where the calls leave their blocks: a volatile pointer, so that the compiler keeps each call.
void* volatile kept = nullptr;

struct alignas (64) AlignedBlock
{
    float data[16];
};
} // namespace

TEST (AllocationCounter, SeesEveryHeapCallOnItsThread)
{
    struct Case
    {
        const char* name;
        void (*before)();
        void (*call)();
        void (*after)();
        bool cLibrary;
    };
    const auto none = [] {};
    const auto freeKept = [] { std::free (kept); };
    const auto mallocKept = [] { kept = std::malloc (16); };
    const Case cases[] = {
        { "malloc", none, [] { kept = std::malloc (32); }, freeKept, true },
        { "calloc", none, [] { kept = std::calloc (4, 8); }, freeKept, true },
        { "realloc", mallocKept, [] { kept = std::realloc (kept, 4096); }, freeKept, true },
        { "free", mallocKept, [] { std::free (kept); }, none, true },
        { "aligned_alloc", none, [] { kept = std::aligned_alloc (64, 128); }, freeKept, true },
        { "posix_memalign", none, [] { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) kept = p; }, freeKept, true },
        { "operator new", none, [] { kept = ::operator new (32); }, [] { ::operator delete (kept); }, false },
        { "operator delete", [] { kept = ::operator new (32); }, [] { ::operator delete (kept); }, none, false },
        { "aligned new", none, [] { kept = new AlignedBlock(); }, [] { delete static_cast<AlignedBlock*> (kept); }, false },
        { "a vector's buffer", none, [] { std::vector<float> v (100); kept = v.data(); }, none, false },
    };

    for (const auto& c : cases)
    {
#if defined(_WIN32)
        if (c.cLibrary)
            continue;
#endif
        c.before();
        AllocationCounter::Scope scope;
        c.call();
        const auto counted = scope.count();
        c.after();
        EXPECT_GE (counted, 1u) << c.name;
    }
}

TEST (AllocationCounter, CountsOnlyItsOwnThread)
{
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&]
    {
        while (! go.load())
        {
        }
        void* volatile block = std::malloc (64);
        std::free (block);
        int* volatile number = new int (5);
        delete number;
        done = true;
    });

    AllocationCounter::Scope scope;
    go = true;
    while (! done.load())
    {
    }
    const auto counted = scope.count();
    other.join();
    EXPECT_EQ (counted, 0u);
}

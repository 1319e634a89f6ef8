#pragma once

#include <atomic>
#include <cstddef>

// Counts the heap calls of a thread: malloc, calloc, realloc, free and the aligned forms,
// which operator new and delete, the standard containers and JUCE's HeapBlock all come down
// to (on Windows only operator new and delete are seen). Taking memory and giving it back
// both count: the audio thread must do neither.
namespace AllocationCounter
{
// Number of heap calls made by this thread since the program started.
std::size_t allocationsOnThisThread() noexcept;

// Counts the heap calls made on this thread between construction and count().
class Scope
{
public:
    Scope() noexcept : start (allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace AllocationCounter

#pragma once

#include <atomic>
#include <cstddef>

// Counts calls of the global operator new on the thread that opened a scope.
namespace AllocationCounter
{
// Number of allocations made by this thread since the program started.
std::size_t allocationsOnThisThread() noexcept;

// Counts allocations made on this thread between construction and count().
class Scope
{
public:
    Scope() noexcept : start (allocationsOnThisThread()) {}
    std::size_t count() const noexcept { return allocationsOnThisThread() - start; }

private:
    std::size_t start;
};
} // namespace AllocationCounter

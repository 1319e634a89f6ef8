#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Catches what the audio thread must never do: allocate or free memory, take a lock, wait,
// sleep or do file I/O. The test executable defines the C library's functions for these
// (malloc, pthread_mutex_lock, nanosleep, futex waits...) and forwards them to the real ones;
// a loaded plug-in module binds to these definitions too. While a Scope is open on a thread,
// each call made on that thread is recorded with its call stack. Other threads are not
// watched.
//
// Threads: a Scope belongs to the thread that opens it; the records are shared and may be
// taken from any thread once the guarded calls have returned.
namespace AudioThreadGuard
{
// Watches the calls of the current thread while it lives. Scopes do not nest.
class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

// One call that broke the rules: what was called, and the stack that called it, one
// symbolised frame a line, innermost first.
struct Violation
{
    std::string call;
    std::vector<std::string> stack;
    bool inOwnCode = false; // a frame of the plug-in's own code (not JUCE's) is on the stack

    std::string describe() const;
};

// Takes the calls recorded since the last take, symbolised.
std::vector<Violation> takeViolations();

// Number of guarded calls recorded since the program started (including ones taken).
std::size_t recordedCount() noexcept;

// False where the guard cannot watch a loaded module's calls (Windows: see AudioThreadGuardOff.cpp).
bool watches() noexcept;
} // namespace AudioThreadGuard

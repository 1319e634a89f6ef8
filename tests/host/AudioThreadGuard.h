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

// What a guarded call does: takes or gives back heap memory, takes a lock, waits (on another
// thread, a condition, a timer or a file descriptor; sleeping is waiting), or opens, reads or
// writes a file.
enum class Kind
{
    allocation,
    lock,
    wait,
    fileAccess
};

// One call that broke the rules: what was called, and the stack that called it, one
// symbolised frame a line, innermost first.
//
// The verdict: a call fails the run when a frame of the plug-in's own code is on its stack,
// that is a frame in a plug-in's module (a file inside a .vst3 or .lv2 bundle) whose function
// is not JUCE's, the VST3 SDK's or the C++ library's. A frame of a plug-in's module with no
// name (the module was stripped of its symbols) counts as the plug-in's own: nothing shows it
// to be the framework's. Calls that only the framework's frames and the host's made are
// listed, not failed.
struct Violation
{
    std::string call;
    Kind kind = Kind::allocation;
    std::vector<std::string> stack;
    bool inOwnCode = false; // a frame of the plug-in's own code is on the stack

    std::string describe() const;
};

// Takes the calls recorded since the last take, symbolised.
std::vector<Violation> takeViolations();

// Number of guarded calls recorded since the program started (including ones taken).
std::size_t recordedCount() noexcept;

// False where the guard cannot watch a loaded module's calls (Windows: see AudioThreadGuardOff.cpp).
bool watches() noexcept;
} // namespace AudioThreadGuard

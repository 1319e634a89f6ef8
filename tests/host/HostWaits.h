#pragma once

// The host tests' waits for their other threads (an audio thread, a thread that restores
// states), each with a limit: a thread that has stalled fails the test with a message that
// says what did not happen, instead of hanging the run until CTest gives up on it.

#include <JuceHeader.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace HostWaits
{
// Many times what any of these waits takes on a loaded machine (a few seconds at most).
constexpr std::chrono::seconds generousLimit { 120 };

// Turns the message loop (a hosted plug-in's state calls need it) until done() holds. Once the
// limit has passed: a failure naming what was awaited, and false.
inline bool pumpMessagesUntil (const std::function<bool()>& done, const std::string& what,
                               std::chrono::seconds limit = generousLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << what << ": not done after " << limit.count() << " s, a thread has stalled";
            return false;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Ends the test program when threads that must be joined have stalled: a thread cannot be
// stopped from outside, and the plug-in it is inside cannot be released under it. The failure
// is already printed.
[[noreturn]] inline void endWithStalledThreads (const std::string& what)
{
    std::fprintf (stderr, "%s: threads still running inside the plug-in; the test program ends here\n", what.c_str());
    std::fflush (stdout);
    std::fflush (stderr);
    std::_Exit (1);
}
} // namespace HostWaits

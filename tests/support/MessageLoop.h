#pragma once

#include <JuceHeader.h>

// Delivers pending messages (async updates, timers) on the message thread for a while.
inline void runMessageLoop (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

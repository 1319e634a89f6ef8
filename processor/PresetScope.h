#pragma once

#include <JuceHeader.h>

// Which parameters, by ID, the compare slots, the undo history and the presets leave alone.
// Pure functions: any thread.

// Never part of a compare slot or a history step, and so never of a preset either.
inline bool slotsLeaveAlone (const juce::String& id)
{
    return id == "bypass" || id == "splice";
}

// Never set by a factory preset or a preset file, nor written to one: the above and "wetonly".
inline bool presetsLeaveAlone (const juce::String& id)
{
    return slotsLeaveAlone (id) || id == "wetonly";
}

#pragma once

#include "TapeEchoProcessor.h"

#include <array>

// One built-in preset: its menu category, its name and its parameter text, a list of
// "id=value" pairs separated by spaces, values in the parameters' own units.
struct FactoryPreset
{
    const char* category;
    const char* name;
    const char* parameters;
};

// The 41 built-in presets: "Default" first, then the others grouped by category.
extern const std::array<FactoryPreset, 41> factoryPresets;

// Reads a parameter text: pieces split at spaces, each "id=value"; pieces without "=" or
// starting with it are skipped, a later id replaces an earlier one, and a value that is not
// a number reads as 0.
PresetValues parsePresetText (const juce::String& text);

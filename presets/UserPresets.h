#pragma once

#include <JuceHeader.h>

// User preset files live in "ORVEL AUDIO/TapeEcho Presets" inside the user's documents
// folder and carry the extension ".ovpreset". Message thread only.

// The presets folder inside the user's documents folder; it is not created here.
juce::File getPresetsFolder();

// The presets folder inside the given documents folder.
juce::File getPresetsFolder (const juce::File& documentsFolder);

// The preset files directly inside the presets folder, ordered by path ignoring letter case.
juce::Array<juce::File> findUserPresets();

// The preset files directly inside the given folder, ordered by path ignoring letter case.
juce::Array<juce::File> findUserPresets (const juce::File& presetsFolder);

// The preset name a file gives: its file name without the extension.
juce::String presetNameForFile (const juce::File& file);

// Parses a preset file's XML document; null when the path does not name a regular file of
// at most 1 MB, or its text is refused (see UntrustedXml) or does not parse.
std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file);

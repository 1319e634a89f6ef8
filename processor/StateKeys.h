#pragma once

#include <JuceHeader.h>

// The names the saved state stores. Hosts keep them in their projects: they never change.
namespace StateKeys
{
// The parameter tree's type, the saved document's root element.
inline const juce::Identifier treeType { "TapeEcho" };

// Properties of the parameter tree's root, not parameters.
inline const juce::Identifier preset { "preset" };         // name of the current preset
inline const juce::Identifier presetFile { "presetFile" }; // path of the current preset file, empty for a factory preset
inline const juce::Identifier mixLock { "mixlock" };       // presets keep the mix
inline const juce::Identifier editorWidth { "uiw" };       // the editor's width

// The stored other compare slot, the last child of the saved document: which slot is live,
// and the slot's "preset" and "presetFile" under the names above.
inline const juce::Identifier otherSlot { "ABOTHER" };
inline const juce::Identifier slot { "slot" };

// A parameter's element, as the parameter tree keeps it and the stored slot copies it.
inline const juce::Identifier parameter { "PARAM" };
inline const juce::Identifier parameterId { "id" };
inline const juce::Identifier parameterValue { "value" };
} // namespace StateKeys

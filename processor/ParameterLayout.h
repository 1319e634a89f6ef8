#pragma once

#include <JuceHeader.h>

#include <functional>
#include <optional>

// Texts of the parameter values, shared by the host and the editor.
namespace ParameterText
{
// "C" for a centred pan, else the rounded amount followed by " L" or " R".
juce::String formatPan (float value);
// Hz below 1000, else kHz with two decimals below 10 kHz and one from there on.
juce::String formatFrequency (float value);
// "Off" at or below 20.002 Hz, else the frequency.
juce::String formatLowCut (float value);
// "Off" at or above 19998 Hz, else the frequency.
juce::String formatHighCut (float value);

// Typed text read back to a value in own units: the texts above and the usual ways of typing
// them, in any case and spacing, with or without the unit; a plain number is in own units.
// Nothing when the text names no value, so that the caller can keep the value it has.
using Reader = std::function<std::optional<float> (const juce::String&)>;

// A number on the knob scale ("7.5").
std::optional<float> readPlain (const juce::String& text);
// Percent ("50 %", "50%", "50").
std::optional<float> readPercent (const juce::String& text);
// Milliseconds ("250 ms", "0.25 s", "250").
std::optional<float> readMilliseconds (const juce::String& text);
// The pan amount ("30 L", "L30", "30 left", "C", "30 R", "-30").
std::optional<float> readPan (const juce::String& text);
// Hertz ("440 Hz", "1.50 kHz", "2k", "440"); "Off" reads as offValue.
std::optional<float> readFrequency (const juce::String& text, float offValue);
// A choice index: one of the names, or the index itself.
std::optional<float> readChoice (const juce::String& text, const juce::StringArray& names);
// A switch: "On"/"Off", "yes"/"no", "true"/"false", or 1 and 0.
std::optional<float> readSwitch (const juce::String& text);
} // namespace ParameterText

namespace ParameterRanges
{
// Skew that puts 250 ms at the middle of 50..1000 ms.
double duckReleaseSkew();
// A range that maps 0..1 logarithmically onto start..end.
juce::NormalisableRange<float> logarithmic (float start, float end);
} // namespace ParameterRanges

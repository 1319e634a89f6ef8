#pragma once

#include <JuceHeader.h>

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
} // namespace ParameterText

namespace ParameterRanges
{
// Skew that puts 250 ms at the middle of 50..1000 ms.
double duckReleaseSkew();
// A range that maps 0..1 logarithmically onto start..end.
juce::NormalisableRange<float> logarithmic (float start, float end);
} // namespace ParameterRanges

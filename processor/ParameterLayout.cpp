#include "ParameterLayout.h"

#include "TapeEchoProcessor.h"

#include <cmath>

juce::String ParameterText::formatPan (float value)
{
    const int amount = juce::roundToInt (std::abs (value));
    if (amount == 0)
        return "C";
    return juce::String (amount) + (value < 0.0f ? " L" : " R");
}

juce::String ParameterText::formatFrequency (float value)
{
    if (value < 1000.0f)
        return juce::String (juce::roundToInt (value)) + " Hz";
    if (value < 10000.0f)
        return juce::String (value / 1000.0f, 2) + " kHz";
    return juce::String (value / 1000.0f, 1) + " kHz";
}

juce::String ParameterText::formatLowCut (float value)
{
    return value <= 20.002f ? juce::String ("Off") : formatFrequency (value);
}

juce::String ParameterText::formatHighCut (float value)
{
    return value >= 19998.0f ? juce::String ("Off") : formatFrequency (value);
}

double ParameterRanges::duckReleaseSkew()
{
    return std::log (0.5) / std::log ((250.0 - 50.0) / (1000.0 - 50.0));
}

juce::NormalisableRange<float> ParameterRanges::logarithmic (float start, float end)
{
    // Worked out in double precision: in float, every save and restore of a state moved a
    // value by a few steps of the last digit.
    return juce::NormalisableRange<float> (
        start, end,
        [] (float a, float b, float p) { return (float) ((double) a * std::pow ((double) b / a, (double) juce::jlimit (0.0f, 1.0f, p))); },
        [] (float a, float b, float v)
        {
            const double clamped = juce::jlimit (a, b, v);
            return (float) juce::jlimit (0.0, 1.0, std::log (clamped / a) / std::log ((double) b / a));
        },
        [] (float a, float b, float v) { return juce::jlimit (a, b, v); });
}

juce::AudioProcessorValueTreeState::ParameterLayout TapeEchoProcessor::createParameterLayout()
{
    using namespace juce;

    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    const auto percent = [] (float v, int) { return String (roundToInt (v)) + " %"; };
    const auto milliseconds = [] (float v, int) { return String (roundToInt (v)) + " ms"; };
    const auto pan = [] (float v, int) { return ParameterText::formatPan (v); };

    const auto knob = [&] (const char* id, const char* name, float defaultValue)
    {
        return std::make_unique<AudioParameterFloat> (ParameterID { id, 1 }, name, NormalisableRange<float> (0.0f, 10.0f),
                                                      defaultValue, AudioParameterFloatAttributes().withStringFromValueFunction (oneDecimal));
    };

    const StringArray notes { "5/8 - 1 - 4/3", "1/2 - 3/4 - 5/4", "3/8 - 2/3 - 1", "1/3 - 5/8 - 3/4",
                              "1/4 - 1/2 - 2/3", "3/16 - 3/8 - 5/8", "1/6 - 1/3 - 1/2", "1/8 - 1/4 - 3/8",
                              "3/32 - 3/16 - 1/3", "1/12 - 1/6 - 1/4", "1/16 - 1/8 - 3/16" };
    const StringArray modes { "Head 1", "Head 2", "Head 3", "Heads 2+3", "Head 1 + Reverb", "Head 2 + Reverb",
                              "Head 3 + Reverb", "Heads 1+2 + Reverb", "Heads 2+3 + Reverb", "Heads 1+3 + Reverb",
                              "All heads + Reverb", "Reverb only" };
    const StringArray ages { "New", "Worn", "Old" };

    AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (knob ("input", "Input", 5.0f),
                knob ("rate", "Rate", 5.0f),
                std::make_unique<AudioParameterChoice> (ParameterID { "note", 1 }, "Note", notes, 4),
                std::make_unique<AudioParameterBool> (ParameterID { "sync", 1 }, "Sync", false),
                knob ("feedback", "Feedback", 3.0f),
                knob ("echo", "Echo", 5.0f),
                knob ("reverb", "Reverb", 0.0f),
                knob ("output", "Output", 5.0f),
                knob ("bass", "Bass", 5.0f),
                knob ("treble", "Treble", 5.0f),
                std::make_unique<AudioParameterChoice> (ParameterID { "mode", 1 }, "Mode", modes, 0),
                std::make_unique<AudioParameterChoice> (ParameterID { "age", 1 }, "Tape", ages, 1),
                std::make_unique<AudioParameterBool> (ParameterID { "splice", 1 }, "Move splice", false),
                std::make_unique<AudioParameterBool> (ParameterID { "wetonly", 1 }, "Wet only", false),
                std::make_unique<AudioParameterBool> (ParameterID { "echoin", 1 }, "Echo input", true));

    for (auto [id, name] : { std::pair { "echopan", "Echo pan" }, std::pair { "revpan", "Reverb pan" } })
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { id, 1 }, name, NormalisableRange<float> (-100.0f, 100.0f),
                                                           0.0f, AudioParameterFloatAttributes().withStringFromValueFunction (pan)));

    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "bypass", 1 }, "Bypass", false));

    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "wowdepth", 2 }, "Wow / Flutter", NormalisableRange<float> (0.0f, 200.0f),
                                                       100.0f, AudioParameterFloatAttributes().withStringFromValueFunction (percent)),
                std::make_unique<AudioParameterFloat> (ParameterID { "mix", 2 }, "Mix", NormalisableRange<float> (0.0f, 100.0f),
                                                       50.0f, AudioParameterFloatAttributes().withStringFromValueFunction (percent)),
                std::make_unique<AudioParameterFloat> (ParameterID { "duck", 2 }, "Duck", NormalisableRange<float> (0.0f, 100.0f),
                                                       0.0f, AudioParameterFloatAttributes().withStringFromValueFunction (percent)),
                std::make_unique<AudioParameterFloat> (ParameterID { "duckrel", 2 }, "Duck release",
                                                       NormalisableRange<float> (50.0f, 1000.0f, 0.0f, (float) ParameterRanges::duckReleaseSkew()),
                                                       250.0f, AudioParameterFloatAttributes().withStringFromValueFunction (milliseconds)),
                std::make_unique<AudioParameterFloat> (ParameterID { "lowcut", 2 }, "Loop low cut", ParameterRanges::logarithmic (20.0f, 1000.0f),
                                                       20.0f, AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) { return ParameterText::formatLowCut (v); })),
                std::make_unique<AudioParameterFloat> (ParameterID { "highcut", 2 }, "Loop high cut", ParameterRanges::logarithmic (1000.0f, 20000.0f),
                                                       20000.0f, AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int) { return ParameterText::formatHighCut (v); })));
    return layout;
}

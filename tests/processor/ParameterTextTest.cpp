#include "TapeEchoProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <optional>
#include <vector>

// What a host's field or automation lane does with text the user types: every parameter reads
// back the texts it shows, and the usual ways of typing them.

namespace
{
juce::RangedAudioParameter& parameter (TapeEchoProcessor& p, const char* id)
{
    auto* found = p.parameters.getParameter (id);
    EXPECT_NE (found, nullptr) << id;
    return *found;
}

// The value, in own units, that a typed text sets.
float typed (juce::RangedAudioParameter& param, const juce::String& text)
{
    return param.convertFrom0to1 (param.getValueForText (text));
}

// Half the last digit of the shown text: how far a value may move when its text is read back.
float displayPrecision (const juce::String& id, float value)
{
    if (id == "lowcut" || id == "highcut")
        return value < 1000.0f ? 0.5f : value < 10000.0f ? 5.0f : 50.0f;
    if (id == "wowdepth" || id == "mix" || id == "duck" || id == "duckrel" || id == "echopan" || id == "revpan")
        return 0.5f;
    return 0.05f; // the knob scale, one decimal
}
} // namespace

TEST (ParameterTextReading, EveryShownTextReadsBackToItsValue)
{
    TapeEchoProcessor p;
    const std::vector<float> knobValues { 0.0f, 0.04f, 3.14f, 5.0f, 9.96f, 10.0f };
    const std::vector<float> percentValues { 0.0f, 12.5f, 37.4f, 99.6f, 100.0f };
    const std::map<juce::String, std::vector<float>> floatValues {
        { "input", knobValues }, { "rate", knobValues }, { "feedback", knobValues }, { "echo", knobValues },
        { "reverb", knobValues }, { "output", knobValues }, { "bass", knobValues }, { "treble", knobValues },
        { "echopan", { -100.0f, -30.2f, -0.6f, -0.4f, 0.0f, 0.5f, 1.5f, 35.0f, 100.0f } },
        { "revpan", { -100.0f, -1.0f, 0.0f, 64.7f, 100.0f } },
        { "wowdepth", { 0.0f, 37.4f, 100.0f, 150.5f, 200.0f } },
        { "mix", percentValues },
        { "duck", percentValues },
        { "duckrel", { 50.0f, 92.3f, 250.0f, 548.0f, 999.7f, 1000.0f } },
        { "lowcut", { 20.0f, 20.002f, 20.3f, 141.4f, 440.0f, 999.6f, 1000.0f } },
        { "highcut", { 1000.0f, 1234.5f, 4472.1f, 9996.0f, 10000.0f, 12345.0f, 19997.0f, 19998.0f, 20000.0f } },
    };

    for (auto* hostParameter : p.getParameters())
    {
        auto& param = *dynamic_cast<juce::RangedAudioParameter*> (hostParameter);
        const auto id = param.getParameterID();

        if (param.isDiscrete())
        {
            // Every choice and both switch positions.
            const auto& range = param.getNormalisableRange();
            for (float v = range.start; v <= range.end; v += 1.0f)
            {
                const auto shown = param.getText (param.convertTo0to1 (v), 100);
                EXPECT_NEAR (typed (param, shown), v, 1e-4f) << id << " shows \"" << shown << "\"";
            }
            continue;
        }

        const auto values = floatValues.find (id);
        ASSERT_NE (values, floatValues.end()) << id << " has no values to try";
        for (const float v : values->second)
        {
            const auto shown = param.getText (param.convertTo0to1 (v), 100);
            EXPECT_NEAR (typed (param, shown), v, displayPrecision (id, v)) << id << " at " << v << " shows \"" << shown << "\"";
        }
    }
}

TEST (ParameterTextReading, TypedTexts)
{
    // keep: text that says nothing this parameter understands leaves it at the value it had.
    constexpr float keep = std::numeric_limits<float>::quiet_NaN();
    const std::string huge (60, '9');
    struct Case { const char* id; const char* text; float expected; };
    const Case cases[] = {
        // The loop cuts: "Off" at the end that means off, Hz and kHz, "k", plain numbers in Hz.
        { "highcut", "Off", 20000.0f }, { "highcut", "off", 20000.0f }, { "highcut", "  OFF ", 20000.0f },
        { "highcut", "2 kHz", 2000.0f }, { "highcut", "2k", 2000.0f }, { "highcut", "2 K", 2000.0f },
        { "highcut", "2.5khz", 2500.0f }, { "highcut", "1.50 kHz", 1500.0f }, { "highcut", "12.0 kHz", 12000.0f },
        { "highcut", "4000", 4000.0f }, { "highcut", "4000 Hz", 4000.0f }, { "highcut", "4000hz", 4000.0f },
        { "highcut", "500 Hz", 1000.0f }, { "highcut", "30 kHz", 20000.0f }, // clamped to the range
        { "lowcut", "Off", 20.0f }, { "lowcut", "OFF", 20.0f }, { "lowcut", "440 Hz", 440.0f }, { "lowcut", "440", 440.0f },
        { "lowcut", "0.5 kHz", 500.0f }, { "lowcut", ".2k", 200.0f }, { "lowcut", "2 kHz", 1000.0f }, { "lowcut", "5", 20.0f },

        // Pans: "L", "C" and "R" on either side of the amount, any case; a plain number is the signed amount.
        { "echopan", "30 L", -30.0f }, { "echopan", "30L", -30.0f }, { "echopan", "30 l", -30.0f }, { "echopan", "L 30", -30.0f },
        { "echopan", "30 left", -30.0f }, { "echopan", "30 R", 30.0f }, { "echopan", "r30", 30.0f }, { "echopan", "30 Right", 30.0f },
        { "echopan", "C", 0.0f }, { "echopan", " c ", 0.0f }, { "echopan", "centre", 0.0f }, { "echopan", "center", 0.0f },
        { "revpan", "-30", -30.0f }, { "revpan", "30", 30.0f }, { "revpan", "+12.5", 12.5f }, { "revpan", "150 L", -100.0f },
        { "revpan", "0 R", 0.0f },

        // Time: ms, s, or a plain number of ms.
        { "duckrel", "1.2 s", 1000.0f }, { "duckrel", "0.3 s", 300.0f }, { "duckrel", ".5s", 500.0f }, { "duckrel", "0.5 sec", 500.0f },
        { "duckrel", "1200 ms", 1000.0f }, { "duckrel", "300ms", 300.0f }, { "duckrel", "300 MS", 300.0f }, { "duckrel", "300", 300.0f },
        { "duckrel", "10 ms", 50.0f },

        // Percent and the knob scale.
        { "mix", "75 %", 75.0f }, { "mix", "75%", 75.0f }, { "mix", "75", 75.0f }, { "wowdepth", "150 %", 150.0f },
        { "duck", "-5 %", 0.0f }, { "input", "7.5", 7.5f }, { "input", " 7.5 ", 7.5f }, { "rate", "11", 10.0f }, { "rate", huge.c_str(), 10.0f },
        { "bass", "+2", 2.0f }, { "treble", "3.", 3.0f },

        // Choices: their names in any case and spacing, or the index.
        { "age", "Old", 2.0f }, { "age", "old", 2.0f }, { "age", " NEW ", 0.0f }, { "age", "1", 1.0f },
        { "mode", "Reverb only", 11.0f }, { "mode", "heads 2+3 + reverb", 8.0f }, { "mode", "Heads 2 + 3 + Reverb", 8.0f },
        { "mode", "Heads 2+3", 3.0f }, { "mode", "4", 4.0f }, { "mode", "99", 11.0f },
        { "note", "1/8 - 1/4 - 3/8", 7.0f }, { "note", "1/8-1/4-3/8", 7.0f }, { "note", "0", 0.0f }, { "note", "10", 10.0f },

        // Switches: "On" and "Off" in any case, and the usual yes/no words and 1/0.
        { "sync", "On", 1.0f }, { "sync", "on", 1.0f }, { "sync", " ON ", 1.0f }, { "sync", "yes", 1.0f }, { "sync", "1", 1.0f },
        { "echoin", "Off", 0.0f }, { "echoin", "off", 0.0f }, { "echoin", "false", 0.0f }, { "echoin", "0", 0.0f },
        { "bypass", "2", 1.0f }, { "bypass", "no", 0.0f },

        // Text that names nothing here: the value stays.
        { "highcut", "", keep }, { "highcut", "kHz", keep }, { "highcut", "On", keep }, { "highcut", "2 kHzz", keep },
        { "lowcut", "abc", keep }, { "lowcut", "440 ms", keep },
        { "echopan", "L", keep }, { "echopan", "30 X", keep }, { "echopan", "30 L R", keep }, { "echopan", "-", keep },
        { "duckrel", "fast", keep }, { "duckrel", "300 Hz", keep }, { "mix", "half", keep }, { "mix", "50 ms", keep },
        { "input", "Off", keep }, { "input", "1,5", keep }, { "input", ".", keep }, { "input", "nan", keep }, { "input", "inf", keep },
        { "mode", "Head 13", keep }, { "mode", "Reverb", keep }, { "mode", "Head", keep }, { "age", "oldest", keep },
        { "sync", "maybe", keep }, { "sync", "", keep }, { "sync", "onn", keep }, { "bypass", "yes please", keep },
    };

    for (const auto& c : cases)
    {
        TapeEchoProcessor p;
        auto& param = parameter (p, c.id);

        // Start away from the default and the range's start, where a fallback to either would hide.
        if (param.isBoolean())
            param.setValueNotifyingHost (param.getDefaultValue() < 0.5f ? 1.0f : 0.0f);
        else
            param.setValueNotifyingHost (param.isDiscrete() ? param.convertTo0to1 (2.0f) : 0.37f);
        const float before = param.getValue();
        ASSERT_NE (before, param.getDefaultValue()) << c.id;

        const float normalised = param.getValueForText (c.text);
        if (std::isnan (c.expected))
            EXPECT_EQ (normalised, before) << c.id << " \"" << c.text << "\"";
        else
            EXPECT_NEAR (param.convertFrom0to1 (normalised), c.expected, 1e-3f * std::max (1.0f, std::abs (c.expected)))
                << c.id << " \"" << c.text << "\"";
    }
}

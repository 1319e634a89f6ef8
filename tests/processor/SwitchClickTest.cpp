// Switches made through the processor that must not click: the bypass crossfade, a preset change
// and an A/B switch, each while a steady low tone plays, landing in the middle of a host block.
#include "FactoryPresets.h"
#include "ParameterDriver.h"
#include "SwitchClick.h"
#include "TapeEchoProcessor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int switchBlock = 140; // about 1.5 s of steady tone first
constexpr int firstSplit = 60;   // where the first switch lands inside its block; the others land
                                 // a quarter, a half and three quarters of the tone's period later
constexpr int period = 437;      // of the 110 Hz tone, rounded up

// A preset change may move the tape speed, which glides for well over a second; the echoes
// (up to 0.37 s at the default speed) carry every change back once more.
SwitchClick::Windows windowsFor (int splitAt)
{
    return { switchBlock * blockSize + splitAt, (int) (2.5 * fs), (int) (0.8 * fs) };
}
const int totalLength = windowsFor (blockSize).switchAt + windowsFor (0).transition + windowsFor (0).steady;

// As for the engine's own switches: ramped switches stay within this many times the tone's own
// largest step, hard ones go beyond. A switch that brings the reverb in lets the springs start
// ringing on the tone while their level rises, and is allowed more.
constexpr double rampedBound = 1.5;
constexpr double reverbInBound = 2.0;

using Action = std::function<void (TapeEchoProcessor&)>;

using ParameterDriver::setParameter;

int factoryIndex (const char* name)
{
    for (size_t i = 0; i < factoryPresets.size(); ++i)
        if (juce::String (factoryPresets[i].name) == name)
            return (int) i;
    ADD_FAILURE() << "no factory preset " << name;
    return 0;
}

Action preset (const char* name)
{
    return [name] (TapeEchoProcessor& p) { p.loadFactoryPreset (factoryIndex (name)); };
}

struct SwitchCase
{
    const char* name;
    Action before;    // the settings before the switch
    Action flip;      // the switch, made between two parts of a host block
    Action after;     // the same settings as the switch leaves, for a processor set up with them
    double bound = rampedBound;
};

// Renders a 110 Hz tone in stereo through a processor set up by `setup` before it is prepared;
// `flip`, when given, runs between the two parts of the block that holds the switch, split at
// splitAt.
SwitchClick::Channels render (const Action& setup, const Action& flip, int splitAt = firstSplit)
{
    TapeEchoProcessor p;
    setup (p);
    p.prepareToPlay (fs, blockSize);

    SwitchClick::Channels out (2, std::vector<float> ((size_t) totalLength));
    juce::MidiBuffer midi;
    auto process = [&] (int start, int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, (float) (0.25 * std::sin (2.0 * M_PI * 110.0 * (start + i) / fs)));
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length, out[(size_t) ch].begin() + start);
    };

    for (int start = 0; start < totalLength; start += blockSize)
    {
        const int length = std::min (blockSize, totalLength - start);
        if (flip && start == switchBlock * blockSize)
        {
            process (start, splitAt);
            flip (p);
            process (start + splitAt, length - splitAt);
        }
        else
        {
            process (start, length);
        }
    }
    return out;
}

const SwitchCase switchCases[] = {
    { "bypass on", [] (TapeEchoProcessor&) {}, [] (TapeEchoProcessor& p) { setParameter (p, "bypass", 1.0f); },
      [] (TapeEchoProcessor& p) { setParameter (p, "bypass", 1.0f); } },
    { "bypass off", [] (TapeEchoProcessor& p) { setParameter (p, "bypass", 1.0f); },
      [] (TapeEchoProcessor& p) { setParameter (p, "bypass", 0.0f); }, [] (TapeEchoProcessor&) {} },
    // Same tape speed: heads, loop cuts, tone and levels change at once.
    { "preset Default to Telephone Echo", preset ("Default"), preset ("Telephone Echo"), preset ("Telephone Echo") },
    // The reverb and the pans come in, the loop cuts go.
    { "preset Telephone Echo to Echo L Spring R", preset ("Telephone Echo"), preset ("Echo L / Spring R"),
      preset ("Echo L / Spring R"), reverbInBound },
    // The tape slows down and ages; drive and output change.
    { "preset Saturated Loop to Worn Out Tape", preset ("Saturated Loop"), preset ("Worn Out Tape"), preset ("Worn Out Tape") },
    // Slot A live with a preset, slot B holding the defaults.
    { "A B switch", preset ("Echo L / Spring R"), [] (TapeEchoProcessor& p) { p.selectSlot (1); }, [] (TapeEchoProcessor&) {} },
};

class ProcessorSwitchClick : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P (ProcessorSwitchClick, RampedSwitchStaysNearTheTonesOwnStepsWhereAHardOneJumps)
{
    const auto& c = GetParam();

    // A switch at four points of the tone's cycle: a hard one would show at one of them at least.
    SwitchClick::Channels firstRamped;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const int splitAt = firstSplit + quarter * period / 4;
        auto ramped = render (c.before, c.flip, splitAt);
        const auto soft = SwitchClick::measure (ramped, windowsFor (splitAt));
        EXPECT_LT (soft.ratio(), c.bound) << "switch at " << splitAt << ": " << soft.describe();
        if (quarter == 0)
            firstRamped = std::move (ramped);
    }

    const auto w = windowsFor (firstSplit);
    const auto hard = SwitchClick::measure (SwitchClick::hardSwitch (firstRamped, render (c.after, {}), w.switchAt, period), w);
    EXPECT_GT (hard.ratio(), c.bound) << hard.describe();
}

INSTANTIATE_TEST_SUITE_P (Switches, ProcessorSwitchClick, ::testing::ValuesIn (switchCases),
                          [] (const auto& testInfo)
                          {
                              std::string name;
                              for (const char* s = testInfo.param.name; *s != 0; ++s)
                                  if (std::isalnum ((unsigned char) *s))
                                      name += *s;
                              return name;
                          });
} // namespace

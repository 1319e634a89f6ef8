// Switches that must not click: a steady low tone through the engine, each switch landing in the
// middle of a host block, and the largest sample-to-sample step around it against the tone's own.
#include "EngineRender.h"
#include "SwitchClick.h"
#include "TapeEchoEngine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <utility>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;
constexpr int switchBlock = 94; // about 1 s of steady tone first
constexpr int firstSplit = 60;  // where the first switch lands inside its block; the others land
                                // a quarter, a half and three quarters of the tone's period later

// The ramps take 0.3 s; the loop cuts act on the feedback, heard one echo (at most 0.19 s at
// this speed) later and again on every repeat.
SwitchClick::Windows windowsFor (int splitAt)
{
    return { switchBlock * blockSize + splitAt, (int) (0.9 * fs), (int) (0.5 * fs) };
}
const int totalLength = windowsFor (blockSize).switchAt + windowsFor (0).transition + windowsFor (0).steady;

// A ramped switch stays within this many times the tone's own largest step; the same switch
// done hard (the two settings' outputs spliced) goes beyond it.
constexpr double rampedBound = 1.5;
// Switching the reverb in, the springs start on a tone already playing and ring with their own
// chirps while their level rises (1.8 at 700 Hz).
constexpr double reverbInBound = 2.0;

using Parameters = TapeEchoEngine::Parameters;
using Setting = void (*) (Parameters&);

struct SwitchCase
{
    const char* name;
    Setting before, after;
    bool activeBefore = true, activeAfter = true;
    double toneHz = 110.0;
    double bound = rampedBound;
    // Whether a hard switch between the two settings stands out on the tone. The tape's age
    // mostly delays the echo by a sample or two and dulls it a little, so even a hard change
    // steps no further than the tone itself; those cases hold the ramped bound only.
    bool hardShows = true;
};

// Short echoes so that the tone with its repeats holds steady within a second; no wow, so that
// the steady stretches show the tone's largest step.
Parameters baseParameters()
{
    Parameters p;
    p.rate = 10.0f;
    p.wowdepth = 0.0f;
    p.feedback = 5.0f;
    return p;
}

void nothing (Parameters&) {}

// Renders the tone in stereo with the `before` setting, switching to `after` between two calls
// that split one host block at splitAt.
SwitchClick::Channels render (const SwitchCase& c, bool doSwitch, int splitAt = firstSplit)
{
    Parameters p = baseParameters();
    c.before (p);
    bool active = c.activeBefore;
    if (! doSwitch)
    {
        p = baseParameters();
        c.after (p);
        active = c.activeAfter;
    }

    TapeEchoEngine engine;
    EngineRender::prepareEngine (engine, p, fs, 2, 2, active);
    const auto tone = EngineRender::sine (totalLength, c.toneHz, 0.25, fs);
    SwitchClick::Channels out (2, std::vector<float> ((size_t) totalLength));

    EngineRender::ScopedFlushToZero ftz;
    auto process = [&] (int start, int length)
    {
        const float* in[2] = { tone.data() + start, tone.data() + start };
        float* o[2] = { out[0].data() + start, out[1].data() + start };
        engine.process (in, o, length);
    };
    for (int start = 0; start < totalLength; start += blockSize)
    {
        const int length = std::min (blockSize, totalLength - start);
        engine.setParameters (p, active, 120.0);
        if (doSwitch && start == switchBlock * blockSize)
        {
            process (start, splitAt);
            p = baseParameters();
            c.after (p);
            active = c.activeAfter;
            engine.setParameters (p, active, 120.0);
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
    { "head 1 to head 2", [] (Parameters& p) { p.mode = 0; }, [] (Parameters& p) { p.mode = 1; } },
    { "heads 2 and 3 to all heads", [] (Parameters& p) { p.mode = 3; }, [] (Parameters& p) { p.mode = 10; } },
    // The springs' drive passes a band around 900 Hz.
    { "reverb mode in", [] (Parameters& p) { p.mode = 0; p.reverb = 10.0f; }, [] (Parameters& p) { p.mode = 4; p.reverb = 10.0f; },
      true, true, 700.0, reverbInBound },
    { "reverb mode out", [] (Parameters& p) { p.mode = 4; p.reverb = 10.0f; }, [] (Parameters& p) { p.mode = 0; p.reverb = 10.0f; },
      true, true, 700.0 },
    { "bypass on", nothing, nothing, true, false },
    { "bypass off", nothing, nothing, false, true },
    // The tape's age shows in the echo's highs; the dry signal would cover it.
    { "tape age new to old", [] (Parameters& p) { p.age = 0; p.wetonly = 1.0f; }, [] (Parameters& p) { p.age = 2; p.wetonly = 1.0f; },
      true, true, 1000.0, rampedBound, false },
    { "tape age old to worn", [] (Parameters& p) { p.age = 2; p.wetonly = 1.0f; }, [] (Parameters& p) { p.age = 1; p.wetonly = 1.0f; },
      true, true, 1000.0, rampedBound, false },
    { "loop low cut in", nothing, [] (Parameters& p) { p.lowcut = 1000.0f; } },
    { "loop low cut out", [] (Parameters& p) { p.lowcut = 1000.0f; }, nothing },
    // The high cut changes the repeats of a tone near its corner, in the echo alone.
    { "loop high cut in", [] (Parameters& p) { p.wetonly = 1.0f; p.feedback = 7.0f; },
      [] (Parameters& p) { p.highcut = 1000.0f; p.wetonly = 1.0f; p.feedback = 7.0f; }, true, true, 2000.0 },
    { "loop high cut out", [] (Parameters& p) { p.highcut = 1000.0f; p.wetonly = 1.0f; }, [] (Parameters& p) { p.wetonly = 1.0f; },
      true, true, 700.0 },
    { "wet only on", nothing, [] (Parameters& p) { p.wetonly = 1.0f; } },
    { "wet only off", [] (Parameters& p) { p.wetonly = 1.0f; }, nothing },
};

class EngineSwitchClick : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P (EngineSwitchClick, RampedSwitchStaysNearTheTonesOwnStepsWhereAHardOneJumps)
{
    const auto& c = GetParam();
    const int period = (int) std::ceil (fs / c.toneHz);

    // A switch at four points of the tone's cycle: a hard one would show at one of them at least.
    SwitchClick::Channels firstRamped;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const int splitAt = firstSplit + quarter * period / 4;
        auto ramped = render (c, true, splitAt);
        const auto soft = SwitchClick::measure (ramped, windowsFor (splitAt));
        EXPECT_LT (soft.ratio(), c.bound) << "switch at " << splitAt << ": " << soft.describe();
        if (quarter == 0)
            firstRamped = std::move (ramped);
    }

    if (c.hardShows)
    {
        const auto w = windowsFor (firstSplit);
        const auto hard = SwitchClick::measure (SwitchClick::hardSwitch (firstRamped, render (c, false), w.switchAt, period), w);
        EXPECT_GT (hard.ratio(), c.bound) << hard.describe();
    }
}

INSTANTIATE_TEST_SUITE_P (Switches, EngineSwitchClick, ::testing::ValuesIn (switchCases),
                          [] (const auto& testInfo)
                          {
                              std::string name;
                              for (const char* s = testInfo.param.name; *s != 0; ++s)
                                  if (std::isalnum ((unsigned char) *s))
                                      name += *s;
                              return name;
                          });

// The measure itself: a tone whose level halves at once is flagged, one that halves over 20 ms
// is not.
TEST (SwitchClickMeasure, FlagsAStepInLevelAndPassesARamp)
{
    const int n = (int) fs;
    const int at = 24109; // a crest of the tone
    const SwitchClick::Windows w { at, 4800, 9600 };
    auto levelChange = [&] (int rampLength)
    {
        SwitchClick::Channels out (1, EngineRender::sine (n, 110.0, 0.25, fs));
        for (int i = at; i < n; ++i)
            out[0][(size_t) i] *= (float) (1.0 - 0.5 * std::min (1.0, (i - at + 1) / (double) rampLength));
        return SwitchClick::measure (out, w).ratio();
    };
    EXPECT_GT (levelChange (1), 3.0 * rampedBound);
    EXPECT_LT (levelChange (960), rampedBound);
}
} // namespace

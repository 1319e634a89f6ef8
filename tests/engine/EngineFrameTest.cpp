/*
 * Checks the engine around its echo: the level and mode tables, the switch ramp, bypass, input
 * sanitising, output gain, heap use and NaN controls. Most tests hand over parameters, call
 * prepare and push whole buffers through render, which cuts them into blocks. Parameters set
 * before prepare are the starting state, while a change made after it may glide, and the bypass
 * and smoother tests depend on that order. Where the dry path would colour a result, a second
 * engine gets the same input and the two outputs are compared.
 */
#include "AllocationCounter.h"
#include "TapeEchoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

// Renders a mono or stereo buffer through an engine in blocks and returns the output.
std::vector<std::vector<float>> render (TapeEchoEngine& engine, const std::vector<std::vector<float>>& input,
                                        int numOutputs, int blockSize = 256)
{
    // Input must have at least one channel, and its channels must be equally long. With one
    // channel both pointers address the same data, so in[1] and out[1] stay valid for mono. The
    // last block may be short: 4800 samples in blocks of 256 make 18 full blocks and one of 192.
    const int n = (int) input[0].size();
    std::vector<std::vector<float>> output ((size_t) numOutputs, std::vector<float> ((size_t) n));
    for (int start = 0; start < n; start += blockSize)
    {
        const int len = std::min (blockSize, n - start);
        const float* in[2] = { input[0].data() + start, input[input.size() - 1].data() + start };
        float* out[2] = { output[0].data() + start, output[(size_t) numOutputs - 1].data() + start };
        engine.process (in, out, len);
    }
    return output;
}

std::vector<float> sine (int n, double freq, double amp)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amp * std::sin (2.0 * M_PI * freq * i / fs));
    return v;
}
} // namespace

TEST (LevelTable, LookupFollowsTheTablesIncludingTheSilentSegment)
{
    const FrameTuning t;
    EXPECT_EQ (LevelTable::gainAt (t.inputDb, 0.0), 0.0);
    // Half of the linear gain of -16.9 dB, 0.5 * 0.143 = 0.071. Next to silence the lookup has to
    // blend gains, because halfway between -200 and -16.9 dB would be about -108 dB, practically
    // nothing.
    EXPECT_NEAR (LevelTable::gainAt (t.inputDb, 0.05), 0.5 * std::pow (10.0, -16.9 / 20.0), 1e-12);
    EXPECT_NEAR (LevelTable::lookup (t.inputDb, 0.5), 0.0, 1e-12);
    // Between two audible points the decibels themselves are blended: the middle of 0.57 and 3.38
    // is 1.975 dB.
    EXPECT_NEAR (LevelTable::lookup (t.feedbackDb, 0.75), (0.57 + 3.38) / 2.0, 1e-12);
    EXPECT_NEAR (LevelTable::lookup (t.echoDb, 1.0), 9.8, 1e-12);
    EXPECT_NEAR (LevelTable::lookup (t.reverbDb, 2.0), 9.73, 1e-12); // clamped
    // NaN has to come out as the silent level, not spread into the gain; a level as low as -150 dB
    // becomes a gain of exactly zero.
    EXPECT_EQ (LevelTable::lookup (t.inputDb, std::nan ("")), -200.0);
    EXPECT_EQ (LevelTable::dbToGain (-150.0), 0.0);
}

TEST (ModeTable, HeadsAndReverbPerMode)
{
    // One bit per head: mode 3 has 6 = 2 + 4, the second and third heads, mode 10 has all three,
    // and mode 11 has none and plays reverb alone.
    const int bits[12] = { 1, 2, 4, 6, 1, 2, 4, 3, 6, 5, 7, 0 };
    for (int m = 0; m < 12; ++m)
    {
        EXPECT_EQ (ModeTable::headsOf (m), bits[m]);
        EXPECT_EQ (ModeTable::playsReverb (m), m >= 4);
    }
    EXPECT_EQ (ModeTable::countHeads (7), 3);
}

class EngineFrame : public ::testing::Test
{
protected:
    TapeEchoEngine engine;
    TapeEchoEngine::Parameters params;

    void prepare (int ins, int outs, bool active = true)
    {
        // Reads params as they are now, so a test fills them in before calling this.
        engine.setParameters (params, active, 120.0);
        engine.prepare (fs, ins, outs);
    }
};

TEST_F (EngineFrame, ProcessBeforePrepareLeavesBufferUntouched)
{
    std::vector<float> buf (64, 0.5f);
    // Input and output share one buffer, so any write by the unprepared engine would show.
    const float* in[] = { buf.data() };
    float* out[] = { buf.data() };
    engine.process (in, out, 64);
    for (float v : buf)
        EXPECT_EQ (v, 0.5f);
}

TEST_F (EngineFrame, BypassReachesTheSanitisedInputBitExactlyAfter50ms)
{
    prepare (2, 2);
    const int n = (int) (0.2 * fs);
    auto left = sine (n, 440.0, 0.5);
    auto right = sine (n, 660.0, 0.3);
    // The bad samples sit in the last ten of 9600, long after the fade ends, so they test the
    // sanitising of the bypassed path. 20000 is finite but beyond the 10000 limit, and is also
    // expected as zero.
    right[(size_t) n - 10] = std::numeric_limits<float>::quiet_NaN();
    right[(size_t) n - 9] = 20000.0f;
    left[(size_t) n - 8] = std::numeric_limits<float>::infinity();

    engine.setParameters (params, false, 120.0);
    const auto out = render (engine, { left, right }, 2);

    // 0.05 s is 2400 samples, so comparison starts at 2401. Equality is exact: any remainder of
    // the processed signal in the mix would fail it.
    const int settled = (int) std::ceil (0.05 * fs) + 1;
    for (int i = settled; i < n; ++i)
    {
        const float expectL = std::isfinite (left[(size_t) i]) ? left[(size_t) i] : 0.0f;
        const float expectR = (std::isfinite (right[(size_t) i]) && std::abs (right[(size_t) i]) < 10000.0f) ? right[(size_t) i] : 0.0f;
        ASSERT_EQ (out[0][(size_t) i], expectL) << i;
        ASSERT_EQ (out[1][(size_t) i], expectR) << i;
    }
    EXPECT_TRUE (engine.isBypassSettled());
}

TEST_F (EngineFrame, NonFiniteAndHugeInputNeverReachTheOutput)
{
    prepare (1, 2);
    std::vector<float> in (4096);
    // NaN, 1e30 and minus infinity take turns, so no sample is valid and the output must be
    // exactly zero throughout.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                             : (i % 3 == 1 ? 1e30f : -std::numeric_limits<float>::infinity());
    const auto out = render (engine, { in }, 2);
    for (const auto& ch : out)
        for (float v : ch)
            ASSERT_EQ (v, 0.0f);
}

TEST_F (EngineFrame, InputAtZeroSilencesAnActiveEngine)
{
    params.input = 0.0f;
    prepare (1, 1);
    const auto out = render (engine, { sine (4800, 300.0, 0.8) }, 1);
    for (float v : out[0])
        ASSERT_EQ (v, 0.0f);
}

TEST_F (EngineFrame, OutputKnobSpansMinusAndPlusTwentyDecibels)
{
    struct Case { float output; double gainDb; };
    for (const auto c : { Case { 0.0f, -20.0 }, Case { 5.0f, 0.0 }, Case { 10.0f, 20.0 } })
    {
        TapeEchoEngine e;
        TapeEchoEngine::Parameters p;
        p.output = c.output;
        p.mix = 0.0f; // dry only
        e.setParameters (p, true, 120.0);
        e.prepare (fs, 1, 1);
        std::vector<float> ones (9600, 0.01f);
        const auto out = render (e, { ones }, 1);
        // Dry path: high-frequency-flat shelf, so measure against a second run at output 5 elsewhere;
        // here the level ratio of the settled DC-free tail of a constant is what the gain says.
        const double last = out[0].back();
        // The reference keeps the default output setting, which the middle case (5, 0 dB) shows to
        // have the same gain. Dividing by it cancels whatever the dry path does to the constant:
        // at 10 the ratio is 10, or 20 dB.
        TapeEchoEngine ref;
        TapeEchoEngine::Parameters rp;
        rp.mix = 0.0f;
        ref.setParameters (rp, true, 120.0);
        ref.prepare (fs, 1, 1);
        const auto refOut = render (ref, { ones }, 1);
        EXPECT_NEAR (20.0 * std::log10 (last / refOut[0].back()), c.gainDb, 1e-4) << c.output;
    }
}

TEST_F (EngineFrame, ProcessingDoesNotAllocate)
{
    params.mode = 10;
    params.reverb = 5.0f;
    prepare (2, 2);
    auto left = sine (2048, 200.0, 0.5);
    auto right = sine (2048, 300.0, 0.5);
    const float* in[] = { left.data(), right.data() };
    float* out[] = { left.data(), right.data() };
    // Opened only after prepare and the buffers, which may take heap memory themselves.
    AllocationCounter::Scope scope;
    for (int k = 0; k < 20; ++k)
    {
        // Twenty rounds visit all 12 modes, and rounds 0, 7 and 14 are bypassed, so switching both
        // ways is counted too.
        params.rate = (float) (k % 10);
        params.treble = (float) (10 - k % 10);
        params.mode = (float) (k % 12);
        engine.setParameters (params, k % 7 != 0, 120.0);
        engine.process (in, out, 2048);
    }
    EXPECT_EQ (scope.count(), 0u);
}

TEST (SwitchRamp, LandsExactlyOnItsTargetAfterTheRampLength)
{
    SwitchRamp ramp;
    ramp.setTarget (1.0, 100);
    // Each step adds 1/100, so 99 steps give 0.99. The last must land on the target itself, since
    // a sum of rounded steps could miss 1.0 slightly and fail the exact comparison.
    for (int i = 0; i < 99; ++i)
        ramp.advance();
    EXPECT_LT (ramp.current, 1.0);
    EXPECT_NEAR (ramp.current, 0.99, 1e-12);
    ramp.advance();
    EXPECT_EQ (ramp.current, 1.0);
    EXPECT_FALSE (ramp.isRamping());

    ramp.setTarget (1.0, 100); // same target: no new ramp
    EXPECT_FALSE (ramp.isRamping());
    // Downwards in steps of 0.75 / 3: 0.75, 0.5, 0.25.
    ramp.setTarget (0.25, 3);
    ramp.advance();
    ramp.advance();
    ramp.advance();
    EXPECT_EQ (ramp.current, 0.25);
}

TEST_F (EngineFrame, OutputGainGlidesWithTheTwentyMillisecondSmoother)
{
    // Dry only: the output of an engine whose "output" jumps from 5 to 10 divided by that of
    // an engine left at 5 is the smoothed output gain itself.
    params.mix = 0.0f;
    TapeEchoEngine reference;
    reference.setParameters (params, true, 120.0);
    reference.prepare (fs, 1, 1);
    prepare (1, 1);

    const auto input = sine (4800, 1000.0, 0.5);
    // Changed after prepare, so the gain has to glide from 1 to 10 instead of starting there.
    params.output = 10.0f;
    engine.setParameters (params, true, 120.0);
    const auto moved = render (engine, { input }, 1, 4800);
    const auto fixed = render (reference, { input }, 1, 4800);

    const double c = 1.0 - std::exp (-1.0 / (fs * 0.02));
    for (int n : { 100, 960, 2000, 4000 })
    {
        // Near a zero crossing of the sine the division would magnify rounding errors.
        if (std::abs (fixed[0][(size_t) n]) < 0.05f)
            continue;
        // After n + 1 updates the gap of 9 has shrunk by exp(-(n + 1) / 960). For n = 2000 that
        // leaves 1.12, so a gain of about 8.88 is expected.
        const double expected = 10.0 - 9.0 * std::pow (1.0 - c, n + 1);
        EXPECT_NEAR (moved[0][(size_t) n] / fixed[0][(size_t) n], expected, 1e-4 * expected) << n;
    }
}

TEST_F (EngineFrame, NaNControlsFallBackToTheirDefaults)
{
    struct Case { float EngineParameters::*field; float fallback; };
    const Case cases[] = { { &EngineParameters::mix, 50.0f }, { &EngineParameters::duck, 0.0f },
                           { &EngineParameters::wowdepth, 100.0f }, { &EngineParameters::duckrel, 250.0f } };
    const auto input = sine (9600, 220.0, 0.4);

    for (const auto& c : cases)
    {
        TapeEchoEngine withNaN, withDefault;
        TapeEchoEngine::Parameters a, b;
        // Must come before the field under test is written, so that the duck case can replace the
        // 60 with NaN and 0.
        a.duck = b.duck = 60.0f; // make the release audible
        a.*c.field = std::numeric_limits<float>::quiet_NaN();
        b.*c.field = c.fallback;
        withNaN.setParameters (a, true, 120.0);
        withDefault.setParameters (b, true, 120.0);
        withNaN.prepare (fs, 1, 2);
        withDefault.prepare (fs, 1, 2);
        const auto x = render (withNaN, { input }, 2);
        const auto y = render (withDefault, { input }, 2);
        for (size_t i = 0; i < x[0].size(); ++i)
        {
            // Two equal infinities would pass the comparison below, so finiteness is checked
            // separately.
            ASSERT_TRUE (std::isfinite (x[0][i]));
            ASSERT_EQ (x[0][i], y[0][i]) << i;
        }
    }
}

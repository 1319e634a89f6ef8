#include "EngineRender.h"
#include "TapeEchoEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace EngineRender;

namespace
{
constexpr double fs = 48000.0;

// Renders input through a fresh engine whose parameters are settled from the first sample.
Channels renderSettled (const TapeEchoEngine::Parameters& p, const Channels& input, int numOutputs,
                        bool active = true)
{
    TapeEchoEngine engine;
    prepareEngine (engine, p, fs, (int) input.size(), numOutputs, active);
    return render (engine, input, numOutputs);
}

// Mode 11 (reverb alone, a linear path) with the echo silenced.
TapeEchoEngine::Parameters reverbMode()
{
    TapeEchoEngine::Parameters p;
    p.mode = 11.0f;
    p.echo = 0.0f;
    p.reverb = 5.0f;
    return p;
}

std::vector<float> squareWave (int n, double frequency, double amplitude)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (std::fmod (i * frequency / fs, 1.0) < 0.5 ? amplitude : -amplitude);
    return v;
}

double levelDb (const std::vector<float>& v, int begin, int end) { return 20.0 * std::log10 (rms (v, begin, end)); }
} // namespace

TEST (OutputStage, MixLawAndWetOnlyAtEveryMixSetting)
{
    // With the reverb as the wet signal W (mix 100 %, wet only) and the dry signal D (mix 0 %),
    // every mix setting must give exactly wetGain W + dryGain D, and wet only removes D.
    const Channels input { noise (12000, 0.5) };
    auto p = reverbMode();
    p.mix = 100.0f;
    p.wetonly = 1.0f;
    const auto wet = renderSettled (p, input, 1)[0];
    p.mix = 0.0f;
    p.wetonly = 0.0f;
    const auto dry = renderSettled (p, input, 1)[0];
    ASSERT_GT (rms (wet, 2000, 12000), 1e-3);
    ASSERT_GT (rms (dry, 0, 12000), 1e-2);

    struct Case { float mix; double wetGain, dryGain; };
    for (const auto c : { Case { 0.0f, 0.0, 1.0 }, Case { 25.0f, 0.5, 1.0 }, Case { 50.0f, 1.0, 1.0 },
                          Case { 75.0f, 1.0, 0.5 }, Case { 100.0f, 1.0, 0.0 } })
    {
        p.mix = c.mix;
        for (const float wetOnly : { 0.0f, 1.0f })
        {
            p.wetonly = wetOnly;
            const auto out = renderSettled (p, input, 1)[0];
            const double dryGain = wetOnly > 0.5f ? 0.0 : c.dryGain;
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR (out[i], c.wetGain * wet[i] + dryGain * dry[i], 1e-6)
                    << "mix " << c.mix << " wet only " << wetOnly << " sample " << i;
        }
    }
}

TEST (OutputStage, WetOnlyFadesTheDryPathOutOverTwentyMilliseconds)
{
    const Channels input { noise (24000, 0.5, 3) };
    auto p = reverbMode();
    const auto both = renderSettled (p, input, 1)[0];
    p.wetonly = 1.0f;
    const auto wetOnly = renderSettled (p, input, 1)[0];

    TapeEchoEngine engine;
    p.wetonly = 0.0f;
    prepareEngine (engine, p, fs, 1, 1);
    const int switchAt = 4096;
    const auto out = render (engine, input, 1, [&] (int start)
    {
        p.wetonly = start >= switchAt ? 1.0f : 0.0f;
        engine.setParameters (p, true, 120.0);
    })[0];

    // The part of the dry path still present, relative to the full dry path, near a time t after the switch
    const auto dryLeft = [&] (double t)
    {
        const int centre = switchAt + (int) (t * fs);
        double num = 0.0, den = 0.0;
        for (int i = centre - 8; i <= centre + 8; ++i)
        {
            const double d = (double) both[(size_t) i] - wetOnly[(size_t) i];
            num += ((double) out[(size_t) i] - wetOnly[(size_t) i]) * d;
            den += d * d;
        }
        return num / den;
    };

    for (int i = 0; i < switchAt; ++i)
        ASSERT_EQ (out[(size_t) i], both[(size_t) i]);
    EXPECT_NEAR (dryLeft (0.005), std::exp (-0.25), 0.01);
    EXPECT_NEAR (dryLeft (0.02), std::exp (-1.0), 0.01);
    EXPECT_NEAR (dryLeft (0.2), 0.0, 1e-3);
}

TEST (OutputStage, PansPutTwiceTheSignalOnOneSideAndUnityInTheMiddle)
{
    // Mono machine, stereo out: each pan against the single-output render of the same signal.
    // Mode 11 carries only the reverb, mode 0 only the echo; the other pan is set to the
    // opposite side to show that it does not matter.
    struct Case { float mode; float echoPan, reverbPan; double left, right; };
    const Case cases[] = {
        { 11.0f, 100.0f, 0.0f, 1.0, 1.0 }, { 11.0f, 100.0f, -100.0f, 2.0, 0.0 }, { 11.0f, -100.0f, 100.0f, 0.0, 2.0 },
        { 0.0f, 0.0f, 100.0f, 1.0, 1.0 },  { 0.0f, -100.0f, 100.0f, 2.0, 0.0 },  { 0.0f, 100.0f, -100.0f, 0.0, 2.0 },
    };
    const Channels input { noise (9600, 0.3, 5) };
    for (const auto& c : cases)
    {
        TapeEchoEngine::Parameters p;
        p.mode = c.mode;
        p.reverb = 5.0f;
        p.mix = 100.0f;
        p.wetonly = 1.0f;
        p.echopan = c.echoPan;
        p.revpan = c.reverbPan;
        const auto mono = renderSettled (p, input, 1)[0];
        ASSERT_GT (rms (mono, 4800, 9600), 1e-3) << "mode " << c.mode << " has no wet signal";
        const auto stereo = renderSettled (p, input, 2);
        for (size_t i = 0; i < mono.size(); ++i)
        {
            ASSERT_EQ (stereo[0][i], (float) (c.left * mono[i])) << "mode " << c.mode << " sample " << i;
            ASSERT_EQ (stereo[1][i], (float) (c.right * mono[i])) << "mode " << c.mode << " sample " << i;
        }
    }
}

TEST (OutputStage, DuckingFollowsTheInputLevelBeforeTheInputGain)
{
    // A square wave has a constant magnitude, so the envelope settles on its level.
    struct Case { double levelDbfs; float duck; float inputKnob; double expectedDb; };
    const Case cases[] = {
        { -5.0, 100.0f, 5.0f, -24.0 },  { -10.0, 100.0f, 5.0f, -24.0 }, { -20.0, 100.0f, 5.0f, -16.0 },
        { -30.0, 100.0f, 5.0f, -8.0 },  { -45.0, 100.0f, 5.0f, 0.0 },   { -10.0, 50.0f, 5.0f, -12.0 },
        { -20.0, 100.0f, 10.0f, -16.0 }, { -20.0, 100.0f, 2.0f, -16.0 },
    };
    for (const auto& c : cases)
    {
        const Channels input { squareWave (24000, 210.0, std::pow (10.0, c.levelDbfs / 20.0)) };
        TapeEchoEngine::Parameters p;
        p.mode = 10.0f; // echo and reverb
        p.reverb = 5.0f;
        p.input = c.inputKnob;
        p.mix = 100.0f;
        p.wetonly = 1.0f;
        const auto plain = renderSettled (p, input, 1)[0];
        p.duck = c.duck;
        const auto ducked = renderSettled (p, input, 1)[0];
        EXPECT_NEAR (levelDb (ducked, 9600, 24000) - levelDb (plain, 9600, 24000), c.expectedDb, 0.01)
            << c.levelDbfs << " dBFS, duck " << c.duck << ", input " << c.inputKnob;

        // The dry path is never ducked
        p.mix = 0.0f;
        p.wetonly = 0.0f;
        const auto dryDucked = renderSettled (p, input, 1)[0];
        p.duck = 0.0f;
        EXPECT_EQ (dryDucked, renderSettled (p, input, 1)[0]);
    }
}

TEST (OutputStage, DuckingReleasesWithTheReleaseTime)
{
    // Loud (-10 dBFS) for 0.25 s, then quiet (-60 dBFS): 100 ms later the envelope has fallen
    // by exp(-100 ms / release), and the attenuation is 0.8 dB per dB above -40 dBFS.
    const int loud = 12000;
    auto signal = squareWave (24000, 210.0, std::pow (10.0, -10.0 / 20.0));
    for (size_t i = loud; i < signal.size(); ++i)
        signal[i] *= 0.001f;

    for (const float releaseMs : { 50.0f, 250.0f, 1000.0f })
    {
        TapeEchoEngine::Parameters p = reverbMode();
        p.mix = 100.0f;
        p.duckrel = releaseMs;
        const auto plain = renderSettled (p, { signal }, 1)[0];
        p.duck = 100.0f;
        const auto ducked = renderSettled (p, { signal }, 1)[0];

        const int at = loud + (int) (0.1 * fs);
        const double envelopeDb = -10.0 + 20.0 * std::log10 (std::exp (-100.0 / releaseMs));
        const double expectedDb = -std::min (0.8 * std::max (envelopeDb + 40.0, 0.0), 24.0);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (ducked[(size_t) at] / plain[(size_t) at])), expectedDb, 0.1)
            << releaseMs << " ms";
    }
}

TEST (OutputStage, ChannelRouting)
{
    TapeEchoEngine::Parameters p;
    p.mode = 10.0f;
    p.reverb = 5.0f;
    p.feedback = 5.0f;
    const auto x = noise (9600, 0.4, 11);
    const auto y = noise (9600, 0.4, 12);
    const std::vector<float> silence (x.size(), 0.0f);

    // One input to two outputs: both sides are the single-output render of the same input
    const auto mono = renderSettled (p, { x }, 1)[0];
    const auto stereo = renderSettled (p, { x }, 2);
    EXPECT_EQ (stereo[0], mono);
    EXPECT_EQ (stereo[1], mono);

    // Two inputs to one output: the dry path comes from the first input only...
    p.mix = 0.0f;
    EXPECT_EQ (renderSettled (p, { x, y }, 1)[0], renderSettled (p, { x, silence }, 1)[0]);

    // ...and the machine (echoes and reverb) hears both
    p.mix = 100.0f;
    p.wetonly = 1.0f;
    const auto fromLeft = renderSettled (p, { x, silence }, 1)[0];
    EXPECT_GT (rms (fromLeft, 4800, 9600), 1e-3);
    EXPECT_EQ (fromLeft, renderSettled (p, { silence, x }, 1)[0]);
}

TEST (OutputStage, BypassedEngineKeepsTheTapeAndReverbRunning)
{
    // Bypassed for the first 0.5 s, then active: while bypassed the output is the input itself;
    // once the crossfade is back the output is bit-identical to an engine that was never
    // bypassed, so the tape and reverb heard everything played during the bypass.
    TapeEchoEngine::Parameters p;
    p.mode = 10.0f;
    p.reverb = 6.0f;
    p.feedback = 6.0f;
    p.duck = 30.0f;
    const auto x = noise ((int) fs, 0.5, 21);
    const auto y = noise ((int) fs, 0.5, 22);
    const auto reference = renderSettled (p, { x, y }, 2);

    TapeEchoEngine engine;
    prepareEngine (engine, p, fs, 2, 2, false);
    const int release = 24064; // a block boundary near 0.5 s
    const auto out = render (engine, { x, y }, 2, [&] (int start)
    {
        engine.setParameters (p, start >= release, 120.0);
    });

    for (int i = 0; i < release; ++i)
    {
        ASSERT_EQ (out[0][(size_t) i], x[(size_t) i]) << i;
        ASSERT_EQ (out[1][(size_t) i], y[(size_t) i]) << i;
    }
    const int settled = release + (int) std::ceil (0.05 * fs) + 1;
    for (size_t i = (size_t) settled; i < x.size(); ++i)
    {
        ASSERT_EQ (out[0][i], reference[0][i]) << i;
        ASSERT_EQ (out[1][i], reference[1][i]) << i;
    }
}

TEST (OutputStage, NonFiniteAndHugeSamplesAreProcessedAsZero)
{
    TapeEchoEngine::Parameters p;
    p.mode = 10.0f;
    p.reverb = 5.0f;
    p.feedback = 5.0f;
    p.duck = 100.0f;
    auto dirty = noise (9600, 0.5, 31);
    auto clean = dirty;
    for (size_t i = 0; i < dirty.size(); i += 97)
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 10000.0f, -3.0e38f };
        dirty[i] = bad[(i / 97) % 5];
        clean[i] = 0.0f;
    }
    const auto out = renderSettled (p, { dirty }, 2);
    EXPECT_EQ (out, renderSettled (p, { clean }, 2));
    for (const auto& channel : out)
        for (const float v : channel)
            ASSERT_TRUE (std::isfinite (v));
}

TEST (OutputStage, DryPathKeepsItsVoicingAtEveryRate)
{
    // The dry path alone (mix 0 %): a low shelf to -6.2 dB at DC and the 23.5 kHz low-pass,
    // voiced at 48 kHz; at other rates the refitted filters keep that response, level and phase.
    struct Response { double db, degrees; };
    const auto dryResponse = [] (double rate, double frequency)
    {
        TapeEchoEngine engine;
        TapeEchoEngine::Parameters p;
        p.mix = 0.0f;
        prepareEngine (engine, p, rate, 1, 1);
        const int settle = (int) (0.1 * rate);
        if (frequency == 0.0)
        {
            const std::vector<float> x ((size_t) settle, 0.1f);
            return Response { 20.0 * std::log10 (render (engine, { x }, 1)[0].back() / 0.1), 0.0 };
        }

        // Projection on sine and cosine over whole cycles
        const int window = (int) std::lround (std::max (1, (int) (0.1 * frequency)) * rate / frequency);
        const auto y = render (engine, { sine (settle + window, frequency, 0.1, rate) }, 1)[0];
        double s = 0.0, c = 0.0;
        for (int i = settle; i < settle + window; ++i)
        {
            const double phase = 2.0 * FilterKit::pi * frequency * i / rate;
            s += y[(size_t) i] * std::sin (phase);
            c += y[(size_t) i] * std::cos (phase);
        }
        return Response { 20.0 * std::log10 (2.0 * std::hypot (s, c) / window / 0.1), std::atan2 (c, s) * 180.0 / FilterKit::pi };
    };

    const double dcDb = 20.0 * std::log10 (32.47 / 66.28) + 0.026;
    const double frequencies[] = { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0 };
    Response at48k[6];
    for (int i = 0; i < 6; ++i)
        at48k[i] = dryResponse (48000.0, frequencies[i]);
    EXPECT_NEAR (dryResponse (48000.0, 0.0).db, dcDb, 1e-3);
    EXPECT_NEAR (at48k[2].db, 0.0, 0.05);
    EXPECT_LT (at48k[5].db, -3.0);

    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        EXPECT_NEAR (dryResponse (rate, 0.0).db, dcDb, 1e-3) << rate;
        for (int i = 0; i < 6; ++i)
        {
            const auto r = dryResponse (rate, frequencies[i]);
            EXPECT_NEAR (r.db, at48k[i].db, 0.1) << rate << " Hz rate, " << frequencies[i] << " Hz";
            EXPECT_NEAR (r.degrees, at48k[i].degrees, 0.5) << rate << " Hz rate, " << frequencies[i] << " Hz";
        }
    }
}

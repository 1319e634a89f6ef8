#include "AllocationCounter.h"
#include "EchoRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
const double echoCalibration = std::pow (10.0, -7.87 / 20.0);

PlaybackChain preparedChain (double fs, double bass, double treble)
{
    PlaybackChain chain { PlaybackTuning {} };
    chain.prepare (fs, RateMatch::isActive (fs), (int) std::lround (0.3 * fs));
    chain.reset (1);
    chain.recompute (1, 1.326, bass, treble);
    return chain;
}

// Frequency of the zero (b0 + b1 z^-1) and of the pole (1 + a1 z^-1) of a first-order section.
std::pair<double, double> shelfCorners (const FirstOrderSection& s, double fs)
{
    return { -std::log (-s.b1 / s.b0) * fs / (2.0 * M_PI), -std::log (-s.a1) * fs / (2.0 * M_PI) };
}
} // namespace

TEST (PlaybackChain, SaturationClampNormalisationAndSpeedFollowingCorners)
{
    EXPECT_NEAR (PlaybackChain::clampLevel (PlaybackTuning {}), 0.65561, 1e-5);

    const auto at48k = preparedChain (48000.0, 0.5, 0.5);
    EXPECT_NEAR (at48k.getNormalisationGain(), 1.0315, 1e-4);
    // Rate matching keeps the 48 kHz voicing, so the same normalisation.
    EXPECT_NEAR (preparedChain (96000.0, 0.5, 0.5).getNormalisationGain(), at48k.getNormalisationGain(), 1e-12);

    struct Corners { double speed, f1, f2; };
    for (const auto c : { Corners { 1.0, 2346.0, 5403.0 }, Corners { 1.326, 3897.0, 5959.0 }, Corners { 2.559, 12709.0, 7486.0 } })
    {
        const auto f = PlaybackChain::playbackCorners (PlaybackTuning {}, c.speed);
        EXPECT_NEAR (f[0], c.f1, 1.0) << c.speed;
        EXPECT_NEAR (f[1], c.f2, 1.0) << c.speed;
    }
}

// The playback filters follow the tape speed, redesigned whenever it moves by more than 0.2 %.
TEST (PlaybackChain, PlaybackFiltersFollowTheSpeed)
{
    EchoRig rig;
    rig.params.rate = 0.0f;
    rig.prepare();
    rig.silence (0.5);
    EXPECT_EQ (rig.engine.getPlaybackChain().getDesignSpeed(), 1.0);

    rig.params.rate = 10.0f;
    for (int block = 0; block < 40; ++block)
    {
        rig.silence (0.1);
        const double v = rig.engine.getTransport().getSpeed();
        const double designed = rig.engine.getPlaybackChain().getDesignSpeed();
        ASSERT_LE (std::abs (v - designed), 0.002 * designed + 1e-12) << block;
    }
    EXPECT_NEAR (rig.engine.getPlaybackChain().getDesignSpeed(), 2.559, 0.006);
}

TEST (PlaybackChain, BassAndTrebleExtremesHaveTheirGainsAndCorners)
{
    const double fs = 48000.0;

    // Bass 10: +19.06 dB at DC, the analogue shelf's value at its 249.1 Hz corner.
    const auto boost = preparedChain (fs, 1.0, 0.5);
    EXPECT_NEAR (measure::dB (FilterDesign::magnitude (boost.getBass(), 0.0, fs)), 19.06, 1e-9);
    {
        const double A = std::pow (10.0, 19.06 / 40.0);
        const std::complex<double> h = (A * A - 1.0 + std::complex<double> (0.0, A / 0.459)) * 0.179 / std::complex<double> (0.0, 1.0);
        EXPECT_NEAR (measure::dB (FilterDesign::magnitude (boost.getBass(), 249.1, fs)), measure::dB (std::abs (h)), 0.02);
        EXPECT_NEAR (measure::dB (FilterDesign::magnitude (boost.getBass(), 20000.0, fs)), 0.0, 0.05);
    }
    const auto cut = preparedChain (fs, 0.0, 0.5);
    EXPECT_NEAR (measure::dB (FilterDesign::magnitude (cut.getBass(), 0.0, fs)), -19.06, 1e-9);

    // Treble 10: +17.97 dB between a zero at 1054.1 Hz and a pole near 8344 Hz.
    const auto up = shelfCorners (preparedChain (fs, 0.5, 1.0).getTreble(), fs);
    EXPECT_NEAR (up.first, 1054.1, 0.01);
    EXPECT_NEAR (up.second, 1054.1 * std::pow (10.0, 17.97 / 20.0), 0.1);
    EXPECT_NEAR (up.second, 8344.0, 5.0);

    // Treble 0: -18.24 dB between a pole at 1286.4 Hz and a zero near 10505 Hz.
    const auto down = shelfCorners (preparedChain (fs, 0.5, 0.0).getTreble(), fs);
    EXPECT_NEAR (down.second, 1286.4, 0.01);
    EXPECT_NEAR (down.first, 10505.0, 5.0);
    EXPECT_NEAR (measure::dB (FilterDesign::magnitude (preparedChain (fs, 0.5, 0.0).getTreble(), 0.0, fs)), 0.0, 1e-9);
}

TEST (PlaybackChain, ToneAtItsMiddleIsExactlyFlat)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    for (double fs : { 32000.0, 48000.0, 96000.0 })
    {
        auto chain = preparedChain (fs, 0.5, 0.5);
        for (int i = 0; i < 2000; ++i)
        {
            const double y = value (random);
            ASSERT_EQ (chain.tone (y), y) << fs;
        }
    }
}

// The loop passes unity near feedback 7: above it the echoes run away into self-oscillation,
// which the saturation bounds at 0.20023 (the soft limit of the clamp level) however hard the
// tape is driven (new tape, so the playback stage is heard without the age filters).
TEST (PlaybackChain, FeedbackRunsAwayAboveSevenAndStaysBounded)
{
    struct Case { float feedback; bool runsAway; };
    for (const auto c : { Case { 6.0f, false }, Case { 8.0f, true }, Case { 10.0f, true } })
    {
        EchoRig rig;
        rig.params.feedback = c.feedback;
        rig.prepare();
        rig.silence (6.0);

        auto in = rig.sine (0.05, 1000.0, 1.0); // full scale into input knob 5
        in.resize ((size_t) rig.samples (12.0));
        const auto out = rig.render (in);

        float largest = 0.0f;
        for (float v : out)
            largest = std::max (largest, std::abs (v));
        EXPECT_LT (largest, 0.20024 * echoCalibration) << c.feedback;
        EXPECT_GT (largest, 0.15 * echoCalibration) << c.feedback; // the full-scale burst saturates

        const double tail = measure::rms (out, rig.samples (10.0), rig.samples (12.0));
        if (c.runsAway)
            EXPECT_GT (tail, 0.05 * echoCalibration) << c.feedback;
        else
            EXPECT_LT (tail, 1e-4) << c.feedback;
    }
}

// The loop cuts shape only what is recorded again: the first echo is untouched, the repeats change.
TEST (PlaybackChain, LoopCutsChangeTheRepeatsNeverTheFirstEcho)
{
    std::vector<float> outputs[2];
    for (int withCuts = 0; withCuts < 2; ++withCuts)
    {
        EchoRig rig;
        rig.params.feedback = 5.0f;
        rig.params.rate = 0.0f; // D1 = 175.91 ms from the start
        rig.params.lowcut = withCuts ? 800.0f : 20.0f;
        rig.params.highcut = withCuts ? 1200.0f : 20000.0f;
        rig.prepare();
        outputs[withCuts] = rig.impulse (0.5, 0.2f);
    }

    const int secondEcho = (int) std::lround (2.0 * 0.17591 * 48000.0);
    for (int i = 0; i < secondEcho - 48; ++i)
        ASSERT_EQ (outputs[0][(size_t) i], outputs[1][(size_t) i]) << i;

    const double plain = measure::rms (outputs[0], secondEcho - 480, secondEcho + 960);
    const double cut = measure::rms (outputs[1], secondEcho - 480, secondEcho + 960);
    EXPECT_LT (measure::dB (cut / plain), -6.0);
}

// Changing the tape age crossfades over 0.3 s between paths that were already running: no
// click, and afterwards the echo is what the new age gives on its own.
TEST (PlaybackChain, AgeChangeCrossfadesWithoutAClick)
{
    EchoRig changed, steady;
    changed.params.age = 0.0f;
    steady.params.age = 2.0f;
    std::vector<float> a, b;
    const auto tone = changed.sine (1.0, 1000.0, 0.05);
    for (auto* r : { &changed, &steady })
    {
        r->params.rate = 0.0f;
        r->prepare();
        r->render (tone);
    }

    // The same tone goes on; the age changes at sample 24000 of a, on a block boundary.
    const std::vector<float> firstHalf (tone.begin(), tone.begin() + 24000), secondHalf (tone.begin() + 24000, tone.end());
    a = changed.render (firstHalf);
    changed.params.age = 2.0f;
    const auto rest = changed.render (secondHalf);
    a.insert (a.end(), rest.begin(), rest.end());
    b = steady.render (tone);

    const auto largestCurvature = [] (const std::vector<float>& v, int from, int to)
    {
        double largest = 0.0;
        for (int i = from + 2; i < to; ++i)
            largest = std::max (largest, std::abs ((double) v[(size_t) i] - 2.0 * v[(size_t) i - 1] + v[(size_t) i - 2]));
        return largest;
    };
    EXPECT_LT (largestCurvature (a, 20000, 44000), 1.05 * largestCurvature (b, 0, 48000));

    // 0.3 s after the change the output is what age 2 gives on its own.
    double difference = 0.0;
    for (int i = 24000 + 14400; i < 48000; ++i)
        difference = std::max (difference, (double) std::abs (a[(size_t) i] - b[(size_t) i]));
    EXPECT_LT (difference, 1e-5);
}

// At the common rates the echo's colour and the tone controls sound as at 48 kHz; below 44 kHz
// the plain designs run.
TEST (PlaybackChain, EchoResponseMatches48kAtOtherRates)
{
    const auto echoLevels = [] (double fs)
    {
        std::vector<double> levels;
        for (double f : { 200.0, 1000.0, 4000.0, 7000.0 })
        {
            EchoRig rig (fs);
            rig.params.rate = 0.0f;
            rig.params.age = 2.0f;
            rig.params.bass = 10.0f;
            rig.params.treble = 8.0f;
            rig.prepare();
            const auto out = rig.render (rig.sine (0.5, f, 0.001));
            levels.push_back (measure::rms (out, rig.samples (0.3), rig.samples (0.5)));
        }
        return levels;
    };

    // The heads interpolate at the running rate, which costs up to 0.26 dB at 7 kHz at 48 kHz
    // (less at higher rates), so the highest tone gets that much room.
    const double tolerance[] = { 0.05, 0.05, 0.05, 0.3 };
    const auto reference = echoLevels (48000.0);
    for (double fs : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto levels = echoLevels (fs);
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR (measure::dB (levels[i] / reference[i]), 0.0, tolerance[i]) << fs << " Hz, tone " << i;
    }

    EchoRig low (32000.0);
    low.prepare();
    EXPECT_FALSE (low.engine.isRateMatching());
    EXPECT_TRUE (low.engine.getPlaybackChain().getPlaybackOnePole().correction.isNeutral());
}

TEST (PlaybackChain, ProcessingWithMovingControlsDoesNotAllocate)
{
    EchoRig rig;
    rig.params.feedback = 6.0f;
    rig.params.lowcut = 200.0f;
    rig.params.highcut = 5000.0f;
    rig.prepare();
    auto block = rig.sine (512.0 / 48000.0, 440.0, 0.3);
    const float* in[] = { block.data() };
    float* out[] = { block.data() };

    AllocationCounter::Scope scope;
    for (int k = 0; k < 200; ++k)
    {
        rig.params.rate = (float) (k % 11);
        rig.params.treble = (float) ((k / 3) % 11);
        rig.params.bass = (float) ((k / 5) % 11);
        rig.params.age = (float) ((k / 40) % 3);
        rig.params.mode = (float) ((k / 25) % 12);
        rig.params.splice = (float) ((k / 17) % 2);
        rig.params.sync = (float) ((k / 50) % 2);
        rig.params.note = (float) (k % 11);
        rig.params.lowcut = (k / 30) % 2 ? 20.0f : 300.0f;
        rig.engine.setParameters (rig.params, true, 100.0 + k);
        rig.engine.process (in, out, 512);
    }
    EXPECT_EQ (scope.count(), 0u);
}

// The soft limit is evaluated from a table; it stays within 2e-13 of its formula everywhere
// the clamp lets the signal go, and exact for silence.
TEST (PlaybackChain, SoftLimitFollowsItsFormula)
{
    const PlaybackTuning t;
    const PlaybackChain chain { t };
    const auto formula = [&t] (double x) { return x / std::pow (1.0 + std::pow (std::abs (x) / t.softLimitLevel, t.softLimitExponent), 1.0 / t.softLimitExponent); };

    double largest = 0.0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const double x = 0.2726 * i / 200000.0;
        if (x != 0.0)
            largest = std::max (largest, std::abs (chain.softLimit (x) / formula (x) - 1.0));
    }
    for (double x : { 1e-300, 1e-12, 3.0, -50.0 })
        largest = std::max (largest, std::abs (chain.softLimit (x) / formula (x) - 1.0));
    EXPECT_LT (largest, 2e-13);
    EXPECT_EQ (chain.softLimit (0.0), 0.0);
}

// Runs through processRun and feedbackRun give, bit for bit, what the chain gives sample by
// sample (redesign when the speed has moved, process, tone; feedbackWrite, updateFeedback),
// through speed glides, signed zeros, silences long enough to come to rest, levels beyond the
// clamp, each age and tone, loop cuts that fade in and out, and a treble knob that glides
// (its steps applied before each sample's tone).
TEST (PlaybackChain, RunsMatchTheSingleSamplesExactly)
{
    struct Case
    {
        double fs;
        int age;
        double bass, treble;
        bool loopCuts = false, trebleGlides = false;
    };
    const Case cases[] = {
        { 48000.0, 1, 0.5, 0.5 }, { 48000.0, 0, 0.5, 0.5, true }, { 48000.0, 2, 0.8, 0.3 },
        { 96000.0, 1, 0.5, 0.5, true }, { 44100.0, 2, 0.2, 0.9 }, { 32000.0, 1, 0.5, 0.5 },
        { 48000.0, 1, 0.5, 0.5, false, true }, { 96000.0, 2, 0.7, 0.5, true, true }, { 32000.0, 0, 0.5, 0.5, true },
    };
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("fs " + std::to_string (c.fs) + ", age " + std::to_string (c.age));
        PlaybackChain runs = preparedChain (c.fs, c.bass, c.treble), steps = runs;
        runs.reset (c.age);
        steps.reset (c.age);

        // Head sums: a tone with stretches of +0 and -0, a silence of a second, bursts past the clamp.
        const int n = (int) (3.0 * c.fs);
        std::vector<double> input ((size_t) n), speeds ((size_t) n);
        std::mt19937 random (7);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / c.fs;
            double x = 0.3 * std::sin (2.0 * M_PI * 330.0 * t) + 0.05 * noise (random);
            if ((i / 200) % 7 == 3)
                x = (i % 2) ? 0.0 : -0.0;
            if (t > 1.2 && t < 2.2)
                x = 0.0;
            if ((i / 300) % 13 == 5)
                x *= 40.0;
            input[(size_t) i] = x;
            speeds[(size_t) i] = 1.326 * (1.0 + 0.4 * std::sin (2.0 * M_PI * 0.7 * t)); // redesigns every few samples
        }

        // The treble glides away from the middle and back, lands (designed exactly) and rests.
        std::vector<PlaybackChain::TrebleStep> trebleSteps ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / c.fs;
            auto& step = trebleSteps[(size_t) i];
            step.moves = c.trebleGlides && std::fmod (t, 0.5) < 0.3;
            step.fromTable = std::fmod (t, 0.5) < 0.29;
            step.position = 0.5 + 0.45 * std::sin (2.0 * M_PI * 1.3 * t);
        }

        std::vector<double> ys (input), echoes ((size_t) n), writes ((size_t) n);
        int mismatches = 0, first = -1;
        for (int start = 0, k = 0; start < n; ++k)
        {
            const int length = std::min (n - start, 1 + (k * 37) % 64);
            // The cuts fade in gliding, fade out, fade in again; then glide while they stay on
            // (the high cut's angle across pi / 4, and past 0.45 fs at 32 kHz), and once with
            // the low cut off.
            if (c.loopCuts && (k == 0 || k == 40 || k == 900))
                for (auto* chain : { &runs, &steps })
                    chain->setLoopCuts (k != 40, 250.0 + k, k != 40, 3000.0 - k);
            if (c.loopCuts && (k == 1500 || k == 2500 || k == 3500))
                for (auto* chain : { &runs, &steps })
                    chain->setLoopCuts (k != 3500, k == 1500 ? 80.0 : 900.0, true, k == 1500 ? 15000.0 : 3000.0);

            runs.processRun (length, speeds.data() + start, ys.data() + start, echoes.data() + start, echoCalibration, 0.7,
                             c.trebleGlides ? trebleSteps.data() + start : nullptr);
            runs.feedbackRun (length, ys.data() + start, writes.data() + start, 1.1, 0.8);

            for (int i = start; i < start + length; ++i)
            {
                if (steps.needsRedesign (speeds[(size_t) i]))
                    steps.redesignForSpeed (speeds[(size_t) i]);
                const double y = steps.process (input[(size_t) i]);
                steps.applyTreble (trebleSteps[(size_t) i]);
                const double echo = steps.tone (y) * echoCalibration * 0.7;
                const double write = steps.feedbackWrite (1.1, 0.8);
                steps.updateFeedback (y);
                if (! sameBits (y, ys[(size_t) i]) || ! sameBits (echo, echoes[(size_t) i]) || ! sameBits (write, writes[(size_t) i]))
                {
                    ++mismatches;
                    if (first < 0)
                        first = i;
                }
            }
            start += length;
        }
        EXPECT_EQ (mismatches, 0) << "first at sample " << first;
    }
}

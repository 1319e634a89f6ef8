#include "EngineRender.h"
#include "SpringReverb.h"
#include "TapeEchoEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

using namespace EngineRender;

namespace
{
// The spring tank written out plainly: each spring in turn, each chain section by section.
// The tank under test runs the six chains side by side; both must agree to the last bit.
class ReferenceReverb
{
public:
    ReferenceReverb (double fs, bool rateMatching, const ReverbTuning& t, const SpringReverb& sized)
    {
        const double r = std::exp (-FilterKit::pi * t.allpassBandwidthHz / fs);
        const double theta = 2.0 * FilterKit::pi * std::min (t.allpassPoleHz, t.allpassPoleLimit * fs) / fs;
        a1 = -2.0 * r * std::cos (theta);
        a2 = r * r;

        for (int i = 0; i < 3; ++i)
        {
            auto& s = springs[(size_t) i];
            s.length = sized.getLineLength (i);
            s.a.assign ((size_t) s.length, 0.0f);
            s.b.assign ((size_t) s.length, 0.0f);
            s.chainA.assign ((size_t) t.allpassSections, {});
            s.chainB.assign ((size_t) t.allpassSections, {});
            s.gain = std::pow (10.0, -3.0 * t.lineTimes[(size_t) i] / t.decayTime);
            s.inputGain = std::pow (10.0, t.inputGainsDb[(size_t) i] / 20.0);
            s.polarity = t.polarities[(size_t) i];
            RateMatch::designOnePole (s.damping, t.dampingHz, t.onePoleRatio, fs, rateMatching);
        }

        FilterDesign::rbjHighpass (hp1, t.driveHighpass1Hz, t.driveHighpass1Q, fs);
        FilterDesign::rbjHighpass (hp2, t.driveHighpass2Hz, t.driveHighpass2Q, fs);
        RateMatch::designOnePole (lp1, t.driveLowpass1Hz, t.onePoleRatio, fs, rateMatching);
        RateMatch::designOnePole (lp2, t.driveLowpass2Hz, t.onePoleRatio, fs, rateMatching);
        FilterDesign::matchedZLowpass (bl1, t.bandLimitHz, t.bandLimitQ1, fs);
        FilterDesign::matchedZLowpass (bl2, t.bandLimitHz, t.bandLimitQ2, fs);
        if (rateMatching)
        {
            RateMatch::refitTwoPole (bl1, RateMatch::TwoPoleKind::matchedZ, t.bandLimitHz, t.bandLimitQ1, fs);
            RateMatch::refitTwoPole (bl2, RateMatch::TwoPoleKind::matchedZ, t.bandLimitHz, t.bandLimitQ2, fs);
        }
        drive = std::pow (10.0, t.driveGainDb / 20.0);
    }

    double process (double x)
    {
        double u = x + 1e-20;
        u = bl2.process (bl1.process (lp2.process (lp1.process (hp2.process (hp1.process (u))))));
        u *= drive;

        double out = 0.0;
        for (auto& s : springs)
        {
            double a = s.a[(size_t) s.j];
            for (auto& section : s.chainA)
                a = allpass (section, a);
            a *= s.gain;

            double b = s.b[(size_t) s.j];
            for (auto& section : s.chainB)
                b = allpass (section, b);
            b *= s.gain;
            const double d = s.damping.process (b);

            out += a;
            s.a[(size_t) s.j] = (float) (d * s.polarity + u * s.inputGain);
            s.b[(size_t) s.j] = (float) a;
            s.j = (s.j + 1 == s.length) ? 0 : s.j + 1;
        }
        return out;
    }

private:
    struct Section
    {
        double s1 = 0.0, s2 = 0.0;
    };

    struct Spring
    {
        std::vector<float> a, b;
        std::vector<Section> chainA, chainB;
        int length = 1, j = 0;
        double gain = 1.0, inputGain = 1.0, polarity = 1.0;
        RateMatchedOnePole damping;
    };

    double allpass (Section& s, double x) const
    {
        const double y = a2 * x + s.s1;
        s.s1 = (a1 * x + s.s2) - a1 * y;
        s.s2 = x - a2 * y;
        return y;
    }

    std::array<Spring, 3> springs;
    double a1 = 0.0, a2 = 0.0, drive = 1.0;
    Biquad hp1, hp2, bl1, bl2;
    RateMatchedOnePole lp1, lp2;
};

// Reverb alone at the output: mode 11, no echo, wet only, mix 100 %.
TapeEchoEngine::Parameters reverbOnly()
{
    TapeEchoEngine::Parameters p;
    p.mode = 11.0f;
    p.echo = 0.0f;
    p.reverb = 5.0f;
    p.wetonly = 1.0f;
    p.mix = 100.0f;
    return p;
}
} // namespace

TEST (SpringReverb, LineLengthsAreCompensatedForTheChainDelayAtEachRate)
{
    struct Case { double fs; int lengths[3]; };
    for (const auto& c : { Case { 48000.0, { 1008, 1167, 1277 } }, Case { 96000.0, { 2019, 2336, 2557 } },
                           Case { 44100.0, { 926, 1072, 1173 } } })
    {
        TapeEchoEngine engine;
        prepareEngine (engine, reverbOnly(), c.fs, 1, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (engine.getReverb().getLineLength (i), c.lengths[i]) << c.fs << " line " << i;

        // An impulse reaches the output exactly one shortest line later
        std::vector<float> impulse ((size_t) c.lengths[0] + 64, 0.0f);
        impulse[0] = 1.0f;
        const auto out = render (engine, { impulse }, 1)[0];
        for (int i = 0; i < c.lengths[0]; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f) << c.fs << " sample " << i;
        EXPECT_NE (out[(size_t) c.lengths[0]], 0.0f) << c.fs;
    }
}

// On every vector path, sample by sample and in runs of lengths that split the lead lanes'
// stretches every way (one sample, shorter and longer than a run, across the lines' ends).
TEST (SpringReverb, SideBySideChainsMatchThePlainReferenceBitForBit)
{
    for (const VectorPath path : VectorPaths::all)
    {
        if (! VectorPaths::isSupported (path))
            continue;
        // 8 kHz: lines short enough that the lead runs fewer samples ahead than a whole run
        for (const double fs : { 48000.0, 96000.0, 44100.0, 8000.0 })
        {
            const bool rateMatching = RateMatch::isActive (fs);
            const ReverbTuning tuning;
            SpringReverb reverb;
            reverb.prepare (fs, rateMatching, tuning, path);
            ReferenceReverb reference (fs, rateMatching, tuning, reverb);

            auto input = noise (20000, 0.8, 7);
            input[100] = 9000.0f; // a loud hit drives every state far from zero
            const int runs[] = { 1, 7, 300, 128, 1, 64, 129, 33 };
            std::vector<double> in, out;
            for (size_t i = 0, r = 0; i < input.size(); ++r)
            {
                const size_t n = std::min ((size_t) runs[r % std::size (runs)], input.size() - i);
                in.assign (input.begin() + (long) i, input.begin() + (long) (i + n));
                out.assign (n, 0.0);
                if (n == 1)
                    out[0] = reverb.processSample (in[0]);
                else
                    reverb.processRun (in.data(), out.data(), (int) n);
                for (size_t k = 0; k < n; ++k, ++i)
                {
                    const double expected = reference.process (input[i]);
                    ASSERT_EQ (out[k], expected) << VectorPaths::nameOf (path) << " " << fs << " sample " << i;
                }
            }
        }
    }
}

TEST (SpringReverb, TailDecaysSixtyDecibelsInTheDecayTime)
{
    // A 300 Hz tone excites modes that the damping barely touches, so the tail's slope is the
    // loop gain of the chain gains alone: -60 dB per T60 for every spring.
    const double fs = 48000.0;
    TapeEchoEngine engine;
    prepareEngine (engine, reverbOnly(), fs, 1, 1);
    auto input = sine ((int) (3.5 * fs), 300.0, 0.5, fs);
    std::fill (input.begin() + (int) fs, input.end(), 0.0f);
    const auto out = render (engine, { input }, 1)[0];

    // Least-squares slope of the level in 50 ms windows from 0.2 s to 2.2 s after the tone
    const int window = (int) (0.05 * fs);
    double st = 0, sl = 0, stt = 0, stl = 0;
    int count = 0;
    for (int start = (int) (1.2 * fs); start + window <= (int) (3.2 * fs); start += window, ++count)
    {
        const double t = (start + window / 2) / fs;
        const double level = 20.0 * std::log10 (rms (out, start, start + window));
        st += t; sl += level; stt += t * t; stl += t * level;
    }
    const double slope = (count * stl - st * sl) / (count * stt - st * st);
    EXPECT_NEAR (slope, -60.0 / engine.getTuning().reverb.decayTime, 1.0);
}

TEST (SpringReverb, SwitchedBackOnAfterItsRampItStartsFromSilence)
{
    // Burst in mode 11, reverb off (mode 0) for offTime in silence, back to mode 11.
    const double fs = 48000.0;
    const auto tailAfterReturn = [fs] (double offTime)
    {
        TapeEchoEngine engine;
        auto p = reverbOnly();
        prepareEngine (engine, p, fs, 1, 1);
        const int burst = (int) (0.3 * fs), back = burst + (int) (offTime * fs);
        auto input = noise (back + (int) (0.3 * fs), 0.5);
        std::fill (input.begin() + burst, input.end(), 0.0f);
        const auto out = render (engine, { input }, 1, [&] (int start)
        {
            p.mode = (start >= burst && start < back) ? 0.0f : 11.0f;
            engine.setParameters (p, true, 120.0);
        }, 64);
        return rms (out[0], back, back + (int) (0.3 * fs));
    };

    EXPECT_GT (tailAfterReturn (0.15), 1e-3);  // back within the fade-out: the tail goes on
    EXPECT_LT (tailAfterReturn (0.4), 1e-15);  // back after the fade-out ended: cleared
}

TEST (SpringReverb, LongSilenceLeavesNoSubnormalState)
{
    // With flush-to-zero (as the processor runs every block) the tank decays after a loud input
    // to zero or to the floor the input offset leaves, never lingering among subnormal numbers.
    const ScopedFlushToZero flush;
    SpringReverb reverb;
    reverb.prepare (48000.0, false, ReverbTuning {});
    for (const float x : noise (48000, 1.0))
        reverb.processSample (x);

    double last = 1.0;
    for (int i = 0; i < 90 * 48000; ++i)
        last = reverb.processSample (0.0);
    EXPECT_LT (std::abs (last), 1e-30);
    EXPECT_FALSE (reverb.hasSubnormalState());
}

#include "EchoRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
struct DelayCase
{
    const char* name;
    float rate;
    bool sync;
    float note;
    double delaysMs[3];
};

const DelayCase delayCases[] = {
    { "rate 0", 0.0f, false, 4.0f, { 175.91, 334.05, 483.58 } },
    { "rate 5", 5.0f, false, 4.0f, { 132.66, 251.93, 364.69 } },
    { "rate 10", 10.0f, false, 4.0f, { 68.74, 130.54, 188.97 } },
    { "sync 5/8 clamped", 5.0f, true, 0.0f, { 175.91, 334.05, 483.58 } },
    { "sync 1/4", 5.0f, true, 4.0f, { 125.0, 250.0, 333.333 } },
};
} // namespace

TEST (TapeTransport, NominalHeadDelaysForRateAndTempoSync)
{
    const TapeEchoEngine engine;
    for (const auto& c : delayCases)
    {
        const auto d = engine.computeHeadDelayTimes (c.rate / 10.0, c.note / 10.0, c.sync, 120.0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR (d[(size_t) k] * 1000.0, c.delaysMs[k], 0.006) << c.name << " head " << k + 1;
    }

    // The editor may pass anything: out-of-range positions clamp, a silly tempo reads as 120.
    const auto clamped = engine.computeHeadDelayTimes (-3.0, 7.0, true, 0.0);
    const auto reference = engine.computeHeadDelayTimes (0.0, 1.0, true, 120.0);
    EXPECT_EQ (clamped, reference);
    EXPECT_NEAR (reference[0], 0.17591 / 2.559, 1e-12); // 1/16 at 120 bpm is shorter than the fastest tape
}

// An impulse comes back from each head after its nominal delay once the speed has settled,
// also when tempo sync moves heads 2 and 3 away from their rest positions.
TEST (TapeTransport, ImpulseReturnsFromEachHeadAfterItsDelay)
{
    for (const auto& c : delayCases)
    {
        EchoRig rig;
        rig.params.mode = 10.0f;
        rig.params.rate = c.rate;
        rig.params.sync = c.sync ? 1.0f : 0.0f;
        rig.params.note = c.note;
        rig.prepare();
        rig.silence (6.0);

        const auto out = rig.impulse (0.6, 0.05f);
        for (int k = 0; k < 3; ++k)
        {
            const int expected = rig.samples (c.delaysMs[k] / 1000.0);
            const int peak = measure::peakIndex (out, expected - rig.samples (0.01), expected + rig.samples (0.01));
            EXPECT_NEAR ((peak - expected) / rig.fs * 1000.0, 0.0, 0.3) << c.name << " head " << k + 1;
            EXPECT_GT (std::abs (out[(size_t) peak]), 1e-3) << c.name << " head " << k + 1;
        }
    }
}

// The level of each head's echo follows the head gains and the compensation for the number of
// heads playing; heads that do not play are silent (but for the faint hum on the tape).
// At the reference speed the playback chain has unity gain at 1 kHz.
TEST (TapeTransport, EchoLevelFollowsHeadGainsAndHeadCount)
{
    const double headGainDb[3] = { 0.0, 1.1, -0.4 };
    const double compensationDb[4] = { 0.0, 0.0, -2.95, -4.7 };
    const double delays[3] = { 0.13266, 0.25193, 0.36469 };
    const double amplitude = 0.001, burst = 0.08;

    for (int mode : { 0, 1, 2, 3, 7, 9, 10, 11 })
    {
        EchoRig rig;
        rig.params.mode = (float) mode;
        rig.prepare();
        rig.silence (6.0);

        auto in = rig.sine (burst, 1000.0, amplitude);
        in.resize ((size_t) rig.samples (0.6));
        const auto out = rig.render (in);

        const int bits = ModeTable::headsOf (mode);
        const int count = ModeTable::countHeads (bits);
        for (int k = 0; k < 3; ++k)
        {
            const int from = rig.samples (delays[k] + 0.02), to = rig.samples (delays[k] + burst - 0.01);
            const double level = measure::rms (out, from, to);
            if ((bits >> k) & 1)
            {
                const double expectedDb = headGainDb[k] + compensationDb[count] - 7.87;
                EXPECT_NEAR (measure::dB (level / (amplitude / std::sqrt (2.0))), expectedDb, 0.1)
                    << "mode " << mode << " head " << k + 1;
            }
            else
            {
                EXPECT_LT (level, 2e-6) << "mode " << mode << " head " << k + 1;
            }
        }
    }
}

// The speed starts at 1.0 after prepare and glides to its target: the echoes of a steady tone
// come back sharp while the tape speeds up, then settle at the recorded pitch.
TEST (TapeTransport, EchoesGlideInPitchWhileTheSpeedRisesAfterPrepare)
{
    EchoRig rig;
    rig.params.rate = 10.0f;
    rig.prepare();
    const auto out = rig.render (rig.sine (10.0, 1000.0, 0.01));

    EXPECT_GT (measure::frequency (out, rig.samples (0.3), rig.samples (0.5), rig.fs), 1030.0);
    EXPECT_NEAR (measure::frequency (out, rig.samples (9.0), rig.samples (10.0), rig.fs), 1000.0, 0.2);
    EXPECT_NEAR (rig.engine.getTransport().getSpeed(), 2.559, 1e-4);
}

// Changing the speed bends the pitch of echoes that are already on the tape.
TEST (TapeTransport, SpeedChangeBendsEchoesAlreadyRecorded)
{
    EchoRig rig;
    rig.params.mode = 2.0f; // head 3, the longest delay
    rig.params.rate = 0.0f;
    rig.prepare();
    rig.render (rig.sine (1.0, 1000.0, 0.01));

    rig.params.rate = 10.0f;
    const auto out = rig.silence (0.5);
    // Recorded at speed 1.0 before the change, played while the tape speeds up.
    EXPECT_GT (measure::frequency (out, rig.samples (0.25), rig.samples (0.38), rig.fs), 1050.0);
}

// Mode 11 plays no head but still records; a head mode chosen afterwards plays the recording.
TEST (TapeTransport, ModeWithoutHeadsStillRecords)
{
    EchoRig rig, listening;
    rig.params.mode = 11.0f;
    listening.params.mode = 2.0f; // head 3: 483.58 ms at rate 0
    for (auto* r : { &rig, &listening })
    {
        r->params.rate = 0.0f;
        r->prepare();
    }
    const auto tone = rig.sine (1.0, 1000.0, 0.01);
    const auto during = rig.render (tone);
    listening.render (tone);
    EXPECT_EQ (measure::rms (during, 0, (int) during.size()), 0.0);

    rig.params.mode = 2.0f;
    const auto after = rig.silence (0.5);
    const auto reference = listening.silence (0.5);
    const int from = rig.samples (0.33), to = rig.samples (0.47); // after the 0.3 s head ramp
    EXPECT_GT (measure::rms (reference, from, to), 1e-3);
    EXPECT_NEAR (measure::dB (measure::rms (after, from, to) / measure::rms (reference, from, to)), 0.0, 0.01);
}

// Toggling the splice puts it at the record head; it reaches head 1 after D1 / v seconds and
// dips the level, deepest where the wide Gaussian dip sits on the raised-cosine dip.
TEST (TapeTransport, ToggledSplicePassesHead1AndDipsItsLevel)
{
    EchoRig rig;
    rig.params.rate = 0.0f; // speed 1.0, one tape unit per second
    rig.prepare();
    rig.render (rig.sine (5.0, 1000.0, 0.001)); // the first passage after prepare is long over

    rig.params.splice = 1.0f;
    const auto out = rig.render (rig.sine (2.0, 1000.0, 0.001));

    // Envelope in blocks of one period.
    const int period = rig.samples (0.001);
    std::vector<double> envelope;
    for (int i = 0; i + period <= (int) out.size(); i += period)
        envelope.push_back (std::abs (out[(size_t) measure::peakIndex (out, i, i + period)]));

    const double reference = envelope[50]; // 50 ms after the toggle, before the splice arrives
    size_t deepest = 0;
    for (size_t i = 0; i < envelope.size(); ++i)
        if (envelope[i] < envelope[deepest])
            deepest = i;

    EXPECT_NEAR ((double) deepest * 0.001, 0.17591 + 0.553, 0.005);
    EXPECT_NEAR (measure::dB (envelope[deepest] / reference), -4.77, 0.15);
    // Before the splice reaches head 1 the level is untouched.
    for (size_t i = 30; i < 170; ++i)
        ASSERT_NEAR (envelope[i] / reference, 1.0, 0.002) << i;

    // One loop of 23.65 tape units later the splice comes round again.
    rig.render (rig.sine (21.0, 1000.0, 0.001));
    const auto again = rig.render (rig.sine (2.0, 1000.0, 0.001));
    const double start = 2.0 + 21.0;
    size_t lowest = 0;
    for (int i = 0; i + period <= (int) again.size(); i += period)
        if (std::abs (again[(size_t) measure::peakIndex (again, i, i + period)])
            < std::abs (again[(size_t) measure::peakIndex (again, (int) lowest * period, (int) lowest * period + period)]))
            lowest = (size_t) (i / period);
    EXPECT_NEAR (start + (double) lowest * 0.001, 23.65 + 0.17591 + 0.553, 0.005);
}

// Wow and flutter move the tape unevenly, so the echo of a steady tone wavers in pitch: about
// +-0.7 % at speed 1.0 from the 1.5 Hz wow between recording and playback, scaled by "wowdepth".
TEST (TapeTransport, WowMakesTheEchoWaverInPitchByItsDepth)
{
    const auto pitchSpread = [] (float wowDepth)
    {
        EchoRig rig;
        rig.params.rate = 0.0f;
        rig.params.wowdepth = wowDepth;
        rig.prepare();
        const auto out = rig.render (rig.sine (8.0, 1000.0, 0.01));
        double lowest = 1e9, highest = 0.0;
        for (int window = 0; window < 100; ++window) // 6..8 s: after the splice has passed and its bump settled
        {
            const double t = 6.0 + 0.02 * window;
            const double f = measure::frequency (out, rig.samples (t), rig.samples (t + 0.02), rig.fs);
            lowest = std::min (lowest, f);
            highest = std::max (highest, f);
        }
        return highest - lowest;
    };

    const double normal = pitchSpread (100.0);
    EXPECT_GT (normal, 11.0);
    EXPECT_LT (normal, 18.0);
    EXPECT_NEAR (pitchSpread (200.0) / normal, 2.0, 0.15);
    EXPECT_LT (pitchSpread (0.0), 0.05);
}

// As the splice passes head 1 (phase 1.16) it jolts the tape path: the echo falls flat while the
// path lengthens during the travel time, then comes back slightly sharp as it recovers with
// the 0.45 s time constant.
TEST (TapeTransport, SpliceBumpBendsThePitchOfTheEcho)
{
    EchoRig rig;
    rig.params.rate = 0.0f; // speed 1.0
    rig.prepare();
    rig.render (rig.sine (5.0, 1000.0, 0.01));
    rig.params.splice = 1.0f;
    const auto out = rig.render (rig.sine (6.0, 1000.0, 0.01));

    const double passage = 0.17591 + 1.16, travel = 0.17591;
    const auto pitch = [&] (double from, double to) { return measure::frequency (out, rig.samples (from), rig.samples (to), rig.fs); };
    const double slope = 7.1e-3 / 0.45; // rate of change of the offset at the passage

    // Just after the passage the offset grows at slope * exp (-D / T).
    EXPECT_NEAR (pitch (passage + 0.01, passage + 0.05), 1000.0 * (1.0 - slope * std::exp (-0.03 / 0.45)), 0.5);
    // After the travel time it shrinks at slope * (exp (tau / T) - 1) * exp (-D / T).
    const double from = passage + travel + 0.02, to = passage + travel + 0.12;
    EXPECT_NEAR (pitch (from, to), 1000.0 * (1.0 + slope * (std::exp (travel / 0.45) - 1.0) * std::exp (-(from + to - 2.0 * passage) / 2.0 / 0.45)), 0.3);
    // Long after, the pitch is back.
    EXPECT_NEAR (pitch (passage + 4.0, passage + 4.5), 1000.0, 0.05);
}

// Reset silences the tape but keeps it running: positions are not rewound.
TEST (TapeTransport, ResetClearsTheTapeButKeepsItsPosition)
{
    EchoRig rig;
    rig.prepare();
    rig.render (rig.sine (0.1, 1000.0, 0.1));
    const double position = rig.engine.getTransport().getTapePosition();

    rig.engine.reset();
    EXPECT_EQ (rig.engine.getTransport().getTapePosition(), position);
    const auto out = rig.silence (0.5);
    EXPECT_LT (measure::rms (out, 0, (int) out.size()), 1e-6); // only the hum recorded since

}

// Echo times are the same at every supported rate.
TEST (TapeTransport, EchoTimesMatchAcrossSampleRates)
{
    for (double fs : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        EchoRig rig (fs);
        rig.params.mode = 10.0f;
        rig.params.rate = 0.0f;
        rig.prepare();
        const auto out = rig.impulse (0.6, 0.05f);
        const double delays[3] = { 0.17591, 0.33405, 0.48358 };
        for (int k = 0; k < 3; ++k)
        {
            const int expected = rig.samples (delays[k]);
            const int peak = measure::peakIndex (out, expected - rig.samples (0.01), expected + rig.samples (0.01));
            EXPECT_NEAR ((peak - expected) / fs * 1000.0, 0.0, 0.25) << fs << " head " << k + 1;
        }
    }
}

// Drift, wow, hum and the splice bump run as recurrences reseeded from their closed forms; over
// ten minutes of audio, with the speed changing (so the wow step changes), they stay within
// 1e-9 of the closed forms.
TEST (TapeTransport, OscillatorsFollowTheirClosedFormsForTenMinutes)
{
    const TransportTuning t;
    const double fs = 48000.0, wowDepth = 1.7;
    const int age = 2;
    TapeTransport transport { t };
    transport.setHeadTargets (0.5, 4, false, 120.0);
    transport.prepare (fs, false);

    double humScale = 0.0;
    std::array<double, 7> humAmplitude {};
    for (size_t m = 0; m < 7; ++m)
        humScale += humAmplitude[m] = std::sqrt (2.0) * std::pow (10.0, (t.humLevelDb + t.humHarmonicDb[m]) / 20.0);

    double modulationError = 0.0, humError = 0.0, bumpError = 0.0;
    int bumpsSeen = 0;
    const long total = 10L * 60L * 48000L;
    for (long i = 0; i < total; ++i)
    {
        if (i % 960000 == 0) // a new speed every 20 s
            transport.setHeadTargets ((double) ((i / 960000) * 7 % 11) / 10.0, 4, false, 120.0);

        const double time = transport.getElapsedTime();
        transport.advance (age, wowDepth);
        transport.record (0.0, 1.0, 0.0);
        transport.readHeads (1.0, 1.0, 1.0);
        if (i % 7 != 0)
            continue;

        for (int k = 0; k < 3; ++k)
        {
            const double since = transport.getElapsedTime() - transport.getLastSplicePassage (k);
            double bump = 0.0;
            if (since >= 0.0 && since < 8.0 * 0.45)
            {
                const double travel = transport.getHeadDistance (k) / transport.getSpeed();
                const double g = since > travel ? std::exp (-(since - travel) / 0.45) : 1.0;
                bump = (g - std::exp (-since / 0.45)) * 7.1e-3;
                bumpsSeen += k == 0 && bump > 2e-3;
            }
            bumpError = std::max (bumpError, std::abs (bump - transport.getLastBump (k)));
        }

        double drift = 0.0;
        for (size_t j = 0; j < 6; ++j)
            drift += std::sin (2.0 * M_PI * t.driftFrequencies[j] * time + 1.7 * (double) j) * t.driftAmplitudes[j];
        drift *= t.driftScale[age];
        const double phase = transport.getWowPhase(), v = transport.getSpeed();
        const double wow = (std::sin (2.0 * phase + 0.9) * t.wowSecondHarmonicDepth[age] + std::sin (phase) * 0.0045)
                           * std::max (1.0 - (v - 1.0) * 0.3, 0.3);
        modulationError = std::max (modulationError, std::abs ((drift + wow) * wowDepth - transport.getLastModulation()));

        double hum = 0.0;
        for (size_t m = 0; m < 7; ++m)
            hum += humAmplitude[m] * std::sin ((double) (2 * m + 1) * transport.getHumPhase());
        humError = std::max (humError, std::abs (hum - transport.getLastHum()) / humScale);
    }
    EXPECT_LT (modulationError, 1e-9);
    EXPECT_LT (humError, 1e-9);
    EXPECT_LT (bumpError, 1e-9 * 7.1e-3);
    EXPECT_GT (bumpsSeen, 100);
    EXPECT_GT (transport.getElapsedTime(), 599.0);
}

// At rates far from the voicing rate the machine still runs: finite, bounded echoes, even with
// the loop running away and the tone controls at their ends.
TEST (TapeTransport, ExtremeRatesStayFiniteAndBounded)
{
    for (double fs : { 8000.0, 22050.0, 384000.0 })
    {
        EchoRig rig (fs);
        rig.params.rate = 0.0f;
        rig.params.feedback = 10.0f;
        rig.params.treble = 10.0f;
        rig.params.bass = 10.0f;
        rig.prepare();
        const auto out = rig.render (rig.sine (2.0, 440.0, 1.0));
        float largest = 0.0f;
        for (float v : out)
        {
            ASSERT_TRUE (std::isfinite (v)) << fs;
            largest = std::max (largest, std::abs (v));
        }
        EXPECT_LT (largest, 2.0f) << fs;
        EXPECT_GT (largest, 0.05f) << fs;
    }
}

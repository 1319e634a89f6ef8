#include "EchoRig.h"

#include <gtest/gtest.h>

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

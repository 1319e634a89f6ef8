#include "TapeTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// What a transport gives for each sample: the head sum and the hum it recorded (seen only
// when recorded on its own or last of a recordRun).
struct Step
{
    double headSum, hum;
    bool humSeen = true;
};

double noiseAt (std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return 0.5 * ((double) (seed >> 8) / 16777216.0 - 0.5);
}

// What a case sets up: the rate, the run length of the two-pass side, the head gains before
// and after the switch (at 4 s unless set), and whether the heads sit far back (tempo sync at
// 20 BPM, longer than the tape's longest lag at a high rate).
struct RunCase
{
    double fs;
    int runLength;
    const double* gainsBefore;
    const double* gainsAfter;
    bool longDelays = false;
    double switchTime = 4.0;
};

// The rate knob moves every 2 s and the splice is moved once, so the heads glide and bump;
// the head gains change at the switch.
bool isControlChange (int sample, const RunCase& setup)
{
    const double fs = setup.fs;
    return sample % (int) (2.0 * fs) == 0 || sample == (int) (3.1 * fs) || sample == (int) (setup.switchTime * fs);
}

void moveControls (TapeTransport& transport, int sample, const RunCase& setup)
{
    const double fs = setup.fs;
    const int twoSeconds = (int) (2.0 * fs);
    if (sample % twoSeconds == 0)
    {
        if (setup.longDelays)
            transport.setHeadTargets (0.5, (sample / twoSeconds) % 2, true, 20.0);
        else
            transport.setHeadTargets ((double) ((sample / twoSeconds) * 7 % 11) / 10.0, 4, false, 120.0);
    }
    if (sample == (int) (3.1 * fs))
        transport.moveSplice();
}

const double* gainsAt (int sample, const RunCase& setup)
{
    return sample < (int) (setup.switchTime * setup.fs) ? setup.gainsBefore : setup.gainsAfter;
}

TapeTransport makeTransport (const RunCase& setup)
{
    TapeTransport transport { TransportTuning {} };
    if (setup.longDelays)
        transport.setHeadTargets (0.5, 0, true, 20.0);
    else
        transport.setHeadTargets (1.0, 4, false, 120.0);
    transport.prepare (setup.fs, false);
    return transport;
}

// Sample by sample: advance, record, readHeads. The feedback is half the last head sum.
std::vector<Step> singleSteps (const RunCase& setup, int numSamples)
{
    TapeTransport transport = makeTransport (setup);
    std::vector<Step> steps;
    std::uint32_t seed = 99;
    double last = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        moveControls (transport, i, setup);
        const double* gains = gainsAt (i, setup);
        transport.advance (2, 1.3);
        transport.record (noiseAt (seed), 1.0, 0.5 * last);
        last = transport.readHeads (gains[0], gains[1], gains[2]);
        steps.push_back ({ last, transport.getLastHum() });
    }
    return steps;
}

// The same in runs: moveTape and readRunAhead through the run, then recordAudio for each
// sample, or in every other run recordRun for the samples read ahead; a sample whose heads
// need the run itself is read after its recording.
std::vector<Step> twoPassRuns (const RunCase& setup, int numSamples)
{
    TapeTransport transport = makeTransport (setup);
    std::vector<Step> steps;
    std::uint32_t seed = 99;
    double last = 0.0;
    int runs = 0;
    for (int start = 0; start < numSamples;)
    {
        moveControls (transport, start, setup);
        const double* gains = gainsAt (start, setup);
        // Controls change only at the start of a run, so a run ends before the next change.
        int length = std::min ({ setup.runLength, TapeTransport::maxRun, numSamples - start });
        for (int j = 1; j < length; ++j)
            if (isControlChange (start + j, setup))
            {
                length = j;
                break;
            }

        std::vector<double> speeds ((size_t) length), sums ((size_t) length);
        transport.moveTape (length, 2, 1.3, speeds.data());
        const int ready = transport.readRunAhead (length, gains[0], gains[1], gains[2], sums.data());
        int j = 0;
        if (++runs % 2 == 0 && ready > 0)
        {
            std::vector<double> inputs ((size_t) ready), writes ((size_t) ready);
            for (; j < ready; ++j)
            {
                inputs[(size_t) j] = noiseAt (seed);
                writes[(size_t) j] = 0.5 * last;
                last = sums[(size_t) j];
            }
            transport.recordRun (
                ready, [&inputs] (int k) { return inputs[(size_t) k]; }, 1.0, [&writes] (int k) { return writes[(size_t) k]; });
            for (int k = 0; k < ready; ++k)
                steps.push_back ({ sums[(size_t) k], transport.getLastHum(), k == ready - 1 });
        }
        for (; j < length; ++j)
        {
            transport.recordAudio (noiseAt (seed), 1.0, 0.5 * last);
            last = j < ready ? sums[(size_t) j] : transport.readLocatedHeads (j, gains[0], gains[1], gains[2]);
            transport.moveRecordHead();
            steps.push_back ({ last, transport.getLastHum() });
        }
        start += length;
    }
    return steps;
}
} // namespace

// Reading the heads ahead of recording, a run at a time, must give exactly what the single
// steps give: the same head sums and the same hum, at a normal rate and at one so low that
// the heads catch up with the run being recorded; heads that are silent through the splice's
// passage and then play, also while the splice's bump still moves them; and heads further back
// than the tape's longest lag.
TEST (TapeTransportRuns, TwoPassRunsMatchTheSingleStepsExactly)
{
    const double allHeads[3] = { 1.0, 0.8, 0.6 };
    const double lastTwoHeads[3] = { 0.0, 0.8, 0.6 };
    const double middleHead[3] = { 0.0, 0.8, 0.0 };
    const double firstHead[3] = { 1.0, 0.0, 0.0 };
    for (const auto& c : { RunCase { 48000.0, 64, allHeads, allHeads }, RunCase { 48000.0, 23, lastTwoHeads, lastTwoHeads },
                           RunCase { 600.0, 64, allHeads, allHeads }, RunCase { 600.0, 5, lastTwoHeads, lastTwoHeads },
                           RunCase { 48000.0, 64, middleHead, allHeads }, RunCase { 600.0, 64, firstHead, middleHead },
                           RunCase { 192000.0, 64, middleHead, lastTwoHeads, true },
                           RunCase { 48000.0, 64, middleHead, allHeads, false, 2.5 },
                           RunCase { 600.0, 5, firstHead, allHeads, false, 2.7 } })
    {
        const int n = (int) ((c.longDelays ? 5.0 : 7.0) * c.fs);
        const auto expected = singleSteps (c, n);
        const auto actual = twoPassRuns (c, n);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            ASSERT_EQ (actual[i].headSum, expected[i].headSum) << c.fs << " Hz, run " << c.runLength << ", sample " << i;
            if (actual[i].humSeen)
                ASSERT_EQ (actual[i].hum, expected[i].hum) << c.fs << " Hz, run " << c.runLength << ", sample " << i;
        }
    }
}

// The far search gives exactly the plain one: on a small ring of stamps that rise, hold and
// once fall, from every start, to every newest sample and for targets on, between and beyond
// the stamps (NaN too), so that the four-at-a-time test ends at each place within its four
// and meets the ring's end.
TEST (TapeSearch, FarSearchFindsWhatThePlainSearchFinds)
{
    constexpr std::int64_t mask = 15;
    // The ring, then what lies past its end: stamps no target reaches, which a read across the
    // end would take for the ring's first.
    const double never = std::numeric_limits<double>::quiet_NaN();
    const double ring[mask + 5] = { 0.0, 0.5, 1.0, 1.0, 1.5, 2.0, 2.5, 2.5, 2.5, 3.0, 3.5, 3.25, 4.0, 4.5, 5.0, 5.5,
                                    never, never, never, never };
    std::vector<double> targets { -1.0, std::numeric_limits<double>::quiet_NaN(), 100.0 };
    for (std::int64_t i = 0; i <= mask; ++i)
        for (double offset : { -0.1, 0.0, 0.1 })
            targets.push_back (ring[i] + offset);

    int cases = 0;
    for (std::int64_t start = 0; start < 40; ++start)
        for (std::int64_t newest = start; newest < start + 40; ++newest)
            for (double target : targets)
            {
                const std::int64_t plain = TapeSearch::on (ring, mask, start, target, newest);
                ASSERT_EQ (TapeSearch::farOn (ring, mask, start, target, newest), plain)
                    << "from " << start << " to " << newest << ", target " << target;
                cases += plain > start + 3 ? 1 : 0;
            }
    EXPECT_GT (cases, 1000); // many searches ran past a first four
}
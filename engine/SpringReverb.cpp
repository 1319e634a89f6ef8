#include "SpringReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 2.0 * FilterKit::pi;

bool isSubnormal (double v) noexcept { return std::fpclassify (v) == FP_SUBNORMAL; }
} // namespace

void SpringReverb::prepare (double fs, bool rateMatching, const ReverbTuning& t, VectorPath path)
{
    const VectorPath chainsPath = VectorPaths::isSupported (path) ? path : VectorPath::portable;
    runChains = SpringChains::kernelFor (chainsPath);

    // Second-order all-pass sections with poles at the dispersion frequency
    numSections = std::clamp (t.allpassSections, 0, maxSections);
    const double r = std::exp (-FilterKit::pi * t.allpassBandwidthHz / fs);
    const double theta = twoPi * std::min (t.allpassPoleHz, t.allpassPoleLimit * fs) / fs;
    allpassA1 = -2.0 * r * std::cos (theta);
    allpassA2 = r * r;

    // Group delay of one chain at the compensation frequency, from its two pole pairs
    const double w = twoPi * t.groupDelayHz / fs;
    const double r2 = r * r;
    const double chainGroupDelay = numSections * ((1.0 - r2) / (1.0 - 2.0 * r * std::cos (w - theta) + r2)
                                                  + (1.0 - r2) / (1.0 - 2.0 * r * std::cos (w + theta) + r2));

    for (int i = 0; i < numLines; ++i)
    {
        auto& line = lines[(size_t) i];
        const double seconds = t.lineTimes[(size_t) i];
        line.length = std::max (1, (int) std::lround (fs * seconds - chainGroupDelay));
        line.bufferA.assign ((size_t) line.length, 0.0f);
        line.bufferB.assign ((size_t) line.length, 0.0f);
        line.chainGain = std::pow (10.0, -3.0 * seconds / t.decayTime);
        line.inputGain = std::pow (10.0, t.inputGainsDb[(size_t) i] / 20.0);
        line.polarity = t.polarities[(size_t) i];
        RateMatch::designOnePole (line.damping, t.dampingHz, t.onePoleRatio, fs, rateMatching);
    }

    // Drive: two high-passes, two one-poles and a fourth-order band limit
    FilterDesign::rbjHighpass (driveHighpass1, t.driveHighpass1Hz, t.driveHighpass1Q, fs);
    FilterDesign::rbjHighpass (driveHighpass2, t.driveHighpass2Hz, t.driveHighpass2Q, fs);
    RateMatch::designOnePole (driveLowpass1, t.driveLowpass1Hz, t.onePoleRatio, fs, rateMatching);
    RateMatch::designOnePole (driveLowpass2, t.driveLowpass2Hz, t.onePoleRatio, fs, rateMatching);
    FilterDesign::matchedZLowpass (bandLimit1, t.bandLimitHz, t.bandLimitQ1, fs);
    FilterDesign::matchedZLowpass (bandLimit2, t.bandLimitHz, t.bandLimitQ2, fs);
    if (rateMatching)
    {
        RateMatch::refitTwoPole (bandLimit1, RateMatch::TwoPoleKind::matchedZ, t.bandLimitHz, t.bandLimitQ1, fs);
        RateMatch::refitTwoPole (bandLimit2, RateMatch::TwoPoleKind::matchedZ, t.bandLimitHz, t.bandLimitQ2, fs);
    }
    driveGain = std::pow (10.0, t.driveGainDb / 20.0);
    denormalOffset = t.denormalOffset;

    runLimit = maxRun;
    for (const auto& line : lines)
        runLimit = std::min (runLimit, line.length);

    // Lanes 6 and 7 run the springs' leads one after another while lanes 0..5 run the rest of
    // every chain, so leads of a (springs + 1)th of the sections balance the two. The lead reads
    // up to leadSamples plus a run ahead, which must stay within the shortest line; a lead much
    // shorter than a run would cost more in passes than it saves in steps.
    leadSections = numSections / (numLines + 1);
    leadSamples = std::min (maxLeadSamples, runLimit / 2);
    leadLanes = SpringChains::runsPaddingLanes (chainsPath) && leadSections >= 2 && leadSamples >= minLeadSamples;
    if (leadLanes)
        runLimit = leadSamples;

    clear();
}

void SpringReverb::clear() noexcept
{
    for (auto& line : lines)
    {
        std::fill (line.bufferA.begin(), line.bufferA.end(), 0.0f);
        std::fill (line.bufferB.begin(), line.bufferB.end(), 0.0f);
        line.index = 0;
        line.damping.clear();
    }
    state1.fill (0.0);
    state2.fill (0.0);
    rows.fill (0.0);
    leadPrimed = false;
    driveHighpass1.clear();
    driveHighpass2.clear();
    driveLowpass1.clear();
    driveLowpass2.clear();
    bandLimit1.clear();
    bandLimit2.clear();
}

double SpringReverb::processSample (double x) noexcept
{
    double out = 0.0;
    processRun (&x, &out, 1);
    return out;
}

// Per sample: the drive filters on the input; each spring's chain A takes what buffer A
// holds, chain B what buffer B holds (both written one line length earlier), through n
// all-pass sections (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2) in transposed direct form
// II; then A's output is summed into the output and written to buffer B, and B's output,
// damped, goes back into buffer A with the spring's polarity and the driven input.
void SpringReverb::processRun (const double* input, double* output, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += runLimit)
    {
        const int n = std::min (runLimit, numSamples - start);

        driveRun (input + start, n);

        if (leadLanes)
        {
            processLeadRun (n);
        }
        else
        {
            readChainInputs (n);
            runChains (rows.data(), n, state1.data(), state2.data(), numSections, allpassA1, allpassA2);
        }

        writeRun (n, output + start);
        if (leadLanes)
            finishLeadRun (n);
    }
}

// The drive filters over the run, their states in registers.
void SpringReverb::driveRun (const double* input, int n) noexcept
{
    Biquad highpass1 = driveHighpass1, highpass2 = driveHighpass2, band1 = bandLimit1, band2 = bandLimit2;
    RateMatchedOnePole lowpass1 = driveLowpass1, lowpass2 = driveLowpass2;
    const bool neutral1 = lowpass1.correction.isNeutral(), neutral2 = lowpass2.correction.isNeutral();
    for (int t = 0; t < n; ++t)
    {
        double u = input[t] + denormalOffset;
        u = highpass1.process (u);
        u = highpass2.process (u);
        u = lowpass1.process (u, neutral1);
        u = lowpass2.process (u, neutral2);
        u = band1.process (u);
        u = band2.process (u);
        drive[(size_t) t] = u * driveGain;
    }
    driveHighpass1 = highpass1;
    driveHighpass2 = highpass2;
    bandLimit1 = band1;
    bandLimit2 = band2;
    driveLowpass1 = lowpass1;
    driveLowpass2 = lowpass2;
}

// The chains' outputs of the run: each spring's A output is summed into the output and written
// to its buffer B, its B output damped into its buffer A with the driven input. The run goes in
// stretches in which no line wraps; the springs' gains and dampers stay in registers.
void SpringReverb::writeRun (int n, double* output) noexcept
{
    std::array<RateMatchedOnePole, numLines> damping;
    std::array<bool, numLines> neutral;
    for (int i = 0; i < numLines; ++i)
    {
        damping[(size_t) i] = lines[(size_t) i].damping;
        neutral[(size_t) i] = damping[(size_t) i].correction.isNeutral();
    }

    for (int done = 0; done < n;)
    {
        int stretch = n - done;
        for (const auto& line : lines)
            stretch = std::min (stretch, line.length - line.index);

        std::array<float*, numLines> toA, toB;
        for (int i = 0; i < numLines; ++i)
        {
            toA[(size_t) i] = lines[(size_t) i].bufferA.data() + lines[(size_t) i].index;
            toB[(size_t) i] = lines[(size_t) i].bufferB.data() + lines[(size_t) i].index;
        }
        for (int t = 0; t < stretch; ++t)
        {
            const double* row = rows.data() + (done + t) * stride;
            const double u = drive[(size_t) (done + t)];
            double out = 0.0;
            for (int i = 0; i < numLines; ++i)
            {
                const auto& line = lines[(size_t) i];
                const double a = row[2 * i] * line.chainGain;
                const double b = row[2 * i + 1] * line.chainGain;
                const double d = damping[(size_t) i].process (b, neutral[(size_t) i]);
                out += a;
                toA[(size_t) i][t] = (float) (d * line.polarity + u * line.inputGain);
                toB[(size_t) i][t] = (float) a;
            }
            output[done + t] = out;
        }

        for (auto& line : lines)
            if ((line.index += stretch) == line.length)
                line.index = 0;
        done += stretch;
    }

    for (int i = 0; i < numLines; ++i)
        lines[(size_t) i].damping = damping[(size_t) i];
}

// The chains' inputs for the whole run: no sample of the run reads what the run writes.
void SpringReverb::readChainInputs (int n) noexcept
{
    for (int i = 0; i < numLines; ++i)
    {
        const auto& line = lines[(size_t) i];
        int j = line.index;
        for (int t = 0; t < n; ++t)
        {
            double* row = rows.data() + t * stride;
            row[2 * i] = line.bufferA[(size_t) j];
            row[2 * i + 1] = line.bufferB[(size_t) j];
            if (++j == line.length)
                j = 0;
        }
    }
}

// One pass of the row: lanes 0..5 take the run's samples through the sections after the lead,
// starting from the lead's outputs, which the rows already hold; lanes 6 and 7 take the samples
// leadSamples on through the lead of one spring after another, between whose stretches of
// sections the rows' lanes 6 and 7 are handed over.
void SpringReverb::processLeadRun (int n) noexcept
{
    if (! leadPrimed)
        primeLead();

    const int h = leadSections;
    double* const rowData = rows.data();
    for (int spring = 0; spring < numLines; ++spring)
    {
        handOverLead (n, spring - 1, spring);
        const int first = spring * h * stride;
        runChains (rowData, n, state1.data() + first, state2.data() + first, h, allpassA1, allpassA2);
    }
    handOverLead (n, numLines - 1, -1);

    // The sections left over after the springs' leads' worth, with lanes 6 and 7 at rest on zeros.
    const int rest = numSections - (numLines + 1) * h;
    if (rest > 0)
    {
        const int first = numLines * h * stride;
        runChains (rowData, n, state1.data() + first, state2.data() + first, rest, allpassA1, allpassA2);
    }
}

// After the run's outputs are read: the rows of the lead's outputs not yet taken move to the front.
void SpringReverb::finishLeadRun (int n) noexcept
{
    std::copy (rows.begin() + n * stride, rows.begin() + (n + leadSamples) * stride, rows.begin());
}

// The lead of the spring done (or -1) leaves its two chains' outputs in the rows leadSamples on;
// the spring next (or -1, for zeros) has its two chains take their inputs leadSamples on.
void SpringReverb::handOverLead (int n, int done, int next) noexcept
{
    double* const rowData = rows.data();
    if (done >= 0)
    {
        double* const to = rowData + leadSamples * stride + 2 * done;
        for (int t = 0; t < n; ++t)
        {
            to[t * stride] = rowData[t * stride + 6];
            to[t * stride + 1] = rowData[t * stride + 7];
        }
    }
    if (next < 0)
    {
        for (int t = 0; t < n; ++t)
            rowData[t * stride + 6] = rowData[t * stride + 7] = 0.0;
        return;
    }
    const auto& line = lines[(size_t) next];
    const float* a = line.bufferA.data();
    const float* b = line.bufferB.data();
    int j = line.index + leadSamples;
    if (j >= line.length)
        j -= line.length;
    // In at most two stretches, before and after the line's end
    const int first = std::min (n, line.length - j);
    for (int t = 0; t < first; ++t)
    {
        rowData[t * stride + 6] = a[j + t];
        rowData[t * stride + 7] = b[j + t];
    }
    for (int t = first; t < n; ++t)
    {
        rowData[t * stride + 6] = a[t - first];
        rowData[t * stride + 7] = b[t - first];
    }
}

// After a clear every state is zero. The lead of the first leadSamples samples runs on its own,
// the six chains side by side as without lead lanes, from zero states of its own; then those
// states move to the lead's places in the lanes 6 and 7.
void SpringReverb::primeLead() noexcept
{
    const int h = leadSections;
    alignas (64) std::array<double, (maxSections / 4) * stride> lead1 {}, lead2 {};
    readChainInputs (leadSamples);
    runChains (rows.data(), leadSamples, lead1.data(), lead2.data(), h, allpassA1, allpassA2);
    for (int chain = 0; chain < numChains; ++chain)
        for (int k = 0; k < h; ++k)
        {
            const int place = ((chain / 2) * h + k) * stride + 6 + chain % 2;
            state1[(size_t) place] = lead1[(size_t) (k * stride + chain)];
            state2[(size_t) place] = lead2[(size_t) (k * stride + chain)];
        }
    leadPrimed = true;
}

bool SpringReverb::hasSubnormalState() const noexcept
{
    const auto anySubnormal = [] (const auto& values)
    {
        return std::any_of (values.begin(), values.end(), [] (auto v) { return std::fpclassify (v) == FP_SUBNORMAL; });
    };

    for (const auto& line : lines)
        if (anySubnormal (line.bufferA) || anySubnormal (line.bufferB)
            || isSubnormal (line.damping.pole.y) || isSubnormal (line.damping.correction.previous))
            return true;

    if (anySubnormal (state1) || anySubnormal (state2) || (leadLanes && anySubnormal (rows)))
        return true;

    for (const auto* b : { &driveHighpass1, &driveHighpass2, &bandLimit1, &bandLimit2 })
        if (isSubnormal (b->z1) || isSubnormal (b->z2))
            return true;

    for (const auto* p : { &driveLowpass1, &driveLowpass2 })
        if (isSubnormal (p->pole.y) || isSubnormal (p->correction.previous))
            return true;

    return false;
}

#include "OutputStage.h"

#include <algorithm>
#include <cmath>

namespace
{
// 20 / ln 10: decibels per neper
constexpr double dbPerNeper = 8.6858896380650365530225783783321;
} // namespace

void OutputStage::prepare (double fs, bool rateMatching, const OutputTuning& t) noexcept
{
    shelfCoefficient = 1.0 - std::exp (-2.0 * FilterKit::pi * t.dryShelfPoleHz / fs);
    shelfDepth = 1.0 - t.dryShelfZeroHz / t.dryShelfPoleHz;

    dryLowpass = RateMatch::designDryLowpass (t.dryLowpassHz, t.dryLowpassQ, fs, rateMatching);
    for (auto& ch : channels)
        ch.lowpass.setCoefficientsFrom (dryLowpass.lowpass);

    attackCoefficient = 1.0 - std::exp (-1.0 / (fs * t.duckAttack));
    thresholdDb = t.duckThresholdDb;
    dbPerDb = t.duckDbPerDb;
    maxDb = t.duckMaxDb;
    envelopeFloor = t.duckEnvelopeFloor;

    reset();
}

void OutputStage::reset() noexcept
{
    for (auto& ch : channels)
    {
        ch.shelf = 0.0;
        ch.lowpass.clear();
        ch.allpass = 0.0;
    }
    duckEnvelope = 0.0;
}

double OutputStage::updateDucker (double level, double amount, double releaseCoefficient) noexcept
{
    if (! (amount > 0.0))
    {
        duckEnvelope = 0.0;
        return 1.0;
    }

    duckEnvelope += (level - duckEnvelope) * (level > duckEnvelope ? attackCoefficient : releaseCoefficient);

    // dB above the threshold and the gain 10^(-dB / 20), through the natural log and exp
    const double overDb = dbPerNeper * std::log (duckEnvelope + envelopeFloor) - thresholdDb;
    if (overDb > 0.0)
        return std::exp (-std::min (dbPerDb * overDb, maxDb) * amount / dbPerNeper);
    return 1.0;
}

double OutputStage::mixChannel (int channel, int numOutputs, double x, double echo, double reverb,
                                const MixControls& c) noexcept
{
    auto& state = channels[(size_t) channel];

    // Dry path: first-order low shelf, the low-pass (with its all-pass at some rates), calibration
    double d = x * c.inputGain;
    state.shelf += (d - state.shelf) * shelfCoefficient;
    d = d - state.shelf * shelfDepth;
    d = state.lowpass.process (d);
    if (dryLowpass.allpassOn)
    {
        const double a = dryLowpass.allpassCoefficient;
        const double y = a * d + state.allpass;
        state.allpass = d - a * y;
        d = y;
    }
    const double dry = d * c.dryCalibration * (1.0 - c.wetOnly);

    // Pans: twice the signal at a fully panned side, unity in the middle
    if (numOutputs > 1)
    {
        const double echoSide = channel == 0 ? 1.0 - c.echoPan : c.echoPan;
        const double reverbSide = channel == 0 ? 1.0 - c.reverbPan : c.reverbPan;
        echo = 2.0 * echo * echoSide;
        reverb = 2.0 * reverb * reverbSide;
    }

    // Mix law: at the middle both dry and wet are at full level
    const double m = c.mix;
    double out = (m == 0.5) ? echo + dry + reverb
                            : (echo + reverb) * std::min (2.0 * m, 1.0) + dry * std::min (2.0 * (1.0 - m), 1.0);

    // Crossfade to the untouched input while bypassed
    const double a = c.active;
    out = (a != 0.0) ? out * c.outputGain * a + (1.0 - a) * x : x;
    return out;
}

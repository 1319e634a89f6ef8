#include "OutputStage.h"

#include "FastMath.h"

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

    attackCoefficient = 1.0 - std::exp (-1.0 / (fs * t.duckAttack));
    thresholdDb = t.duckThresholdDb;
    dbPerDb = t.duckDbPerDb;
    maxDb = t.duckMaxDb;
    envelopeFloor = t.duckEnvelopeFloor;

    reset();
}

void OutputStage::reset() noexcept
{
    shelfState.fill (0.0);
    lowpassZ1.fill (0.0);
    lowpassZ2.fill (0.0);
    allpassState.fill (0.0);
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
    const double overDb = dbPerNeper * FastMath::log (duckEnvelope + envelopeFloor) - thresholdDb;
    if (overDb > 0.0)
        return FastMath::exp (-std::min (dbPerDb * overDb, maxDb) * amount / dbPerNeper);
    return 1.0;
}

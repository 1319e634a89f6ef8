/*
 * Prepares the output stage's dry shelf, dry low-pass and ducker, and computes the ducking gain.
 * prepare derives the coefficients and picks a gain kernel, then clears all state. Per sample or
 * per run, the level feeds an envelope with separate attack and release, and DuckGains turns that
 * envelope into a gain.
 */
#include "OutputStage.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

void OutputStage::prepare (double fs, bool rateMatching, const OutputTuning& t, VectorPath path) noexcept
{
    shelfCoefficient = 1.0 - std::exp (-2.0 * FilterKit::pi * t.dryShelfPoleHz / fs);
    shelfDepth = 1.0 - t.dryShelfZeroHz / t.dryShelfPoleHz;

    dryLowpass = RateMatch::designDryLowpass (t.dryLowpassHz, t.dryLowpassQ, fs, rateMatching);

    // duckAttack is a time constant in seconds: 0.01 s at 48000 gives 1 - exp (-1 / 480), about
    // 0.0021 per sample.
    attackCoefficient = 1.0 - std::exp (-1.0 / (fs * t.duckAttack));
    duckSettings.thresholdDb = t.duckThresholdDb;
    duckSettings.dbPerDb = t.duckDbPerDb;
    duckSettings.maxDb = t.duckMaxDb;
    duckSettings.envelopeFloor = t.duckEnvelopeFloor;
    // An unsupported path falls back to the best one.
    duckGains = DuckGains::kernelFor (VectorPaths::isSupported (path) ? path : VectorPaths::best());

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

inline double OutputStage::followLevel (double envelope, double level, double releaseCoefficient) const noexcept
{
    return envelope + (level - envelope) * (level > envelope ? attackCoefficient : releaseCoefficient);
}

double OutputStage::updateDucker (double level, double amount, double releaseCoefficient) noexcept
{
    // Written as a negation so that a NaN amount also switches ducking off. Clearing the envelope
    // makes a later start begin from 0.
    if (! (amount > 0.0))
    {
        duckEnvelope = 0.0;
        return 1.0;
    }

    duckEnvelope = followLevel (duckEnvelope, level, releaseCoefficient);
    DuckGains::Settings settings = duckSettings;
    settings.amount = amount;
    return DuckGains::gainOf (duckEnvelope, settings);
}

void OutputStage::updateDuckerRun (double* levelsToGains, int n, double amount, double releaseCoefficient) noexcept
{
    if (! (amount > 0.0))
    {
        duckEnvelope = 0.0;
        std::fill (levelsToGains, levelsToGains + n, 1.0);
        return;
    }

    // The envelope is a recursion; the gains of its samples are independent of one another.
    double envelope = duckEnvelope;
    // Works in place: each level is read before its envelope overwrites it.
    for (int i = 0; i < n; ++i)
        levelsToGains[i] = envelope = followLevel (envelope, levelsToGains[i], releaseCoefficient);
    duckEnvelope = envelope;
    DuckGains::Settings settings = duckSettings;
    settings.amount = amount;
    duckGains (levelsToGains, n, settings);
}

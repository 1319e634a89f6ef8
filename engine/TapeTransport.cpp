/*
 * Prepares the tape loop and turns control settings into targets, while the motion and audio of
 * each sample run in the inline steps. Rate or note settings become a target speed and three
 * target distances, which the smoothers then approach. Preparation derives the coefficients for
 * the sample rate and lays a back history on the ring so that the heads have valid stamps to
 * search at once. It works from the stored head inputs, so settings made before it still count.
 */
#include "TapeTransport.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 2.0 * FilterKit::pi;

// The coefficient c of y += c (target - y) that covers about 63 % of a step in the given time:
// 0.05 s at 48 kHz gives about 0.000417.
double smoothingCoefficient (double fs, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (fs * seconds));
}

int clampNoteIndex (int noteIndex) noexcept
{
    return std::clamp (noteIndex, 0, 10);
}

// Delay of head k in seconds under tempo sync, limited to what the tape can reach between
// its slowest and its fastest speed.
double syncedDelay (const TransportTuning& t, int noteIndex, size_t head, double tempo) noexcept
{
    const double distance = t.head1Distance * t.headDistanceRatios[head];
    const double beats = t.noteBeats[(size_t) clampNoteIndex (noteIndex)][head];
    // Index 4 at 120 BPM gives head 1 a quarter beat, 0.125 s, inside its reach of about 0.069 to
    // 0.176 s; at 60 BPM the 0.25 s is cut to 0.176 s. The limits take the table's ends as its
    // extremes, so its speeds must rise.
    const double delay = beats * 60.0 / tempo;
    return std::clamp (delay, distance / t.speedTable.back(), distance / t.speedTable.front());
}
} // namespace

std::array<double, 3> TapeTransport::headDelays (const TransportTuning& t, double ratePosition, int noteIndex,
                                                 bool sync, double tempo) noexcept
{
    // Written as a negated range test so that a NaN tempo also falls back to 120.
    if (! (tempo > 1.0 && tempo < 10000.0))
        tempo = 120.0;

    std::array<double, 3> delays {};
    const double speed = LevelTable::lookup (t.speedTable, ratePosition);
    for (size_t k = 0; k < 3; ++k)
        delays[k] = sync ? syncedDelay (t, noteIndex, k, tempo)
                         : t.head1Distance * t.headDistanceRatios[k] / speed;
    return delays;
}

std::array<double, 3> TapeTransport::headGainsFor (const TransportTuning& t, int headBits) noexcept
{
    int count = 0;
    for (int k = 0; k < 3; ++k)
        count += (headBits >> k) & 1;

    // Heads 1 and 2 together (bits 011) take -2.95 dB: head 1 ends at about 0.712 and head 2, with
    // its own +1.1 dB, at about 0.808.
    const double compensation = std::pow (10.0, t.headCountCompensationDb[(size_t) count] / 20.0);
    std::array<double, 3> gains {};
    for (size_t k = 0; k < 3; ++k)
        gains[k] = ((headBits >> k) & 1) ? std::pow (10.0, t.headGainDb[k] / 20.0) * compensation : 0.0;
    return gains;
}

void TapeTransport::setHeadTargets (double newRatePosition, int newNoteIndex, bool newSync, double newTempo) noexcept
{
    // The old targets are kept so that a call which changes nothing leaves settled smoothers
    // asleep; a real change must clear the flag or the new target would be ignored.
    const double previousTargetSpeed = targetSpeed;
    const std::array<double, 3> previousTargets { heads[0].targetDistance, heads[1].targetDistance, heads[2].targetDistance };

    ratePosition = newRatePosition;
    noteIndex = clampNoteIndex (newNoteIndex);
    sync = newSync;
    tempo = (newTempo > 1.0 && newTempo < 10000.0) ? newTempo : 120.0;

    if (! sync)
    {
        targetSpeed = LevelTable::lookup (tuning.speedTable, ratePosition);
        for (size_t k = 0; k < 3; ++k)
            heads[k].targetDistance = tuning.head1Distance * tuning.headDistanceRatios[k];
    }
    else
    {
        // Head 1 sets the speed; heads 2 and 3 move to where their delays fit the note.
        targetSpeed = tuning.head1Distance / syncedDelay (tuning, noteIndex, 0, tempo);
        // Index 4 at 120 BPM: the speed is 0.17591 / 0.125 = 1.407, so head 2 needs 0.25 s * 1.407
        // = 0.352 units instead of its fixed 0.334.
        for (size_t k = 0; k < 3; ++k)
            heads[k].targetDistance = syncedDelay (tuning, noteIndex, k, tempo) * targetSpeed;
    }
    targetSpeed = std::max (targetSpeed, tuning.minimumTargetSpeed);

    if (targetSpeed != previousTargetSpeed)
        speedSettled = false;
    for (size_t k = 0; k < 3; ++k)
        if (heads[k].targetDistance != previousTargets[k])
            distancesSettled = false;
}

void TapeTransport::prepare (double sampleRate, bool useRateMatching, VectorPath path)
{
    expRun = DuckGains::expKernelFor (VectorPaths::isSupported (path) ? path : VectorPaths::best());
    fs = sampleRate;
    samplePeriod = 1.0 / fs;
    rateMatching = useRateMatching;
    inverseLoopLength = 1.0 / tuning.loopLength;
    inverseBumpTimeConstant = 1.0 / tuning.bumpTimeConstant;
    bumpDuration = tuning.bumpLength * tuning.bumpTimeConstant;
    bumpDecayStep = std::exp (-samplePeriod * inverseBumpTimeConstant);
    wowStepPerSpeed = twoPi * tuning.wowFrequency / (tuning.wowReferenceSpeed * fs);

    samples.assign ((size_t) ringSize, 0.0f);
    positions.assign ((size_t) ringSize, 0.0);

    // Speed at rest; the snap flag of the frame makes the slew stages jump to the target.
    const double restSpeed = tuning.speedTable.front();
    slewStages = std::clamp (tuning.speedSlewStages, 1, maxSlewStages);
    speed = fastSpeed = slowSpeed = restSpeed;
    slew.fill (restSpeed);
    speedSettled = distancesSettled = false;

    // A tape that ran at rest speed until now.
    tapePosition = 0.0;
    elapsedTime = 0.0;
    writtenCount = ringSize;
    // Sample ringSize, the next to be written, falls at position 0, so the history ends one
    // sample's travel before it and the stamps rise throughout, as the head search requires.
    for (int i = 0; i < ringSize; ++i)
        positions[(size_t) i] = -(double) (ringSize - i) * restSpeed / fs;

    // Must come before the loop below, which starts each head at its target distance.
    setHeadTargets (ratePosition, noteIndex, sync, tempo);
    for (auto& h : heads)
    {
        h.distance = h.targetDistance;
        // The search only moves forward, so it starts slightly early: 0.17591 units at 48 kHz is
        // 8443.68 samples, which gives index 253699, one before the sample sought.
        h.readIndex = ringSize - 2 - (std::int64_t) (h.distance / speed * fs);
        // No passage has been seen yet: the first phase change is too large to count as one, and
        // the last passage lies far beyond the bump's duration.
        h.previousSplicePhase = 1.0e9;
        h.lastSplicePassage = -1.0e9;
        h.bumpCountdown = 0;
        h.bumpTravel = -1.0;
    }

    spliceOffset = tuning.initialSpliceOffset;
    wowPhase = 0.0;
    recording.humPhase = 0.0;

    headDistanceCoefficient = smoothingCoefficient (fs, tuning.headDistanceSmoothing);
    riseCoefficient = smoothingCoefficient (fs, tuning.speedRiseTime);
    fallCoefficient = smoothingCoefficient (fs, tuning.speedFallTime);
    fastCoefficient = smoothingCoefficient (fs, tuning.fastSpeedSmoothing);
    slowCoefficient = smoothingCoefficient (fs, tuning.slowSpeedSmoothing);

    recordHighpassCoefficient = 1.0 - std::exp (-twoPi * tuning.recordHighpass / fs);
    RateMatch::designOnePole (recording.lowpass, tuning.recordLowpass, tuning.recordLowpassRatio, fs, rateMatching);

    humOn = tuning.humLevelDb > LevelTable::mutedDb;
    humIncrement = twoPi * tuning.humFrequency / fs;
    for (size_t m = 0; m < humAmplitudes.size(); ++m)
    {
        const double dB = tuning.humLevelDb + tuning.humHarmonicDb[m];
        // The square root of 2 turns an RMS level into the peak of a sine.
        humAmplitudes[m] = dB <= LevelTable::silenceDb ? 0.0 : std::sqrt (2.0) * std::pow (10.0, dB / 20.0);
    }
    // sin (n x) = (-1)^((n - 1) / 2) T_n (sin x) for odd n, with the Chebyshev polynomials
    // T_(n + 1) = 2 s T_n - T_(n - 1); their coefficients are small integers, exact in doubles.
    {
        std::array<std::array<double, 15>, 15> chebyshev {};
        chebyshev[0][0] = 1.0;
        chebyshev[1][1] = 1.0;
        for (size_t n = 1; n + 1 < chebyshev.size(); ++n)
            for (size_t k = 0; k < chebyshev.size(); ++k)
                chebyshev[n + 1][k] = (k > 0 ? 2.0 * chebyshev[n][k - 1] : 0.0) - chebyshev[n - 1][k];

        humPolynomial.fill (0.0);
        for (size_t m = 0; m < humAmplitudes.size(); ++m)
        {
            // For the third harmonic (m = 1) T_3 = 4 s^3 - 3 s, and the minus sign gives sin 3x =
            // 3 s - 4 s^3.
            const double sign = (m % 2 == 0) ? 1.0 : -1.0;
            for (size_t j = 0; j < humPolynomial.size(); ++j)
                humPolynomial[j] += sign * humAmplitudes[m] * chebyshev[2 * m + 1][2 * j + 1];
        }
    }

    wowSecondCos = std::cos (tuning.wowSecondHarmonicPhase);
    wowSecondSin = std::sin (tuning.wowSecondHarmonicPhase);
    humStepCos = std::cos (humIncrement);
    humStepSin = std::sin (humIncrement);
    for (size_t j = 0; j < driftStepCos.size(); ++j)
    {
        driftStepCos[j] = std::cos (twoPi * tuning.driftFrequencies[j] / fs);
        driftStepSin[j] = std::sin (twoPi * tuning.driftFrequencies[j] / fs);
    }
    // The reseeds read the time and phases set to zero above, so they come last.
    reseedOscillators();
    reseedHum (recording);
}

void TapeTransport::reset() noexcept
{
    // The position stamps stay, so the heads' read places remain valid and simply find silence.
    std::fill (samples.begin(), samples.end(), 0.0f);
    recording.highpass = 0.0;
    recording.lowpass.clear();
}

void TapeTransport::snapSpeed() noexcept
{
    slew.fill (targetSpeed);
    // Wakes the speed steps, so that the fast and slow smoothers follow the jump.
    speedSettled = false;
}

void TapeTransport::reseedOscillators() noexcept
{
    for (size_t j = 0; j < driftCos.size(); ++j)
    {
        const double phase = twoPi * tuning.driftFrequencies[j] * elapsedTime + tuning.driftPhaseStep * (double) j;
        // The amplitude is part of the rotating pair, and a rotation preserves it.
        driftCos[j] = std::cos (phase) * tuning.driftAmplitudes[j];
        driftSin[j] = std::sin (phase) * tuning.driftAmplitudes[j];
    }
    wowCos = std::cos (wowPhase);
    wowSin = std::sin (wowPhase);
    reseedCountdown = reseedInterval;
}


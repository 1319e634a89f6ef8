#pragma once

// The tape transport's per-sample steps, inline for speed: advance, record and readHeads,
// the run steps (moveTape, readRunAhead, recordAudio, readLocatedHeads) and what they share:
// the head search, the splice phase and dip, the bump and the Catmull-Rom read. Included at
// the end of TapeTransport.h, which declares them.

#include "TapeTransport.h"

#include "EngineSse2.h"
#include "FastMath.h"
#include "FilterKit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace WowStep
{
// The sine and cosine of the wow's phase step from their series (the step is far below 0.1 rad).
inline double sine (double dPhase) noexcept
{
    const double d2 = dPhase * dPhase;
    return dPhase * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0) * (1.0 - d2 * (1.0 / 42.0))));
}
inline double cosine (double dPhase) noexcept
{
    const double d2 = dPhase * dPhase;
    return 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0) * (1.0 - d2 * (1.0 / 56.0))));
}
} // namespace WowStep

namespace SpeedSlew
{
// One slew stage's step towards input, at the rise or the fall rate. The rate is chosen by a
// branch rather than a select: the direction holds for long stretches, so the branch predicts
// well and the comparison stays off the stage's recursion, which a select would lengthen.
inline double step (double stage, double input, double rise, double fall) noexcept
{
    const double difference = input - stage;
    if (difference > 0.0)
    {
#if defined(__GNUC__)
        __asm__ volatile (""); // keeps the branch a branch
#endif
        return stage + difference * rise;
    }
    return stage + difference * fall;
}
// One step of the fast or the slow smoother after the stages.
inline double smooth (double value, double input, double coefficient) noexcept
{
    return value + (input - value) * coefficient;
}
// The speed: the two smoothers weighted.
inline double blend (double fast, double slow, double fastWeight) noexcept
{
    return fastWeight * fast + (1.0 - fastWeight) * slow;
}
} // namespace SpeedSlew

inline void TapeTransport::stepSmoothers() noexcept
{
    // A smoother whose step no longer changes it stays put until its target moves, so the
    // steps stop once none of them changes anything.
    if (! distancesSettled)
    {
        bool moved = false;
        for (auto& h : heads)
        {
            const double next = h.distance + (h.targetDistance - h.distance) * headDistanceCoefficient;
            moved = moved || next != h.distance;
            h.distance = next;
        }
        distancesSettled = ! moved;
    }

    // Speed: slew stages with separate rise and fall rates, then two smoothers.
    if (! speedSettled)
    {
        bool moved = false;
        double stageInput = targetSpeed;
        for (int s = 0; s < slewStages; ++s)
        {
            const double next = SpeedSlew::step (slew[(size_t) s], stageInput, riseCoefficient, fallCoefficient);
            moved = moved || next != slew[(size_t) s];
            slew[(size_t) s] = stageInput = next;
        }
        const double nextFast = SpeedSlew::smooth (fastSpeed, stageInput, fastCoefficient);
        const double nextSlow = SpeedSlew::smooth (slowSpeed, stageInput, slowCoefficient);
        moved = moved || nextFast != fastSpeed || nextSlow != slowSpeed;
        fastSpeed = nextFast;
        slowSpeed = nextSlow;
        speed = SpeedSlew::blend (fastSpeed, slowSpeed, tuning.fastSpeedWeight);
        speedSettled = ! moved;
    }
}

inline double TapeTransport::stepDrift (double scale) noexcept
{
    // Drift: sum of six slow sines at the elapsed time.
    // (The rotations carry the amplitudes.)
    const double drift = ((driftSin[0] + driftSin[1]) + (driftSin[2] + driftSin[3]) + (driftSin[4] + driftSin[5])) * scale;
    // The six rotations, in pairs of SSE2 lanes where available; the same arithmetic either way.
#if TAVILON_ENGINE_SSE2
    for (size_t j = 0; j < 6; j += 2)
    {
        const __m128d c = _mm_load_pd (driftCos.data() + j), s = _mm_load_pd (driftSin.data() + j);
        const __m128d stepC = _mm_load_pd (driftStepCos.data() + j), stepS = _mm_load_pd (driftStepSin.data() + j);
        _mm_store_pd (driftCos.data() + j, _mm_sub_pd (_mm_mul_pd (c, stepC), _mm_mul_pd (s, stepS)));
        _mm_store_pd (driftSin.data() + j, _mm_add_pd (_mm_mul_pd (s, stepC), _mm_mul_pd (c, stepS)));
    }
#else
    for (size_t j = 0; j < 6; ++j)
    {
        const double c = driftCos[j], s = driftSin[j];
        driftCos[j] = c * driftStepCos[j] - s * driftStepSin[j];
        driftSin[j] = s * driftStepCos[j] + c * driftStepSin[j];
    }
#endif
    return drift;
}

inline double TapeTransport::advance (int age, double wowDepthControl) noexcept
{
    constexpr double twoPi = 2.0 * FilterKit::pi;
    const int a = age < 0 ? 0 : (age > 2 ? 2 : age);

    stepSmoothers();
    const double v = speed;

    if (--reseedCountdown < 0)
        reseedOscillators();

    const double drift = stepDrift (tuning.driftScale[(size_t) a]);

    // Wow: the phase advances with the speed; the rotation follows it by a step whose sine
    // and cosine come from their series (the step is far below 0.1 rad).
    const double dPhase = wowStepPerSpeed * v;
    wowPhase += dPhase;
    if (wowPhase > twoPi)
        wowPhase -= twoPi;
    if (dPhase != wowStep)
    {
        wowStep = dPhase;
        wowStepSin = WowStep::sine (dPhase);
        wowStepCos = WowStep::cosine (dPhase);
    }
    {
        const double c = wowCos, s = wowSin;
        wowCos = c * wowStepCos - s * wowStepSin;
        wowSin = s * wowStepCos + c * wowStepSin;
    }
    const double sin2 = 2.0 * wowSin * wowCos;
    const double cos2 = wowCos * wowCos - wowSin * wowSin;
    const double secondHarmonic = sin2 * wowSecondCos + cos2 * wowSecondSin; // sin (2 phase + offset)
    const double reduction = std::max (1.0 - (v - tuning.wowReferenceSpeed) * tuning.wowReductionPerSpeed,
                                       tuning.wowMinimumFactor);
    const double wow = (secondHarmonic * tuning.wowSecondHarmonicDepth[(size_t) a] + wowSin * tuning.wowDepth) * reduction;

    double m = drift + wow;
    if (wowDepthControl != 1.0)
        m *= wowDepthControl;
    lastModulation = m;

    tapePosition += (1.0 + m) * v * samplePeriod;
    elapsedTime += samplePeriod;
    return v;
}

inline void TapeTransport::record (double input, double echoInput, double feedbackWrite) noexcept
{
    recordAudio (input, echoInput, feedbackWrite);
    positions[(size_t) (writtenCount & ringMask)] = tapePosition;
}

inline void TapeTransport::recordAudio (double input, double echoInput, double feedbackWrite) noexcept
{
    samples[(size_t) (writtenCount & ringMask)]
        = recordedSample (recording, recording.lowpass.correction.isNeutral(), input, echoInput, feedbackWrite);
}

template <class Inputs, class Writes>
inline void TapeTransport::recordRun (int count, Inputs&& input, double echoInput, Writes&& feedbackWrite) noexcept
{
    // On a local copy, which the stores to the tape cannot alias.
    RecordState r = recording;
    const bool lowpassNeutral = r.lowpass.correction.isNeutral();
    int j = 0;
#if TAVILON_ENGINE_SSE2
    // With the hum on, two samples at a time: the oscillator's two steps, then the hum of both
    // in SSE2 lanes (humOf's arithmetic in each lane), then each sample's filters and sum.
    if (humOn)
    {
        const double* const coefficients = humPolynomial.data();
        constexpr size_t numCoefficients = std::tuple_size<decltype (humPolynomial)>::value;
        const __m128d top = _mm_set1_pd (coefficients[numCoefficients - 1]);
        for (; j + 2 <= count; j += 2)
        {
            stepHum (r);
            const double firstSine = r.humSin;
            stepHum (r);
            const __m128d sines = _mm_set_pd (r.humSin, firstSine);
            const __m128d squares = _mm_mul_pd (sines, sines);
            __m128d p = top;
            for (size_t m = numCoefficients - 1; m-- > 0;)
                p = _mm_add_pd (_mm_mul_pd (p, squares), _mm_set1_pd (coefficients[m]));
            const __m128d hums = _mm_mul_pd (p, sines);
            const double firstHum = _mm_cvtsd_f64 (hums), secondHum = _mm_cvtsd_f64 (_mm_unpackhi_pd (hums, hums));

            const double x0 = input (j);
            const double lowpassed0 = recordFilters (r, lowpassNeutral, x0);
            samples[(size_t) ((writtenCount + j) & ringMask)] = (float) (feedbackWrite (j) + lowpassed0 * echoInput + firstHum);
            const double x1 = input (j + 1);
            const double lowpassed1 = recordFilters (r, lowpassNeutral, x1);
            samples[(size_t) ((writtenCount + j + 1) & ringMask)]
                = (float) (feedbackWrite (j + 1) + lowpassed1 * echoInput + secondHum);
            r.hum = secondHum;
        }
    }
#endif
    for (; j < count; ++j)
    {
        const double x = input (j);
        samples[(size_t) ((writtenCount + j) & ringMask)] = recordedSample (r, lowpassNeutral, x, echoInput, feedbackWrite (j));
    }
    recording = r;
    writtenCount += count;
}

inline void TapeTransport::stepHum (RecordState& r) const noexcept
{
    if (--r.humCountdown < 0)
        reseedHum (r);
    if (humOn)
    {
        constexpr double twoPi = 2.0 * FilterKit::pi;
        r.humPhase += humIncrement;
        if (r.humPhase > twoPi)
            r.humPhase -= twoPi;
        const double c = r.humCos, s = r.humSin;
        r.humCos = c * humStepCos - s * humStepSin;
        r.humSin = s * humStepCos + c * humStepSin;
    }
}

inline double TapeTransport::recordFilters (RecordState& r, bool lowpassNeutral, double input) const noexcept
{
    r.highpass += (input - r.highpass) * recordHighpassCoefficient;
    return r.lowpass.process (input - r.highpass, lowpassNeutral);
}

inline double TapeTransport::humOf (double humSin) const noexcept
{
    // The odd harmonics sin((2m + 1) x) are odd polynomials in sin x, so their weighted sum is
    // one polynomial in sin x (coefficients made in prepare).
    const double s2 = humSin * humSin;
    double p = humPolynomial[humPolynomial.size() - 1];
    for (size_t m = humPolynomial.size() - 1; m-- > 0;)
        p = p * s2 + humPolynomial[m];
    return p * humSin;
}

inline float TapeTransport::recordedSample (RecordState& r, bool lowpassNeutral, double input, double echoInput,
                                            double feedbackWrite) const noexcept
{
    stepHum (r);
    const double lowpassed = recordFilters (r, lowpassNeutral, input);
    const double hum = humOn ? humOf (r.humSin) : 0.0;
    r.hum = hum;
    return (float) (feedbackWrite + lowpassed * echoInput + hum);
}

inline double TapeTransport::spliceDipGain (double phase) const noexcept
{
    if (phase > tuning.spliceRegion)
        return 1.0;
    double dip;
    spliceDipGains (&phase, &dip, 1);
    return dip;
}

inline void TapeTransport::spliceDipGains (const double* phases, double* dips, int count) const noexcept
{
    // spliceDipGain of each phase, in passes: the Gaussians' exps of every phase within their
    // reach, taken in vector lanes, then each phase's sum in dB, then the gains' exps likewise.
    const double region = tuning.spliceRegion, reach = tuning.spliceGaussianReach;
    constexpr double halfPi = 0.5 * FilterKit::pi;
    constexpr double nepersPerDecibel = 0.11512925464970228; // ln (10) / 20
    alignas (16) std::array<double, 2 * maxRun> exps;
    std::array<int, maxRun> narrowAt, wideAt; // where each phase's Gaussians are in exps, or -1
    int numExps = 0;
    for (int j = 0; j < count; ++j)
    {
        narrowAt[(size_t) j] = wideAt[(size_t) j] = -1;
        const double phase = phases[j];
        if (phase > region)
            continue;
        const double n = (phase - tuning.spliceNarrowCentre) / tuning.spliceNarrowWidth;
        if (std::abs (n) < reach)
        {
            narrowAt[(size_t) j] = numExps;
            exps[(size_t) numExps++] = -0.5 * n * n;
        }
        const double g = (phase - tuning.spliceWideCentre) / tuning.spliceWideWidth;
        if (std::abs (g) < reach)
        {
            wideAt[(size_t) j] = numExps;
            exps[(size_t) numExps++] = -0.5 * g * g;
        }
    }
    expRun (exps.data(), numExps);

    alignas (16) std::array<double, maxRun> gains;
    std::array<int, maxRun> gainAt; // where each phase's gain is in gains, or -1 for 1
    int numGains = 0;
    for (int j = 0; j < count; ++j)
    {
        gainAt[(size_t) j] = -1;
        const double phase = phases[j];
        if (phase > region)
            continue;
        double dB = 0.0;
        const double u = (phase - tuning.spliceCosineCentre) / tuning.spliceCosineHalfWidth;
        if (std::abs (u) < 1.0)
        {
            const double c = FastMath::cos (halfPi * u);
            dB -= tuning.spliceCosineDipDb * c * c;
        }
        if (narrowAt[(size_t) j] >= 0)
            dB -= tuning.spliceNarrowDipDb * exps[(size_t) narrowAt[(size_t) j]];
        if (wideAt[(size_t) j] >= 0)
            dB -= tuning.spliceWideDipDb * exps[(size_t) wideAt[(size_t) j]];
        if (dB != 0.0)
        {
            gainAt[(size_t) j] = numGains;
            gains[(size_t) numGains++] = dB * nepersPerDecibel;
        }
    }
    expRun (gains.data(), numGains);

    for (int j = 0; j < count; ++j)
        dips[j] = gainAt[(size_t) j] < 0 ? 1.0 : gains[(size_t) gainAt[(size_t) j]];
}

inline double TapeTransport::splicePhase (Head& h, double d, double position) const noexcept
{
    return splicePhaseOf (h.wholeLoops, d, position, spliceOffset, inverseLoopLength, tuning.loopLength);
}

inline double TapeTransport::splicePhaseOf (double& lastWholeLoops, double d, double position, double offset,
                                            double inverseLoop, double loop) noexcept
{
    // Where the splice is relative to this head.
    const double travelled = position - d - offset;
    const double loops = travelled * inverseLoop;
    double wholeLoops = lastWholeLoops; // the floor of loops: the last one while it still holds
    if (! (wholeLoops <= loops && loops < wholeLoops + 1.0))
    {
        wholeLoops = (double) (std::int64_t) loops; // floor without a library call
        if (wholeLoops > loops)
            wholeLoops -= 1.0;
        lastWholeLoops = wholeLoops;
    }
    double phase = travelled - loop * wholeLoops;
    if (phase < 0.0)
        phase += loop;
    if (phase >= loop)
        phase -= loop;
    return phase;
}

inline std::int64_t TapeSearch::farOn (const double* stamps, std::int64_t mask, std::int64_t n, double target,
                                        std::int64_t newest) noexcept
{
#if TAVILON_ENGINE_SSE2
    // on's test on four stamps at once: the search stops before the first that fails it.
    const __m128d reach = _mm_set1_pd (target);
    while (n + 4 <= newest)
    {
        const std::int64_t next = (n + 1) & mask;
        if (next > mask - 3)
            break;
        const int reached = _mm_movemask_pd (_mm_cmpge_pd (reach, _mm_loadu_pd (stamps + next)))
                            | (_mm_movemask_pd (_mm_cmpge_pd (reach, _mm_loadu_pd (stamps + next + 2))) << 2);
        if (reached != 15)
            return n + (reached & 1 ? (reached & 2 ? (reached & 4 ? 3 : 2) : 1) : 0);
        n += 4;
    }
#endif
    return on (stamps, mask, n, target, newest);
}

inline double TapeTransport::fractionAt (std::int64_t n, double target) const noexcept
{
    const double p0 = positions[(size_t) (n & ringMask)];
    const double p1 = positions[(size_t) ((n + 1) & ringMask)];
    if (! (p1 > p0))
        return 0.0;
    const double f = (target - p0) / (p1 - p0);
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

inline void TapeTransport::stepBumpDecay (double& decay, int& countdown, double sincePassage) const noexcept
{
    if (--countdown < 0)
    {
        decay = FastMath::exp (-sincePassage * inverseBumpTimeConstant);
        countdown = reseedInterval;
    }
    else
    {
        decay *= bumpDecayStep;
    }
}

inline TapeTransport::HeadTap TapeTransport::locateHead (Head& h, double d, double position, double now, double v,
                                                         std::int64_t newest, bool plays) noexcept
{
    const double phase = splicePhase (h, d, position);

    const double trigger = tuning.bumpTriggerPhase;
    if (trigger > h.previousSplicePhase && phase >= trigger && phase - h.previousSplicePhase < tuning.bumpMaximumPhaseStep)
    {
        h.lastSplicePassage = now;
        h.bumpCountdown = 0;
    }
    h.previousSplicePhase = phase;

    // Bump: the splice jolts the tape path as it passes the head. With D the time since the
    // passage, tau the travel time d / v and T the time constant, the offset is
    // (g - exp (-D / T)) * size, where g = exp (-(D - tau) / T) = exp (-D / T) exp (tau / T)
    // once D > tau, else 1.
    double bump = 0.0;
    const double sincePassage = now - h.lastSplicePassage;
    if (sincePassage >= 0.0 && sincePassage < bumpDuration)
    {
        stepBumpDecay (h.bumpDecay, h.bumpCountdown, sincePassage);

        const double travel = d / v;
        double g = 1.0;
        if (sincePassage > travel)
        {
            if (travel != h.bumpTravel)
            {
                h.bumpTravel = travel;
                h.bumpGrowth = FastMath::exp (travel * inverseBumpTimeConstant);
            }
            g = h.bumpDecay * h.bumpGrowth;
        }
        bump = (g - h.bumpDecay) * tuning.bumpSize;
    }
    else
    {
        h.bumpCountdown = 0;
    }
    h.bump = bump;

    // Find the recorded sample at the head's tape position.
    const double target = position - d - bump * v;
    std::int64_t n = searchOn (h.readIndex, target, newest);
    if (newest - n > maximumReadLag)
        n = newest - maximumReadLag;
    h.readIndex = n;

    if (! plays)
        return { n, 0.0, 1.0 };

    return { n, fractionAt (n, target), spliceDipGain (phase) };
}

inline bool TapeTransport::locateIdleRun (Head& h, size_t head, int length, bool plays) noexcept
{
    // The bump acts for bumpDuration after a passage, and time only moves on: idle for the
    // whole run when idle at its start and no passage happens within it.
    if (! (runTimes[0] - h.lastSplicePassage >= bumpDuration))
        return false;

    // One pass: a passage found on the way leaves the head as it was (the places stored so far
    // are the run's own scratch, which the single steps then write again). The constants are
    // read once into locals: the stores to the rows could otherwise be the members' and make
    // the compiler read them again for every sample.
    const double* distances = runDistances[head].data();
    double wholeLoops = h.wholeLoops;
    const double offset = spliceOffset, inverseLoop = inverseLoopLength, loop = tuning.loopLength;
    const double trigger = tuning.bumpTriggerPhase, maximumStep = tuning.bumpMaximumPhaseStep;
    const std::int64_t written = writtenCount;
    double previous = h.previousSplicePhase;
    std::int64_t n = h.readIndex;
    alignas (16) std::array<double, maxRun> phases;
    for (int j = 0; j < length; ++j)
    {
        const auto slot = (size_t) j;
        const double phase = phases[slot] = splicePhaseOf (wholeLoops, distances[j], runPositions[slot], offset, inverseLoop, loop);
        if (trigger > previous && phase >= trigger && phase - previous < maximumStep)
            return false;
        previous = phase;

        // No passage and no bump: the head reads at position - d - 0 v, which is position - d.
        const double target = runPositions[slot] - distances[j] - 0.0 * runSpeeds[slot];
        const std::int64_t newest = written + j;
        n = searchOn (n, target, newest);
        if (newest - n > maximumReadLag)
            n = newest - maximumReadLag;
        storeTap (head, slot, { n, plays ? fractionAt (n, target) : 0.0, 1.0 });
    }
    // The dips afterwards, their exps taken together.
    if (plays)
        spliceDipGains (phases.data(), runDips[head].data(), length);

    h.readIndex = n;
    h.wholeLoops = wholeLoops;
    h.previousSplicePhase = previous;
    h.bumpCountdown = 0;
    h.bump = 0.0;
    return true;
}

inline bool TapeTransport::locateQuietRun (Head& h, size_t head, int length, bool plays) noexcept
{
    // With the distance held and the tape only moving on, the head's splice phase only grows
    // through the run, so its first and last samples bound every other. When both lie within
    // the head's whole loops as they stand after the first sample, no phase of the run needs
    // wrapping and none changes those loops; when the first lies past the bump's trigger and
    // the dip's region, no later sample can meet a passage or a dip. Then each phase is
    // needed only for the last one, which the head keeps.
    if (! runDistancesHeld || ! runMovesForward)
        return false;

    const double d = runDistances[head][0];
    const double offset = spliceOffset, inverseLoop = inverseLoopLength, loop = tuning.loopLength;
    const double trigger = tuning.bumpTriggerPhase;
    const auto last = (size_t) (length - 1);

    double wholeLoops = h.wholeLoops;
    const double first = splicePhaseOf (wholeLoops, d, runPositions[0], offset, inverseLoop, loop);
    const double travelledFirst = runPositions[0] - d - offset, travelledLast = runPositions[last] - d - offset;
    const double loopsLast = travelledLast * inverseLoop;
    const double rawFirst = travelledFirst - loop * wholeLoops, rawLast = travelledLast - loop * wholeLoops;
    if (! (wholeLoops <= loopsLast && loopsLast < wholeLoops + 1.0) || ! (rawFirst >= 0.0 && rawFirst < loop)
        || ! (rawLast >= 0.0 && rawLast < loop))
        return false;
    if (! (first > tuning.spliceRegion && first >= trigger))
        return false;
    const double previous = h.previousSplicePhase;
    if (trigger > previous && first >= trigger && first - previous < tuning.bumpMaximumPhaseStep)
        return false;

    const std::int64_t written = writtenCount;
    std::int64_t n = h.readIndex;
    const auto place = [&] (size_t slot, double target) noexcept
    {
        const std::int64_t newest = written + (std::int64_t) slot;
        n = searchOn (n, target, newest);
        if (newest - n > maximumReadLag)
            n = newest - maximumReadLag;
        storeTap (head, slot, { n, plays ? fractionAt (n, target) : 0.0, 1.0 });
    };

    if (runTimes[0] - h.lastSplicePassage >= bumpDuration)
    {
        // No bump: the head reads at position - d - 0 v, which is position - d.
        for (size_t slot = 0; slot <= last; ++slot)
            place (slot, runPositions[slot] - d - 0.0 * runSpeeds[slot]);
        h.bumpCountdown = 0;
        h.bump = 0.0;
    }
    else
    {
        // locateHead's bump, on local copies of the head's bump state, in passes: first which
        // samples the bump acts on and which of them need a new growth, then those growths'
        // exps in vector lanes, then the offsets and places.
        const double passage = h.lastSplicePassage, size = tuning.bumpSize, invT = inverseBumpTimeConstant;
        alignas (16) std::array<double, maxRun> travels, growths;
        std::array<int, maxRun> growthIndex; // -1: the bump does not act; -2: no new growth
        int numGrowths = 0;
        double travelled = h.bumpTravel;
        for (size_t slot = 0; slot <= last; ++slot)
        {
            const double sincePassage = runTimes[slot] - passage;
            growthIndex[slot] = -1;
            if (sincePassage >= 0.0 && sincePassage < bumpDuration)
            {
                const double travel = travels[slot] = d / runSpeeds[slot];
                growthIndex[slot] = -2;
                if (sincePassage > travel && travel != travelled)
                {
                    travelled = travel;
                    growths[(size_t) numGrowths] = travel * invT;
                    growthIndex[slot] = numGrowths++;
                }
            }
        }
        expRun (growths.data(), numGrowths);

        double decay = h.bumpDecay, growth = h.bumpGrowth, bump = 0.0;
        int countdown = h.bumpCountdown;
        for (size_t slot = 0; slot <= last; ++slot)
        {
            const double v = runSpeeds[slot];
            bump = 0.0;
            if (growthIndex[slot] != -1)
            {
                const double sincePassage = runTimes[slot] - passage;
                stepBumpDecay (decay, countdown, sincePassage);
                double g = 1.0;
                if (sincePassage > travels[slot])
                {
                    if (growthIndex[slot] >= 0)
                        growth = growths[(size_t) growthIndex[slot]];
                    g = decay * growth;
                }
                bump = (g - decay) * size;
            }
            else
            {
                countdown = 0;
            }
            place (slot, runPositions[slot] - d - bump * v);
        }
        h.bumpDecay = decay;
        h.bumpCountdown = countdown;
        h.bumpTravel = travelled;
        h.bumpGrowth = growth;
        h.bump = bump;
    }

    h.readIndex = n;
    h.wholeLoops = wholeLoops;
    h.previousSplicePhase = rawLast;
    return true;
}

inline bool TapeTransport::skipSilentRun (Head& h, size_t head, int length) noexcept
{
    // Nobody reads a silent head's places, only its state after the run: where its search
    // stands, its splice phase and its whole loops. With the distance holding still, the tape
    // only moves on, so the splice phase grows through the run unless it wraps round the loop,
    // and without the bump the search ends where one search for the last sample ends. Needed
    // besides: no splice passage within the run, and the head well short of the longest lag,
    // where the search is cut short and the run's own stamps overwrite the oldest ones.
    const double* distances = runDistances[head].data();
    const double d = distances[0];
    if (! runDistancesHeld)
        for (int j = 1; j < length; ++j)
            if (distances[j] != d)
                return false;

    const auto last = (size_t) (length - 1);
    const std::int64_t newest = writtenCount + length - 1;
    if (newest - h.readIndex >= maximumReadLag - maxRun)
        return false;

    Head probe = h;
    const double phase = splicePhase (probe, d, runPositions[last]);
    const double previous = h.previousSplicePhase;
    const double trigger = tuning.bumpTriggerPhase;
    if (! (phase >= previous) || (trigger > previous && phase >= trigger))
        return false;

    const double sinceAtStart = runTimes[0] - h.lastSplicePassage;
    if (! (sinceAtStart >= 0.0))
        return false;
    if (sinceAtStart >= bumpDuration)
    {
        const double target = runPositions[last] - d - 0.0 * runSpeeds[last];
        h.readIndex = searchFarOn (h.readIndex, target, newest);
        h.bumpCountdown = 0;
        h.bump = 0.0;
    }
    else
    {
        searchBumpedRun (h, d, length);
    }
    h.wholeLoops = probe.wholeLoops;
    h.previousSplicePhase = phase;
    return true;
}

inline void TapeTransport::searchBumpedRun (Head& h, double d, int length) noexcept
{
    // The bump moves each sample's target by an offset that takes an exp to know exactly. But
    // the search only asks, stamp by stamp, whether the target has reached the stamp, and
    // bounds on the target answer that nearly always: each step from the growth g to the
    // target (the offset (g e - e) size with the decay e, then position - d - offset v) rounds
    // monotonically, so growths bounding g give targets bounding the target. Only a stamp
    // between the bounds needs the exact target.
    const double passage = h.lastSplicePassage, size = tuning.bumpSize, invT = inverseBumpTimeConstant;
    alignas (16) std::array<double, maxRun> decays, travels;
    double decay = h.bumpDecay;
    int countdown = h.bumpCountdown;
    int acting = 0;
    double smallest = 1.0e300, largest = -1.0e300; // the growths' arguments where grown
    for (; acting < length; ++acting)
    {
        const auto slot = (size_t) acting;
        const double sincePassage = runTimes[slot] - passage;
        if (! (sincePassage < bumpDuration))
            break;
        stepBumpDecay (decay, countdown, sincePassage);
        decays[slot] = decay;
        const double travel = d / runSpeeds[slot];
        travels[slot] = sincePassage > travel ? travel : -1.0; // -1: not grown yet
        if (sincePassage > travel)
        {
            smallest = std::min (smallest, travel * invT);
            largest = std::max (largest, travel * invT);
        }
    }
    h.bumpDecay = decay;
    h.bumpCountdown = acting < length ? 0 : countdown;

    // FastMath::exp is within a few units in the last place of e^x, so these bound the growth
    // of every argument between the two by a wide margin.
    const double lowGrowth = smallest <= largest ? FastMath::exp (smallest) * (1.0 - 0x1p-40) : 1.0;
    const double highGrowth = smallest <= largest ? FastMath::exp (largest) * (1.0 + 0x1p-40) : 1.0;

    const auto exactBump = [&] (size_t slot) noexcept
    {
        if ((int) slot >= acting)
            return 0.0;
        const double g = travels[slot] < 0.0 ? 1.0 : decays[slot] * FastMath::exp (travels[slot] * invT);
        return (g - decays[slot]) * size;
    };

    const double* const stamps = positions.data();
    const std::int64_t written = writtenCount;
    std::int64_t n = h.readIndex;
    for (int j = 0; j < length; ++j)
    {
        const auto slot = (size_t) j;
        const double v = runSpeeds[slot], start = runPositions[slot] - d;
        double lowTarget, highTarget;
        if (j < acting && travels[slot] >= 0.0)
        {
            lowTarget = start - ((decays[slot] * highGrowth - decays[slot]) * size) * v;
            highTarget = start - ((decays[slot] * lowGrowth - decays[slot]) * size) * v;
        }
        else
        {
            lowTarget = highTarget = start - exactBump (slot) * v;
        }

        const std::int64_t newest = written + j;
        bool exactKnown = false;
        double target = 0.0;
        while (n + 1 <= newest)
        {
            const double stamp = stamps[(n + 1) & ringMask];
            if (! (stamp <= highTarget))
                break;
            if (! (stamp <= lowTarget))
            {
                if (! exactKnown)
                {
                    target = start - exactBump (slot) * v;
                    exactKnown = true;
                }
                if (! (target >= stamp))
                    break;
            }
            ++n;
        }
        if (newest - n > maximumReadLag)
            n = newest - maximumReadLag;
    }
    h.readIndex = n;

    // The last sample's offset, and the growth kept with its travel time.
    const auto last = (size_t) (length - 1);
    h.bump = exactBump (last);
    if (length - 1 < acting && travels[last] >= 0.0)
    {
        h.bumpTravel = travels[last];
        h.bumpGrowth = FastMath::exp (travels[last] * invT);
    }
}

inline double TapeTransport::interpolate (std::int64_t n, double f) const noexcept
{
    // Catmull-Rom between the two neighbours.
    const float* const tape = samples.data();
    const double ym1 = tape[(n - 1) & ringMask];
    const double y0 = tape[n & ringMask];
    const double y1 = tape[(n + 1) & ringMask];
    const double y2 = tape[(n + 2) & ringMask];
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

inline double TapeTransport::sumHeads (std::size_t slot, double gain1, double gain2, double gain3) const noexcept
{
    // A head at gain 0 adds a zero, which leaves the sum exactly as it is (the sum starts at
    // +0 and every read is finite), so it is not read at all, also when the mode plays no head.
    const double gains[3] = { gain1, gain2, gain3 };
    double sum = 0.0;
    for (size_t k = 0; k < 3; ++k)
        if (gains[k] != 0.0)
            sum += interpolate (runIndices[k][slot], runFractions[k][slot]) * gains[k] * runDips[k][slot];
    return sum;
}

inline void TapeTransport::sumHeadRun (int count, const double* gains, double* sums) const noexcept
{
    // For each sample, 0 plus each playing head's gained read in head order: the additions of
    // sumHeads.
    int j = 0;
#if TAVILON_ENGINE_SSE2
    // Two samples at a time in SSE2 lanes, with interpolate's arithmetic in each lane.
    const float* const tape = samples.data();
    const auto pair = [tape] (std::int64_t a, std::int64_t b) noexcept
    {
        return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (tape + (a & ringMask)), _mm_load_ss (tape + (b & ringMask))));
    };
    const __m128d half = _mm_set1_pd (0.5), twoAndHalf = _mm_set1_pd (2.5), two = _mm_set1_pd (2.0),
                  oneAndHalf = _mm_set1_pd (1.5);
    for (; j + 2 <= count; j += 2)
    {
        __m128d sum = _mm_setzero_pd();
        for (size_t k = 0; k < 3; ++k)
        {
            if (gains[k] == 0.0)
                continue;
            const std::int64_t a = runIndices[k][(size_t) j], b = runIndices[k][(size_t) j + 1];
            __m128d ym1, y0, y1, y2;
            const std::int64_t start = (a - 1) & ringMask;
            if (b == a + 1 && start <= ringSize - 5)
            {
                // The usual case, the second sample one on from the first: their taps are the
                // five samples from a - 1 on, read as two overlapping fours.
                const __m128 low = _mm_loadu_ps (tape + start), high = _mm_loadu_ps (tape + start + 1);
                ym1 = _mm_cvtps_pd (low);
                y0 = _mm_cvtps_pd (high);
                y1 = _mm_cvtps_pd (_mm_movehl_ps (low, low));
                y2 = _mm_cvtps_pd (_mm_movehl_ps (high, high));
            }
            else
            {
                ym1 = pair (a - 1, b - 1);
                y0 = pair (a, b);
                y1 = pair (a + 1, b + 1);
                y2 = pair (a + 2, b + 2);
            }
            const __m128d f = _mm_load_pd (runFractions[k].data() + j);
            const __m128d c1 = _mm_mul_pd (half, _mm_sub_pd (y1, ym1));
            const __m128d c2 = _mm_sub_pd (_mm_add_pd (_mm_sub_pd (ym1, _mm_mul_pd (twoAndHalf, y0)), _mm_mul_pd (two, y1)),
                                           _mm_mul_pd (half, y2));
            const __m128d c3 = _mm_add_pd (_mm_mul_pd (oneAndHalf, _mm_sub_pd (y0, y1)), _mm_mul_pd (half, _mm_sub_pd (y2, ym1)));
            const __m128d read = _mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (c3, f), c2), f), c1), f), y0);
            sum = _mm_add_pd (sum, _mm_mul_pd (_mm_mul_pd (read, _mm_set1_pd (gains[k])), _mm_load_pd (runDips[k].data() + j)));
        }
        _mm_storeu_pd (sums + j, sum);
    }
#endif
    for (; j < count; ++j)
        sums[j] = sumHeads ((size_t) j, gains[0], gains[1], gains[2]);
}

inline double TapeTransport::readHeads (double gain1, double gain2, double gain3) noexcept
{
    const double gains[3] = { gain1, gain2, gain3 };
    for (size_t k = 0; k < 3; ++k)
        storeTap (k, 0, locateHead (heads[k], heads[k].distance, tapePosition, elapsedTime, speed, writtenCount,
                                    gains[k] != 0.0));
    const double sum = sumHeads (0, gain1, gain2, gain3);
    ++writtenCount;
    return sum;
}

inline void TapeTransport::moveTape (int length, int age, double wowDepthControl, double* speeds) noexcept
{
    // Settled distances stay put until their targets move, which no step of a run does.
    runDistancesHeld = distancesSettled;
    for (int j = 0; j < length;)
    {
        // Between oscillator reseeds, in passes.
        if (reseedCountdown > 0)
        {
            const int stretch = std::min (length - j, reseedCountdown);
            moveStretch (j, stretch, age, wowDepthControl, speeds);
            j += stretch;
            continue;
        }

        const auto slot = (size_t) j;
        speeds[j] = runSpeeds[slot] = advance (age, wowDepthControl);
        runPositions[slot] = tapePosition;
        runTimes[slot] = elapsedTime;
        for (size_t k = 0; k < 3; ++k)
            runDistances[k][slot] = heads[k].distance;
        positions[(size_t) ((writtenCount + j) & ringMask)] = tapePosition;
        ++j;
    }

    // Whether no position falls below the one before (a NaN counts as a fall).
    const double* const place = runPositions.data();
    int j = 1;
    bool forward = true;
#if TAVILON_ENGINE_SSE2
    __m128d rises = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    for (; j + 2 <= length; j += 2)
        rises = _mm_and_pd (rises, _mm_cmpge_pd (_mm_loadu_pd (place + j), _mm_loadu_pd (place + j - 1)));
    forward = _mm_movemask_pd (rises) == 3;
#endif
    for (; j < length; ++j)
        forward = forward & (place[j] >= place[j - 1]);
    runMovesForward = forward;
}

inline void TapeTransport::moveStretch (int first, int count, int age, double wowDepthControl, double* speeds) noexcept
{
    // advance's steps for count samples, in passes: the smoothers sample by sample; the wow
    // step of each sample's speed, which depends on nothing else; the oscillators sample by
    // sample; the modulation and the tape's travel of each sample; and last the tape position,
    // sample by sample. Each value comes out of the same arithmetic as in advance.
    constexpr double twoPi = 2.0 * FilterKit::pi;
    const int a = age < 0 ? 0 : (age > 2 ? 2 : age);
    const int end = first + count;

    const bool smoothersMove = ! speedSettled || ! distancesSettled;
    if (smoothersMove && distancesSettled && slewStages == 2)
    {
        // The speed alone moves, through the usual two slew stages: stepSmoothers' steps on
        // locals, which keep the recursions in registers.
        double stage0 = slew[0], stage1 = slew[1], fast = fastSpeed, slow = slowSpeed, v = speed;
        const double target = targetSpeed, rise = riseCoefficient, fall = fallCoefficient;
        const double fastC = fastCoefficient, slowC = slowCoefficient, w = tuning.fastSpeedWeight;
        const double d0 = heads[0].distance, d1 = heads[1].distance, d2 = heads[2].distance;
        // A step that changes nothing is a fixed point (the target holds through the stretch),
        // so the steps run on unconditionally and only the last one's change tells whether
        // they have settled.
        bool moved = false;
        for (int j = first; j < end; ++j)
        {
            const double next0 = SpeedSlew::step (stage0, target, rise, fall);
            const double next1 = SpeedSlew::step (stage1, next0, rise, fall);
            const double nextFast = SpeedSlew::smooth (fast, next1, fastC);
            const double nextSlow = SpeedSlew::smooth (slow, next1, slowC);
            moved = next0 != stage0 || next1 != stage1 || nextFast != fast || nextSlow != slow;
            stage0 = next0;
            stage1 = next1;
            fast = nextFast;
            slow = nextSlow;
            v = SpeedSlew::blend (fast, slow, w);
            const auto slot = (size_t) j;
            speeds[j] = runSpeeds[slot] = v;
            runDistances[0][slot] = d0;
            runDistances[1][slot] = d1;
            runDistances[2][slot] = d2;
        }
        const bool settled = ! moved;
        slew[0] = stage0;
        slew[1] = stage1;
        fastSpeed = fast;
        slowSpeed = slow;
        speed = v;
        speedSettled = settled;
    }
    else
    {
        for (int j = first; j < end; ++j)
        {
            if (smoothersMove)
                stepSmoothers();
            const auto slot = (size_t) j;
            speeds[j] = runSpeeds[slot] = speed;
            for (size_t k = 0; k < 3; ++k)
                runDistances[k][slot] = heads[k].distance;
        }
    }
    const double* const v = runSpeeds.data();

    // The wow step follows the speed; the series give the same values whether or not the step
    // moved since the last sample.
    alignas (16) std::array<double, maxRun> stepCos, stepSin, dPhases;
    if (smoothersMove)
    {
        const double perSpeed = wowStepPerSpeed;
        for (int j = first; j < end; ++j)
        {
            const double dPhase = perSpeed * v[j];
            dPhases[(size_t) j] = dPhase;
            stepSin[(size_t) j] = WowStep::sine (dPhase);
            stepCos[(size_t) j] = WowStep::cosine (dPhase);
        }
        // The step of the last sample, worked out again rather than read back, for the next
        // sample's comparison.
        wowStep = perSpeed * v[end - 1];
        wowStepSin = WowStep::sine (wowStep);
        wowStepCos = WowStep::cosine (wowStep);
    }
    else
    {
        const double dPhase = wowStepPerSpeed * speed;
        if (dPhase != wowStep)
        {
            wowStep = dPhase;
            wowStepSin = WowStep::sine (dPhase);
            wowStepCos = WowStep::cosine (dPhase);
        }
        for (int j = first; j < end; ++j)
        {
            dPhases[(size_t) j] = dPhase;
            stepSin[(size_t) j] = wowStepSin;
            stepCos[(size_t) j] = wowStepCos;
        }
    }

    // The oscillators: the drift's sum before each step, the wow phase and rotation after it.
    alignas (16) std::array<double, maxRun> drifts, wowSines, wowCosines;
    const double driftScale = tuning.driftScale[(size_t) a];
    for (int j = first; j < end; ++j)
    {
        const auto slot = (size_t) j;
        drifts[slot] = stepDrift (driftScale);
        wowPhase += dPhases[slot];
        if (wowPhase > twoPi)
            wowPhase -= twoPi;
        const double c = wowCos, s = wowSin;
        wowCos = c * stepCos[slot] - s * stepSin[slot];
        wowSin = s * stepCos[slot] + c * stepSin[slot];
        wowSines[slot] = wowSin;
        wowCosines[slot] = wowCos;
    }

    // The modulation and the tape's travel, sample by sample independent.
    alignas (16) std::array<double, maxRun> travel;
    {
        const double secondCos = wowSecondCos, secondSin = wowSecondSin;
        const double secondDepth = tuning.wowSecondHarmonicDepth[(size_t) a], firstDepth = tuning.wowDepth;
        const double referenceSpeed = tuning.wowReferenceSpeed, perSpeed = tuning.wowReductionPerSpeed,
                     minimumFactor = tuning.wowMinimumFactor;
        const double period = samplePeriod;
        const bool scaled = wowDepthControl != 1.0;
        double m = lastModulation;
        for (int j = first; j < end; ++j)
        {
            const auto slot = (size_t) j;
            const double ws = wowSines[slot], wc = wowCosines[slot];
            const double sin2 = 2.0 * ws * wc;
            const double cos2 = wc * wc - ws * ws;
            const double secondHarmonic = sin2 * secondCos + cos2 * secondSin;
            const double reduction = std::max (1.0 - (v[j] - referenceSpeed) * perSpeed, minimumFactor);
            const double wow = (secondHarmonic * secondDepth + ws * firstDepth) * reduction;
            m = drifts[slot] + wow;
            if (scaled)
                m *= wowDepthControl;
            travel[slot] = (1.0 + m) * v[j] * period;
        }
        lastModulation = m;
    }

    // The tape position, stamped for each sample.
    double position = tapePosition, time = elapsedTime;
    const double period = samplePeriod;
    double* const stamps = positions.data();
    for (int j = first; j < end; ++j)
    {
        const auto slot = (size_t) j;
        position += travel[slot];
        time += period;
        runPositions[slot] = position;
        runTimes[slot] = time;
        stamps[(size_t) ((writtenCount + j) & ringMask)] = position;
    }
    tapePosition = position;
    elapsedTime = time;
    reseedCountdown -= count;
}

inline int TapeTransport::readRunAhead (int length, double gain1, double gain2, double gain3, double* headSums) noexcept
{
    // Head by head: each head's state carries from one sample to the next, and no head reads
    // another's.
    const bool plays[3] = { gain1 != 0.0, gain2 != 0.0, gain3 != 0.0 };
    for (size_t k = 0; k < 3; ++k)
    {
        Head& h = heads[k];
        if (! plays[k] && skipSilentRun (h, k, length))
            continue;
        if (locateQuietRun (h, k, length, plays[k]) || locateIdleRun (h, k, length, plays[k]))
            continue;
        for (int j = 0; j < length; ++j)
        {
            const auto slot = (size_t) j;
            storeTap (k, slot, locateHead (h, runDistances[k][slot], runPositions[slot], runTimes[slot], runSpeeds[slot],
                                           writtenCount + j, plays[k]));
        }
    }

    // Catmull-Rom reads up to two samples past a head's index: the run starts at writtenCount.
    // A head's index never moves back within a run, so when every playing head's last one is
    // short of the run, all of them are.
    const std::int64_t firstOfRun = writtenCount - 2;
    const auto last = (size_t) (length - 1);
    const bool allReady = ! ((plays[0] && runIndices[0][last] >= firstOfRun) || (plays[1] && runIndices[1][last] >= firstOfRun)
                             || (plays[2] && runIndices[2][last] >= firstOfRun));
    int ready = allReady ? length : 0;
    for (; ready < length; ++ready)
    {
        const auto slot = (size_t) ready;
        if ((plays[0] && runIndices[0][slot] >= firstOfRun) || (plays[1] && runIndices[1][slot] >= firstOfRun)
            || (plays[2] && runIndices[2][slot] >= firstOfRun))
            break;
    }

    const double gains[3] = { gain1, gain2, gain3 };
    sumHeadRun (ready, gains, headSums);
    return ready;
}

inline double TapeTransport::readLocatedHeads (int slot, double gain1, double gain2, double gain3) const noexcept
{
    return sumHeads ((size_t) slot, gain1, gain2, gain3);
}

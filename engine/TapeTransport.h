#pragma once

#include "FastMath.h"
#include "FilterKit.h"
#include "LevelTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// SSE2 lanes where every x86-64 has them; define TAVILON_TRANSPORT_SSE2=0 for the portable loop.
#ifndef TAVILON_TRANSPORT_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define TAVILON_TRANSPORT_SSE2 1
 #else
  #define TAVILON_TRANSPORT_SSE2 0
 #endif
#endif

#if TAVILON_TRANSPORT_SSE2
 #include <emmintrin.h>
#endif

// Constants of the tape loop, its speed model, wow and flutter, the splice, the heads and
// the record path. Distances are in tape units: the tape travels one unit per second at
// speed 1.0, the slowest speed.
struct TransportTuning
{
    double head1Distance = 0.17591;
    std::array<double, 3> headDistanceRatios { 1.0, 1.899, 2.749 };
    // Tape speed over the rate position 0..1 (looked up like a level table).
    LevelTable::Table speedTable { 1.0, 1.009, 1.04, 1.097, 1.194, 1.326, 1.488, 1.703, 1.941, 2.23, 2.559 };
    double minimumTargetSpeed = 0.001;

    // Speed model: slew stages (rising and falling time constants), then a fast and a slow
    // smoother mixed with the fast one's weight.
    int speedSlewStages = 2;
    double speedRiseTime = 0.31, speedFallTime = 0.49;
    double fastSpeedSmoothing = 0.192, slowSpeedSmoothing = 0.616;
    double fastSpeedWeight = 0.73;

    // Wow: capstan rotation at a frequency proportional to the speed, less deep when fast.
    double wowFrequency = 1.5; // Hz at the reference speed
    double wowReferenceSpeed = 1.0;
    double wowDepth = 0.0045;
    std::array<double, 3> wowSecondHarmonicDepth { 0.00069, 0.00083, 0.00114 }; // by tape age
    double wowSecondHarmonicPhase = 0.9;
    double wowReductionPerSpeed = 0.3, wowMinimumFactor = 0.3;

    // Slow drift of the speed: six sines, scaled by tape age.
    std::array<double, 6> driftFrequencies { 0.16, 0.32, 0.55, 0.79, 1.0, 1.2 };
    std::array<double, 6> driftAmplitudes { 0.0002, 0.00051, 0.0003, 0.00024, 0.0001, 0.0002 };
    double driftPhaseStep = 1.7; // rad per component
    std::array<double, 3> driftScale { 0.5, 1.0, 2.0 };

    // Heads
    std::array<double, 3> headGainDb { 0.0, 1.1, -0.4 };
    std::array<double, 4> headCountCompensationDb { 0.0, 0.0, -2.95, -4.7 }; // by playing heads
    double headDistanceSmoothing = 0.05; // s

    // Splice: passes the heads once per loop, dips the level and bumps the tape path.
    double loopLength = 23.65;
    double initialSpliceOffset = 0.201;
    double spliceRegion = 1.4;
    double spliceCosineDipDb = 1.9, spliceCosineCentre = 0.604, spliceCosineHalfWidth = 0.62;
    double spliceNarrowDipDb = 2.0, spliceNarrowCentre = 0.397, spliceNarrowWidth = 0.0055;
    double spliceWideDipDb = 2.9, spliceWideCentre = 0.553, spliceWideWidth = 0.019;
    double spliceGaussianReach = 5.0; // widths either side
    double bumpTriggerPhase = 1.16;
    double bumpMaximumPhaseStep = 0.01; // a larger jump of the phase is not a passage
    double bumpSize = 0.0071;           // s
    double bumpTimeConstant = 0.45;     // s
    double bumpLength = 8.0;            // time constants

    // Record path
    double recordHighpass = 48.0, recordLowpass = 12500.0, recordLowpassRatio = 0.45;
    double humFrequency = 60.0, humLevelDb = -126.3;
    std::array<double, 7> humHarmonicDb { -3.8, -4.8, 0.0, -6.4, -12.6, -17.8, -22.8 }; // 1, 3, 5 ... 13

    // Tempo sync: head delays in beats for each note index.
    std::array<std::array<double, 3>, 11> noteBeats { {
        { 5.0 / 8.0, 1.0, 4.0 / 3.0 },
        { 1.0 / 2.0, 3.0 / 4.0, 5.0 / 4.0 },
        { 3.0 / 8.0, 2.0 / 3.0, 1.0 },
        { 1.0 / 3.0, 5.0 / 8.0, 3.0 / 4.0 },
        { 1.0 / 4.0, 1.0 / 2.0, 2.0 / 3.0 },
        { 3.0 / 16.0, 3.0 / 8.0, 5.0 / 8.0 },
        { 1.0 / 6.0, 1.0 / 3.0, 1.0 / 2.0 },
        { 1.0 / 8.0, 1.0 / 4.0, 3.0 / 8.0 },
        { 3.0 / 32.0, 3.0 / 16.0, 1.0 / 3.0 },
        { 1.0 / 12.0, 1.0 / 6.0, 1.0 / 4.0 },
        { 1.0 / 16.0, 1.0 / 8.0, 3.0 / 16.0 },
    } };
};

// The tape loop: a ring of recorded samples with the tape position of each, a record head
// and three playback heads that find their sample by tape position. Speed changes, wow and
// flutter bend the pitch of what is already on the tape, as on a real machine.
// Audio thread only, except the static headDelays, which is pure.
class TapeTransport
{
public:
    static constexpr int ringSize = 1 << 18;
    static constexpr int ringMask = ringSize - 1;
    static constexpr std::int64_t maximumReadLag = ringSize - 8;
    static constexpr int maxSlewStages = 4;
    static_assert ((ringSize & ringMask) == 0, "the rings are masked, so their size is a power of two");

    explicit TapeTransport (const TransportTuning& t) : tuning (t) {}

    // Nominal head delays in seconds (no wow, no glide) for a rate position or a note index.
    static std::array<double, 3> headDelays (const TransportTuning& tuning, double ratePosition, int noteIndex,
                                             bool sync, double tempo) noexcept;

    // Gains of the three heads for a set of playing heads (bit k = head k + 1), including the
    // compensation for the number of heads.
    static std::array<double, 3> headGainsFor (const TransportTuning& tuning, int headBits) noexcept;

    // Recomputes the target speed and the head distance targets.
    void setHeadTargets (double ratePosition, int noteIndex, bool sync, double tempo) noexcept;

    // Sizes the rings and computes the coefficients for the rate, then starts the tape from
    // rest: speed 1.0, a tape that ran at that speed until now, splice at its start offset.
    void prepare (double sampleRate, bool rateMatching);

    // Silences the tape and clears the record filters; positions, speed and phases are kept.
    void reset() noexcept;

    // Makes the slew stages jump to the target speed (the smoothers still glide).
    void snapSpeed() noexcept;

    // Puts the splice at the record head.
    void moveSplice() noexcept { spliceOffset = tapePosition; }

    // Per sample, in this order: advance, record, readHeads.
    // Moves the tape by one sample; returns the speed v (without wow).
    inline double advance (int age, double wowDepthControl) noexcept;
    // Writes the filtered input (times echo-input) plus the feedback and the hum.
    inline void record (double input, double echoInput, double feedbackWrite) noexcept;
    // Reads the three heads at their distances and returns the gained sum; moves the record head on.
    inline double readHeads (double gain1, double gain2, double gain3) noexcept;

    // The same steps for a run of up to maxRun samples whose head gains and wow depth hold
    // still, in passes. Where the heads are depends on the tape's motion alone, never on the
    // audio, and a head that plays back only what was on the tape before the run can be read
    // before the run is recorded. So moveTape moves the tape through the whole run, then
    // readRunAhead finds the heads for every sample and reads the leading samples whose heads
    // need nothing of the run itself; then each sample is recorded (recordAudio, then
    // moveRecordHead), and any sample past those is read after its recording with
    // readLocatedHeads. The result is exactly that of advance, record and readHeads.
    static constexpr int maxRun = 64;
    // Advances through length samples, stamping the record head's position for each; speeds
    // receives the speed v of each sample.
    inline void moveTape (int length, int age, double wowDepthControl, double* speeds) noexcept;
    // Finds the heads for each sample of the run moved by moveTape and writes the gained sums
    // of the leading samples that need nothing of the run; returns their number.
    inline int readRunAhead (int length, double gain1, double gain2, double gain3, double* headSums) noexcept;
    // record without the position stamp, which moveTape wrote.
    inline void recordAudio (double input, double echoInput, double feedbackWrite) noexcept;
    // The gained sum of sample slot of the run, at the places readRunAhead found.
    inline double readLocatedHeads (int slot, double gain1, double gain2, double gain3) const noexcept;
    // Moves the record head on by one sample.
    inline void moveRecordHead() noexcept { ++writtenCount; }

    // Transport state: speed (without wow), tape position and time, head distances.
    double getSpeed() const noexcept { return speed; }
    double getTapePosition() const noexcept { return tapePosition; }
    double getElapsedTime() const noexcept { return elapsedTime; }
    double getHeadDistance (int head) const noexcept { return heads[(size_t) head].distance; }

    // The last speed modulation (drift plus wow, times the wow depth), the wow phase and the
    // hum phase and value, for checking the oscillators against their closed forms.
    double getLastModulation() const noexcept { return lastModulation; }
    double getWowPhase() const noexcept { return wowPhase; }
    double getHumPhase() const noexcept { return humPhase; }
    double getLastHum() const noexcept { return lastHum; }
    // The splice bump of a head (0..2): its last offset in seconds and the time of the last passage.
    double getLastBump (int head) const noexcept { return heads[(size_t) head].bump; }
    double getLastSplicePassage (int head) const noexcept { return heads[(size_t) head].lastSplicePassage; }

private:
    struct Head
    {
        double distance = 0.0, targetDistance = 0.0;
        std::int64_t readIndex = 0;
        double previousSplicePhase = 1.0e9;
        double wholeLoops = 0.0; // the last floor of the loops travelled, reused while it holds
        double lastSplicePassage = -1.0e9;
        // exp (-(time since the passage) / bump time constant), stepped per sample and
        // recomputed from its closed form at a passage and every reseedInterval samples.
        double bumpDecay = 1.0;
        int bumpCountdown = 0;
        // exp (travel time / bump time constant) for the travel time it was computed for.
        double bumpTravel = -1.0, bumpGrowth = 1.0;
        double bump = 0.0; // the last offset in seconds
    };

    // Where a head reads for one sample: the sample index, the fraction towards the next one
    // and the splice dip.
    struct HeadTap
    {
        std::int64_t index = 0;
        double fraction = 0.0, dip = 1.0;
    };

    inline double spliceDipGain (double phase) const noexcept;
    // The last sample up to newest recorded at or before the tape position target, searching
    // on from sample n (the stamps only grow, so a head's search only moves on).
    inline std::int64_t searchOn (std::int64_t n, double target, std::int64_t newest) const noexcept
    {
        const double* const stamps = positions.data();
        while (n + 1 <= newest && target >= stamps[(n + 1) & ringMask])
            ++n;
        return n;
    }
    // The splice phase of a head at distance d for the record head at position, using and
    // keeping the head's last whole number of loops.
    inline double splicePhase (Head& h, double d, double position) const noexcept;
    // locateHead for a whole run of one head, when the run brings no splice passage and no
    // bump: the same places with the bump left out, which is then exactly 0. Returns false,
    // changing nothing, when the run needs the full steps.
    inline bool locateIdleRun (Head& h, size_t head, int length, bool plays) noexcept;
    // locateIdleRun for a head that does not play: only the head's state after the run, when
    // that can be had from the run's last sample alone. Returns false, changing nothing,
    // otherwise.
    inline bool skipSilentRun (Head& h, size_t head, int length) noexcept;
    void reseedHum() noexcept;
    // Moves a head's search and splice state on to the sample; where it reads (fraction and
    // dip) is worked out only for a head that plays.
    inline HeadTap locateHead (Head& h, double distance, double position, double now, double v,
                               std::int64_t newest, bool plays) noexcept;
    inline double sumHeads (std::size_t slot, double gain1, double gain2, double gain3) const noexcept;
    inline double interpolate (const HeadTap& tap) const noexcept;
    void reseedOscillators() noexcept;

    TransportTuning tuning;

    double fs = 48000.0, samplePeriod = 1.0 / 48000.0;
    bool rateMatching = false;

    std::vector<float> samples;     // the audio on the tape
    std::vector<double> positions;  // tape position at which each sample was written
    std::int64_t writtenCount = ringSize; // absolute index of the sample at the record head

    double tapePosition = 0.0, elapsedTime = 0.0;

    // Speed model
    double targetSpeed = 1.0, speed = 1.0;
    std::array<double, maxSlewStages> slew {};
    double fastSpeed = 1.0, slowSpeed = 1.0;
    bool speedSettled = false, distancesSettled = false; // their last step changed nothing
    double riseCoefficient = 1.0, fallCoefficient = 1.0, fastCoefficient = 1.0, slowCoefficient = 1.0;
    int slewStages = 2;

    std::array<Head, 3> heads {};
    double headDistanceCoefficient = 1.0;
    double spliceOffset = 0.0;
    double inverseLoopLength = 1.0;
    double inverseBumpTimeConstant = 1.0, bumpDecayStep = 1.0, bumpDuration = 0.0;

    // Stored head inputs, so that prepare can recompute the targets.
    double ratePosition = 0.5, tempo = 120.0;
    int noteIndex = 4;
    bool sync = false;

    // Oscillators. Each runs as a rotation (cos, sin) advanced per sample and is reseeded
    // from its closed form every reseedInterval samples, so rounding never accumulates.
    // The hum, which moves on as the tape records, keeps its own count in step with it.
    static constexpr int reseedInterval = 1024;
    int reseedCountdown = 0, humReseedCountdown = 0;
    alignas (16) std::array<double, 6> driftCos {};
    alignas (16) std::array<double, 6> driftSin {};
    alignas (16) std::array<double, 6> driftStepCos {};
    alignas (16) std::array<double, 6> driftStepSin {};
    double wowPhase = 0.0, wowCos = 1.0, wowSin = 0.0, wowSecondCos = 1.0, wowSecondSin = 0.0;
    double wowStepPerSpeed = 0.0; // wow phase step per sample at speed 1
    double wowStep = 0.0, wowStepCos = 1.0, wowStepSin = 0.0;
    double humPhase = 0.0, humIncrement = 0.0, humCos = 1.0, humSin = 0.0, humStepCos = 1.0, humStepSin = 0.0;
    std::array<double, 7> humAmplitudes {};
    std::array<double, 7> humPolynomial {}; // coefficients of sin x, sin^3 x ... sin^13 x
    bool humOn = false;
    double lastModulation = 0.0, lastHum = 0.0;

    // Record filters
    double recordHighpassCoefficient = 1.0, recordHighpassState = 0.0;
    RateMatchedOnePole recordLowpass;

    // The tape's motion through the current run and the heads' places for each sample
    // (head by head; readHeads uses the first place of each head).
    std::array<double, maxRun> runPositions {}, runTimes {}, runSpeeds {};
    std::array<std::array<double, maxRun>, 3> runDistances {};
    std::array<std::array<HeadTap, maxRun>, 3> runTaps {};
};

//==============================================================================
inline double TapeTransport::advance (int age, double wowDepthControl) noexcept
{
    constexpr double twoPi = 2.0 * FilterKit::pi;
    const int a = age < 0 ? 0 : (age > 2 ? 2 : age);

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
            const double difference = stageInput - slew[(size_t) s];
            const double next = slew[(size_t) s] + difference * (difference > 0.0 ? riseCoefficient : fallCoefficient);
            moved = moved || next != slew[(size_t) s];
            slew[(size_t) s] = stageInput = next;
        }
        const double nextFast = fastSpeed + (stageInput - fastSpeed) * fastCoefficient;
        const double nextSlow = slowSpeed + (stageInput - slowSpeed) * slowCoefficient;
        moved = moved || nextFast != fastSpeed || nextSlow != slowSpeed;
        fastSpeed = nextFast;
        slowSpeed = nextSlow;
        const double w = tuning.fastSpeedWeight;
        speed = w * fastSpeed + (1.0 - w) * slowSpeed;
        speedSettled = ! moved;
    }
    const double v = speed;

    if (--reseedCountdown < 0)
        reseedOscillators();

    // Drift: sum of six slow sines at the elapsed time.
    // (The rotations carry the amplitudes.)
    const double drift = ((driftSin[0] + driftSin[1]) + (driftSin[2] + driftSin[3]) + (driftSin[4] + driftSin[5]))
                         * tuning.driftScale[(size_t) a];
    // The six rotations, in pairs of SSE2 lanes where available; the same arithmetic either way.
#if TAVILON_TRANSPORT_SSE2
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

    // Wow: the phase advances with the speed; the rotation follows it by a step whose sine
    // and cosine come from their series (the step is far below 0.1 rad).
    const double dPhase = wowStepPerSpeed * v;
    wowPhase += dPhase;
    if (wowPhase > twoPi)
        wowPhase -= twoPi;
    if (dPhase != wowStep)
    {
        const double d2 = dPhase * dPhase;
        wowStep = dPhase;
        wowStepSin = dPhase * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0) * (1.0 - d2 * (1.0 / 42.0))));
        wowStepCos = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0) * (1.0 - d2 * (1.0 / 56.0))));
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
    if (--humReseedCountdown < 0)
        reseedHum();

    recordHighpassState += (input - recordHighpassState) * recordHighpassCoefficient;
    const double lowpassed = recordLowpass.process (input - recordHighpassState);

    double hum = 0.0;
    if (humOn)
    {
        constexpr double twoPi = 2.0 * FilterKit::pi;
        humPhase += humIncrement;
        if (humPhase > twoPi)
            humPhase -= twoPi;
        const double c = humCos, s = humSin;
        humCos = c * humStepCos - s * humStepSin;
        humSin = s * humStepCos + c * humStepSin;

        // The odd harmonics sin((2m + 1) x) are odd polynomials in sin x, so their weighted sum
        // is one polynomial in sin x (coefficients made in prepare).
        const double s2 = humSin * humSin;
        double p = humPolynomial[humPolynomial.size() - 1];
        for (size_t m = humPolynomial.size() - 1; m-- > 0;)
            p = p * s2 + humPolynomial[m];
        hum = p * humSin;
    }
    lastHum = hum;

    samples[(size_t) (writtenCount & ringMask)] = (float) (feedbackWrite + lowpassed * echoInput + hum);
}

inline double TapeTransport::spliceDipGain (double phase) const noexcept
{
    if (phase > tuning.spliceRegion)
        return 1.0;

    constexpr double halfPi = 0.5 * FilterKit::pi;
    double dB = 0.0;
    const double u = (phase - tuning.spliceCosineCentre) / tuning.spliceCosineHalfWidth;
    if (std::abs (u) < 1.0)
    {
        const double c = FastMath::cos (halfPi * u);
        dB -= tuning.spliceCosineDipDb * c * c;
    }
    const double n = (phase - tuning.spliceNarrowCentre) / tuning.spliceNarrowWidth;
    if (std::abs (n) < tuning.spliceGaussianReach)
        dB -= tuning.spliceNarrowDipDb * FastMath::exp (-0.5 * n * n);
    const double g = (phase - tuning.spliceWideCentre) / tuning.spliceWideWidth;
    if (std::abs (g) < tuning.spliceGaussianReach)
        dB -= tuning.spliceWideDipDb * FastMath::exp (-0.5 * g * g);

    constexpr double nepersPerDecibel = 0.11512925464970228; // ln (10) / 20
    return dB == 0.0 ? 1.0 : FastMath::exp (dB * nepersPerDecibel);
}

inline double TapeTransport::splicePhase (Head& h, double d, double position) const noexcept
{
    const double loop = tuning.loopLength;

    // Where the splice is relative to this head.
    const double travelled = position - d - spliceOffset;
    const double loops = travelled * inverseLoopLength;
    double wholeLoops = h.wholeLoops; // the floor of loops: the last one while it still holds
    if (! (wholeLoops <= loops && loops < wholeLoops + 1.0))
    {
        wholeLoops = (double) (std::int64_t) loops; // floor without a library call
        if (wholeLoops > loops)
            wholeLoops -= 1.0;
        h.wholeLoops = wholeLoops;
    }
    double phase = travelled - loop * wholeLoops;
    if (phase < 0.0)
        phase += loop;
    if (phase >= loop)
        phase -= loop;
    return phase;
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
        if (--h.bumpCountdown < 0)
        {
            h.bumpDecay = FastMath::exp (-sincePassage * inverseBumpTimeConstant);
            h.bumpCountdown = reseedInterval;
        }
        else
        {
            h.bumpDecay *= bumpDecayStep;
        }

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
    const double* const stamps = positions.data();
    const double target = position - d - bump * v;
    std::int64_t n = searchOn (h.readIndex, target, newest);
    if (newest - n > maximumReadLag)
        n = newest - maximumReadLag;
    h.readIndex = n;

    if (! plays)
        return { n, 0.0, 1.0 };

    const double p0 = stamps[n & ringMask];
    const double p1 = stamps[(n + 1) & ringMask];
    double f = 0.0;
    if (p1 > p0)
    {
        f = (target - p0) / (p1 - p0);
        f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    }

    return { n, f, spliceDipGain (phase) };
}

inline bool TapeTransport::locateIdleRun (Head& h, size_t head, int length, bool plays) noexcept
{
    // The bump acts for bumpDuration after a passage, and time only moves on: idle for the
    // whole run when idle at its start and no passage happens within it.
    if (! (runTimes[0] - h.lastSplicePassage >= bumpDuration))
        return false;

    if (! plays && skipSilentRun (h, head, length))
        return true;

    const double* distances = runDistances[head].data();
    std::array<double, maxRun> phases;
    Head probe = h;
    const double trigger = tuning.bumpTriggerPhase;
    double previous = h.previousSplicePhase;
    for (int j = 0; j < length; ++j)
    {
        const double phase = splicePhase (probe, distances[j], runPositions[(size_t) j]);
        if (trigger > previous && phase >= trigger && phase - previous < tuning.bumpMaximumPhaseStep)
            return false;
        phases[(size_t) j] = previous = phase;
    }

    // No passage and no bump: the head reads at position - d - 0 v, which is position - d.
    const double* const stamps = positions.data();
    HeadTap* taps = runTaps[head].data();
    std::int64_t n = h.readIndex;
    for (int j = 0; j < length; ++j)
    {
        const double target = runPositions[(size_t) j] - distances[j] - 0.0 * runSpeeds[(size_t) j];
        const std::int64_t newest = writtenCount + j;
        n = searchOn (n, target, newest);
        if (newest - n > maximumReadLag)
            n = newest - maximumReadLag;

        HeadTap tap { n, 0.0, 1.0 };
        if (plays)
        {
            const double p0 = stamps[n & ringMask];
            const double p1 = stamps[(n + 1) & ringMask];
            if (p1 > p0)
            {
                double f = (target - p0) / (p1 - p0);
                tap.fraction = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
            }
            tap.dip = spliceDipGain (phases[(size_t) j]);
        }
        taps[j] = tap;
    }

    h.readIndex = n;
    h.wholeLoops = probe.wholeLoops;
    h.previousSplicePhase = previous;
    h.bumpCountdown = 0;
    h.bump = 0.0;
    return true;
}

inline bool TapeTransport::skipSilentRun (Head& h, size_t head, int length) noexcept
{
    // Nobody reads a silent head's places, only its state after the run: where its search
    // stands, its splice phase and its whole loops. With the distance holding still, the tape
    // only moves on, so the splice phase grows through the run unless it wraps round the loop,
    // and the search ends where one search for the last sample ends. Needed besides: no
    // splice passage within the run, and the head well short of the longest lag, where the
    // search is cut short and the run's own stamps overwrite the oldest ones.
    const double* distances = runDistances[head].data();
    const double d = distances[0];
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

    const double target = runPositions[last] - d - 0.0 * runSpeeds[last];
    h.readIndex = searchOn (h.readIndex, target, newest);
    h.wholeLoops = probe.wholeLoops;
    h.previousSplicePhase = phase;
    h.bumpCountdown = 0;
    h.bump = 0.0;
    return true;
}

inline double TapeTransport::interpolate (const HeadTap& tap) const noexcept
{
    // Catmull-Rom between the two neighbours.
    const float* const tape = samples.data();
    const std::int64_t n = tap.index;
    const double f = tap.fraction;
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
    const HeadTap& tap1 = runTaps[0][slot];
    const HeadTap& tap2 = runTaps[1][slot];
    const HeadTap& tap3 = runTaps[2][slot];
    double sum = 0.0;
    if (gain1 != 0.0)
        sum += interpolate (tap1) * gain1 * tap1.dip;
    if (gain2 != 0.0)
        sum += interpolate (tap2) * gain2 * tap2.dip;
    if (gain3 != 0.0)
        sum += interpolate (tap3) * gain3 * tap3.dip;
    return sum;
}

inline double TapeTransport::readHeads (double gain1, double gain2, double gain3) noexcept
{
    const double gains[3] = { gain1, gain2, gain3 };
    for (size_t k = 0; k < 3; ++k)
        runTaps[k][0] = locateHead (heads[k], heads[k].distance, tapePosition, elapsedTime, speed, writtenCount,
                                    gains[k] != 0.0);
    const double sum = sumHeads (0, gain1, gain2, gain3);
    ++writtenCount;
    return sum;
}

inline void TapeTransport::moveTape (int length, int age, double wowDepthControl, double* speeds) noexcept
{
    for (int j = 0; j < length; ++j)
    {
        const auto slot = (size_t) j;
        speeds[j] = runSpeeds[slot] = advance (age, wowDepthControl);
        runPositions[slot] = tapePosition;
        runTimes[slot] = elapsedTime;
        for (size_t k = 0; k < 3; ++k)
            runDistances[k][slot] = heads[k].distance;
        positions[(size_t) ((writtenCount + j) & ringMask)] = tapePosition;
    }
}

inline int TapeTransport::readRunAhead (int length, double gain1, double gain2, double gain3, double* headSums) noexcept
{
    // Head by head: each head's state carries from one sample to the next, and no head reads
    // another's.
    const bool plays[3] = { gain1 != 0.0, gain2 != 0.0, gain3 != 0.0 };
    for (size_t k = 0; k < 3; ++k)
    {
        Head& h = heads[k];
        if (locateIdleRun (h, k, length, plays[k]))
            continue;
        for (int j = 0; j < length; ++j)
        {
            const auto slot = (size_t) j;
            runTaps[k][slot] = locateHead (h, runDistances[k][slot], runPositions[slot], runTimes[slot], runSpeeds[slot],
                                           writtenCount + j, plays[k]);
        }
    }

    // Catmull-Rom reads up to two samples past a head's index: the run starts at writtenCount.
    const std::int64_t firstOfRun = writtenCount - 2;
    int ready = 0;
    for (; ready < length; ++ready)
    {
        const auto slot = (size_t) ready;
        if ((plays[0] && runTaps[0][slot].index >= firstOfRun) || (plays[1] && runTaps[1][slot].index >= firstOfRun)
            || (plays[2] && runTaps[2][slot].index >= firstOfRun))
            break;
    }

    for (int j = 0; j < ready; ++j)
        headSums[j] = sumHeads ((size_t) j, gain1, gain2, gain3);
    return ready;
}

inline double TapeTransport::readLocatedHeads (int slot, double gain1, double gain2, double gain3) const noexcept
{
    return sumHeads ((size_t) slot, gain1, gain2, gain3);
}

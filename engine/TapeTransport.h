#pragma once

#include "DuckGains.h"
#include "FastMath.h"
#include "FilterKit.h"
#include "LevelTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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
    // The note sets' names, the beats of heads 1 - 2 - 3 as fractions, as the host shows the
    // "note" choice; checked against noteBeats below.
    static constexpr std::array<const char*, 11> noteNames { "5/8 - 1 - 4/3", "1/2 - 3/4 - 5/4", "3/8 - 2/3 - 1",
                                                             "1/3 - 5/8 - 3/4", "1/4 - 1/2 - 2/3", "3/16 - 3/8 - 5/8",
                                                             "1/6 - 1/3 - 1/2", "1/8 - 1/4 - 3/8", "3/32 - 3/16 - 1/3",
                                                             "1/12 - 1/6 - 1/4", "1/16 - 1/8 - 3/16" };
};

namespace NoteNames
{
// The beats a note set's name gives a head: its head-th fraction ("3/16", or a whole "1").
constexpr double beatsOf (const char* name, int head) noexcept
{
    for (int dashes = 0; dashes < head; ++name)
        dashes += *name == '-' ? 1 : 0;
    while (*name == ' ')
        ++name;

    const auto number = [&name]
    {
        int n = 0;
        for (; *name >= '0' && *name <= '9'; ++name)
            n = 10 * n + (*name - '0');
        return n;
    };
    const int numerator = number();
    int denominator = 1;
    if (*name == '/')
    {
        ++name;
        denominator = number();
    }
    return (double) numerator / (double) denominator;
}

// True when every name says the beats of the default note table.
constexpr bool agreeWithBeats() noexcept
{
    const TransportTuning tuning {};
    for (size_t i = 0; i < tuning.noteBeats.size(); ++i)
        for (size_t head = 0; head < 3; ++head)
        {
            const double beats = beatsOf (TransportTuning::noteNames[i], (int) head);
            if (beats != tuning.noteBeats[i][head])
                return false;
        }
    return true;
}

static_assert (agreeWithBeats(), "each note set's name says the beats its heads are given");
} // namespace NoteNames

// Where a head reads on the ring of stamps (the tape position at which each sample was
// written, sample n at n & mask): searching on from sample n, the last sample up to newest
// whose stamp the target has reached. farOn gives the same for a search that may run far,
// testing the stamps four at a time where they lie side by side in the ring.
namespace TapeSearch
{
inline std::int64_t on (const double* stamps, std::int64_t mask, std::int64_t n, double target, std::int64_t newest) noexcept
{
    while (n + 1 <= newest && target >= stamps[(n + 1) & mask])
        ++n;
    return n;
}
inline std::int64_t farOn (const double* stamps, std::int64_t mask, std::int64_t n, double target,
                           std::int64_t newest) noexcept;
} // namespace TapeSearch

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
    // The bump's exps run on the given vector path (every path gives the same output).
    void prepare (double sampleRate, bool rateMatching, VectorPath path = VectorPaths::best());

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
    // recordAudio, then moveRecordHead, for each of count samples j in turn, with the input
    // input (j) and the feedback write feedbackWrite (j) (called once each, in sample order).
    template <class Inputs, class Writes>
    inline void recordRun (int count, Inputs&& input, double echoInput, Writes&& feedbackWrite) noexcept;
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
    double getHumPhase() const noexcept { return recording.humPhase; }
    double getLastHum() const noexcept { return recording.hum; }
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

    // The splice's dip at a head at the given splice phase: 1 past the splice region, else
    // the gain of a cosine dip and two Gaussian dips summed in dB.
    inline double spliceDipGain (double phase) const noexcept;
    // spliceDipGain of each of count phases.
    inline void spliceDipGains (const double* phases, double* dips, int count) const noexcept;
    // The drift (the sum of its sines times scale) before one step of its oscillators, then the step.
    inline double stepDrift (double scale) noexcept;
    // One step of the speed and head distance smoothers (those that have not settled).
    inline void stepSmoothers() noexcept;
    // moveTape's steps for count samples from slot first, with no oscillator due for a reseed.
    inline void moveStretch (int first, int count, int age, double wowDepthControl, double* speeds) noexcept;
    // The last sample up to newest recorded at or before the tape position target, searching
    // on from sample n (the stamps only grow, so a head's search only moves on).
    inline std::int64_t searchOn (std::int64_t n, double target, std::int64_t newest) const noexcept
    {
        return TapeSearch::on (positions.data(), ringMask, n, target, newest);
    }
    // searchOn for a search that may run far.
    inline std::int64_t searchFarOn (std::int64_t n, double target, std::int64_t newest) const noexcept
    {
        return TapeSearch::farOn (positions.data(), ringMask, n, target, newest);
    }
    // The splice phase of a head at distance d for the record head at position, using and
    // keeping the head's last whole number of loops.
    inline double splicePhase (Head& h, double d, double position) const noexcept;
    // The same from the constants it uses, with the head's last whole number of loops.
    static inline double splicePhaseOf (double& lastWholeLoops, double d, double position, double offset,
                                        double inverseLoop, double loop) noexcept;
    // locateHead for a whole run of one head, when the run brings no splice passage and no
    // bump: the same places with the bump left out, which is then exactly 0. Returns false,
    // changing nothing, when the run needs the full steps.
    inline bool locateIdleRun (Head& h, size_t head, int length, bool plays) noexcept;
    // locateHead for a whole run of one head in which no passage, no dip and no wrap of its
    // splice phase can happen, whether or not the bump acts: the phase worked out at the run's
    // ends only. Returns false, changing nothing, otherwise.
    inline bool locateQuietRun (Head& h, size_t head, int length, bool plays) noexcept;
    // The single steps of a run for a head that does not play, whether or not the splice's
    // bump acts: only the head's state after the run, when the run brings no passage. Returns
    // false, changing nothing, otherwise.
    inline bool skipSilentRun (Head& h, size_t head, int length) noexcept;
    // skipSilentRun's search and bump state for a run in which the bump acts, at a distance d
    // that holds still.
    inline void searchBumpedRun (Head& h, double d, int length) noexcept;
    // Where the tape position target lies between the stamps of samples n and n + 1, 0..1.
    inline double fractionAt (std::int64_t n, double target) const noexcept;
    // One step of a head's bump decay (exp (-(time since the passage) / time constant)): the
    // step's factor, or the closed form every reseedInterval samples.
    inline void stepBumpDecay (double& decay, int& countdown, double sincePassage) const noexcept;
    // Moves a head's search and splice state on to the sample; where it reads (fraction and
    // dip) is worked out only for a head that plays.
    inline HeadTap locateHead (Head& h, double distance, double position, double now, double v,
                               std::int64_t newest, bool plays) noexcept;
    inline double sumHeads (std::size_t slot, double gain1, double gain2, double gain3) const noexcept;
    inline double interpolate (std::int64_t index, double fraction) const noexcept;
    inline void storeTap (size_t head, size_t slot, const HeadTap& tap) noexcept
    {
        runIndices[head][slot] = tap.index;
        runFractions[head][slot] = tap.fraction;
        runDips[head][slot] = tap.dip;
    }
    // The gained sums of the heads (a gain of 0: not playing) for the run's first count samples.
    inline void sumHeadRun (int count, const double* gains, double* sums) const noexcept;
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
    int reseedCountdown = 0;
    alignas (16) std::array<double, 6> driftCos {};
    alignas (16) std::array<double, 6> driftSin {};
    alignas (16) std::array<double, 6> driftStepCos {};
    alignas (16) std::array<double, 6> driftStepSin {};
    double wowPhase = 0.0, wowCos = 1.0, wowSin = 0.0, wowSecondCos = 1.0, wowSecondSin = 0.0;
    double wowStepPerSpeed = 0.0; // wow phase step per sample at speed 1
    double wowStep = 0.0, wowStepCos = 1.0, wowStepSin = 0.0;
    double humIncrement = 0.0, humStepCos = 1.0, humStepSin = 0.0;
    std::array<double, 7> humAmplitudes {};
    std::array<double, 7> humPolynomial {}; // coefficients of sin x, sin^3 x ... sin^13 x
    bool humOn = false;
    double lastModulation = 0.0;

    // Record filters
    double recordHighpassCoefficient = 1.0;

    // What recording works on with each sample besides the tape: the record filters and the
    // hum's oscillator (its phase, rotation, reseed count and last value).
    struct RecordState
    {
        double highpass = 0.0;
        RateMatchedOnePole lowpass;
        double humPhase = 0.0, humCos = 1.0, humSin = 0.0, hum = 0.0;
        int humCountdown = 0;
    };
    RecordState recording;
    // The hum's rotation from its phase, and a new reseed count.
    static void reseedHum (RecordState& r) noexcept
    {
        r.humCos = std::cos (r.humPhase);
        r.humSin = std::sin (r.humPhase);
        r.humCountdown = reseedInterval;
    }
    // One sample through the record path on state r: the sample the tape takes.
    inline float recordedSample (RecordState& r, bool lowpassNeutral, double input, double echoInput,
                                 double feedbackWrite) const noexcept;
    // recordedSample's parts: the hum oscillator's step (its reseed count, then its phase and
    // rotation while the hum is on), the record filters, and the hum from the rotation's sine.
    inline void stepHum (RecordState& r) const noexcept;
    inline double recordFilters (RecordState& r, bool lowpassNeutral, double input) const noexcept;
    inline double humOf (double humSin) const noexcept;

    // The tape's motion through the current run and the heads' places for each sample, head
    // by head, each part of a place in a row of its own (readHeads uses the first place of each
    // head).
    std::array<double, maxRun> runPositions {}, runTimes {}, runSpeeds {};
    std::array<std::array<double, maxRun>, 3> runDistances {};
    alignas (16) std::array<std::array<std::int64_t, maxRun>, 3> runIndices {};
    alignas (16) std::array<std::array<double, maxRun>, 3> runFractions {}, runDips {};
    // Whether the run's head distances all equal its first ones, and whether its positions
    // never fall from one sample to the next.
    bool runDistancesHeld = false, runMovesForward = false;
    DuckGains::ExpRunFunction expRun = DuckGains::expRunPortable;
};

// The per-sample steps, inline for speed.
#include "TapeTransportSteps.h"

#pragma once

#include "EngineSse2.h"
#include "FilterKit.h"

#include <array>
#include <cmath>
#include <cstring>

// Constants of the playback electronics, tape saturation, tape age, the feedback path and
// the tone controls.
struct PlaybackTuning
{
    // Playback response; the low-pass corners follow the tape speed.
    double highpassFrequency = 87.0, highpassQ = 0.474;
    double referenceSpeed = 1.326;
    double onePoleReference = 3897.0, onePoleExponent = 1.798;
    double twoPoleReference = 5959.0, twoPoleExponent = 0.347, twoPoleQ = 0.841;
    double plainLimitRatio = 0.49;     // plain designs stop at this fraction of the rate
    double refitTwoPoleLimit = 23520.0; // Hz, 0.49 of 48 kHz
    double redesignThreshold = 0.002;  // relative speed change that redesigns the filters
    double normalisationFrequency = 1000.0;

    // Saturation: clamp, compression and soft limit.
    double compressionA = 1.253, compressionB = 0.619;
    double softLimitLevel = 0.2104, softLimitExponent = 4.95;

    // Tape age 0 (new), 1 (worn), 2 (old): one-pole and two-pole low-pass; 0 Hz = no filter.
    std::array<double, 3> ageOnePoleHz { 0.0, 5625.0, 3868.0 };
    std::array<double, 3> ageTwoPoleHz { 0.0, 9267.0, 7798.0 };
    std::array<double, 3> ageTwoPoleQ { 0.0, 0.902, 0.961 };

    // Feedback: the part above the split loses the high-frequency gain of the mode's heads.
    double feedbackSplitFrequency = 350.0, feedbackSplitQ = 0.85;
    std::array<double, 8> feedbackHighGainDb { 0.0, 0.0, 0.0, -1.34, 0.0, -1.48, -1.34, -2.12 };

    // Loop cut filters inside the feedback path.
    double loopCutQ = 0.7071;
    double loopCutFadeTime = 0.02, loopCutGlideTime = 0.02;

    // Bass: a second-order shelf; values at the ladder points 0..5 of |2 m - 1| * 5.
    std::array<double, 6> bassDb { 0.0, 4.95, 8.87, 12.46, 15.87, 19.06 };
    std::array<double, 6> bassHz { 159.7, 159.7, 174.9, 192.8, 215.4, 249.1 };
    std::array<double, 6> bassQ1 { 0.357, 0.405, 0.438, 0.462, 0.473, 0.459 };
    std::array<double, 6> bassQ2 { 0.357, 0.314, 0.265, 0.225, 0.196, 0.179 };

    // Treble: a first-order shelf.
    std::array<double, 6> trebleBoostDb { 0.0, 1.82, 4.06, 7.14, 11.56, 17.97 };
    std::array<double, 6> trebleBoostZeroHz { 702.0, 702.0, 678.0, 798.7, 988.5, 1054.1 };
    std::array<double, 6> trebleCutDb { 0.0, 1.82, 4.06, 7.16, 11.61, 18.24 };
    std::array<double, 6> trebleCutPoleHz { 923.1, 923.1, 1009.2, 1101.5, 1195.4, 1286.4 };
};

// The playback electronics behind the heads: speed-following playback response, tape
// saturation and the three tape-age colourations, giving the echo signal Y; the loop cuts and
// the feedback shaping that record Y again; and the bass and treble tone controls.
// Audio thread only, except the static functions, which are pure.
class PlaybackChain
{
public:
    explicit PlaybackChain (const PlaybackTuning& t);

    // Corner frequencies (one-pole, two-pole) of the playback response at tape speed v.
    static std::array<double, 2> playbackCorners (const PlaybackTuning& tuning, double speed) noexcept;

    // Input level at which the compression curve stops rising (the saturation clamp).
    static double clampLevel (const PlaybackTuning& tuning) noexcept;

    // Designs the fixed filters for the rate (playback high-pass, feedback split, loop cuts)
    // and sets the length of the age crossfade in samples.
    void prepare (double sampleRate, bool rateMatching, int crossfadeLength) noexcept;

    // Clears every filter state and the feedback sample; the age weights jump to age.
    void reset (int age) noexcept;

    // Block-start recomputation: normalisation, age paths (starting a crossfade when the age
    // changed), playback filters for the speed, bass and treble.
    void recompute (int age, double speed, double bassPosition, double treblePosition) noexcept;

    // True when the speed has moved far enough from the last design to redesign.
    bool needsRedesign (double speed) const noexcept { return movedFrom (speed, designSpeed, tuning.redesignThreshold); }
    // Redesigns the speed-following playback low-passes for the speed.
    void redesignForSpeed (double speed) noexcept;

    // Bass shelf for a knob position 0..1 (0.5 is flat).
    void designBass (double position) noexcept;
    // Treble shelf for a knob position 0..1 (0.5 is flat), refitted when rate matching.
    void designTreble (double position) noexcept;
    // The same shelf while the treble glides, from a table of designs made in prepare
    // (within about 1e-9 of designTreble, at a fraction of its cost).
    void glideTreble (double position) noexcept;

    // One sample's step of the treble knob's glide: whether it moves, the position it reaches
    // and whether the design comes from the glide's table (glideTreble) or is made for the
    // position (designTreble, where the glide lands).
    struct TrebleStep
    {
        bool moves = false, fromTable = false;
        double position = 0.5;
    };
    void applyTreble (const TrebleStep& step) noexcept
    {
        if (step.moves)
        {
            if (step.fromTable)
                glideTreble (step.position);
            else
                designTreble (step.position);
        }
    }

    // Loop cut switches and frequencies (the frequency is kept while a cut is off).
    void setLoopCuts (bool lowCutOn, double lowCutHz, bool highCutOn, double highCutHz) noexcept;

    // True while the age crossfade runs.
    bool isAgeCrossfading() const noexcept { return ageCountdown > 0; }
    // Advances the age crossfade by one sample.
    inline void advanceAgeCrossfade() noexcept;
    // Playback response, saturation and age on the head sum; returns the echo signal Y.
    inline double process (double headSum) noexcept;
    // Passes Y through the loop cuts when they are on or fading: the next feedback sample.
    inline void updateFeedback (double y) noexcept;
    // The signal recorded back onto the tape, from the previous feedback sample.
    inline double feedbackWrite (double feedbackGain, double highGain) noexcept;
    // For each of count samples in turn: writes receives feedbackWrite, then updateFeedback
    // takes the echo signal ys[j].
    void feedbackRun (int count, const double* ys, double* writes, double feedbackGain, double highGain) noexcept;

    // The feedback path while the loop cuts are off and settled (then the feedback sample is Y
    // itself), on copies of its state: next (y) gives feedbackWrite, then takes Y as
    // updateFeedback does. A run takes plainFeedback, steps it, and hands it back with
    // endPlainFeedback; nothing else of the chain's feedback may run in between.
    class PlainFeedback
    {
    public:
        double next (double y) noexcept
        {
            const double write = splitWrite (sample, split, gain, highGain);
            sample = y;
            return write;
        }

    private:
        friend class PlaybackChain;
        Biquad split;
        double sample, gain, highGain;
    };
    bool hasPlainFeedback() const noexcept { return ! loopCutsRunning; }
    PlainFeedback plainFeedback (double feedbackGain, double highGain) const noexcept
    {
        PlainFeedback f;
        f.split = feedbackSplit;
        f.sample = feedbackSample;
        f.gain = feedbackGain;
        f.highGain = highGain;
        return f;
    }
    void endPlainFeedback (const PlainFeedback& f) noexcept
    {
        feedbackSplit = f.split;
        feedbackSample = f.sample;
    }
    // Bass then treble.
    inline double tone (double y) noexcept { return toneThrough (y, bass, treble, bassCancels, trebleCancels); }

    // For each of count samples in turn: redesign for its speed when needed, then process;
    // headSums become the echo signals Y and echoes the toned Y times calibration and gain.
    // With trebleSteps, each sample's step is applied before its tone.
    void processRun (int count, const double* speeds, double* headSums, double* echoes,
                     double echoCalibration, double echoGain, const TrebleStep* trebleSteps = nullptr) noexcept;

    // x / (1 + (|x| / c)^p)^(1/p): the soft limit of the saturation.
    inline double softLimit (double x) const noexcept;

    // Designed state, for tests and measurements.
    double getNormalisationGain() const noexcept { return normalisation; }
    double getDesignSpeed() const noexcept { return designSpeed; }
    const Biquad& getBass() const noexcept { return bass; }
    const FirstOrderSection& getTreble() const noexcept { return treble; }
    const RateMatchedOnePole& getPlaybackOnePole() const noexcept { return onePole; }

private:
    struct AgePath
    {
        bool neutral = true;
        RateMatchedOnePole onePole;
        Biquad twoPole;

        inline double process (double x) noexcept { return neutral ? x : twoPole.process (onePole.process (x)); }
        void clear() noexcept { onePole.clear(); twoPole.clear(); }
    };

    // The filtering paths of tape ages 1 and 2 side by side (lane 0 and lane 1), with the same
    // arithmetic as AgePath in each lane: correction, one-pole, then two-pole.
    struct AgeLanes
    {
        alignas (16) double k0[2] { 1.0, 1.0 };
        alignas (16) double k1[2] {};
        alignas (16) double previous[2] {};
        alignas (16) double c[2] { 1.0, 1.0 };
        alignas (16) double pole[2] {};
        alignas (16) double b0[2] { 1.0, 1.0 };
        alignas (16) double b1[2] {};
        alignas (16) double b2[2] {};
        alignas (16) double a1[2] {};
        alignas (16) double a2[2] {};
        alignas (16) double z1[2] {};
        alignas (16) double z2[2] {};

        inline void process (double x, double& y1, double& y2) noexcept;
        void setCoefficients (int lane, const AgePath& path) noexcept;
        void clear() noexcept;
    };

    struct LoopCut
    {
        Biquad filter;
        double frequency = 0.0, targetFrequency = 0.0;
        double fade = 0.0, fadeTarget = 0.0;
    };

    // Every filter state the playback response, the age paths and the tone keep, bit for bit:
    // one value for each state visitStates visits.
    struct FilterStates
    {
        std::array<double, 29> values {};
        bool equals (const FilterStates& other) const noexcept
        {
            return std::memcmp (values.data(), other.values.data(), sizeof (values)) == 0;
        }
    };
    FilterStates saveStates() const noexcept;
    void restoreStates (const FilterStates& states) noexcept;
    // Calls visit on each of those states of chain (this chain, const or not), always in the
    // same order: the one list that saveStates and restoreStates both walk.
    template <typename Chain, typename Visit>
    static void visitStates (Chain& chain, Visit&& visit) noexcept;
    static bool isPositiveZero (double x) noexcept { return x == 0.0 && ! std::signbit (x); }

    static bool movedFrom (double speed, double design, double threshold) noexcept
    {
        return std::abs (speed - design) > threshold * design;
    }

    // The playback response and the saturation; then the tape age paths.
    inline double saturate (double headSum) noexcept;
    // The saturation of the normalised playback signal: clamp, compression and soft limit.
    inline double shape (double x) const noexcept;
    // The playback response (high-pass, one-pole, two-pole), normalisation and saturation of
    // n head sums x in place, with the given filters' designs held.
    void respondStretch (Biquad& hp, RateMatchedOnePole& op, Biquad& tp, double* x, int n) const noexcept;
    inline double age (double x) noexcept;

    // The feedback split of r through the given section, weighted and gained.
    static double splitWrite (double r, Biquad& split, double feedbackGain, double highGain) noexcept
    {
        const double low = split.process (r);
        return (low + highGain * (r - low)) * feedbackGain;
    }

    // applyTreble, with the new design copied to section (a copy of the treble's, whose state
    // it keeps).
    void applyTrebleTo (const TrebleStep& step, FirstOrderSection& section) noexcept
    {
        if (step.moves)
        {
            applyTreble (step);
            section.b0 = treble.b0;
            section.b1 = treble.b1;
            section.a1 = treble.a1;
        }
    }

    // Bass then treble through the given sections (the chain's own, or copies of them).
    static inline double toneThrough (double y, Biquad& bassSection, FirstOrderSection& trebleSection,
                                      bool bassCancels, bool trebleCancels) noexcept;

    void computeNormalisation() noexcept;

    static std::array<double, 2> trebleCorners (const PlaybackTuning& tuning, bool boost, size_t segment,
                                                double fraction) noexcept;
    void designTrebleSection (FirstOrderSection& section, double fz, double fp) const noexcept;
    void buildTrebleGlideTable() noexcept;
    // Offset of the first coefficient of node (k + 1) of a side's segment.
    static constexpr size_t trebleNodeIndex (size_t side, size_t segment, int node) noexcept
    {
        return 3 * ((side * trebleSegments + segment) * (size_t) (trebleGlideSteps + 3) + (size_t) node);
    }
    // Whether a cut is on or still fading, so that the feedback passes the loop cuts.
    void updateLoopCutsRunning() noexcept
    {
        loopCutsRunning = lowCut.fade > 0.0 || lowCut.fadeTarget > 0.0 || highCut.fade > 0.0 || highCut.fadeTarget > 0.0;
    }
    void designAgePaths() noexcept;
    void designLoopCut (LoopCut& cut, bool highCut) noexcept;
    inline void advanceLoopCut (LoopCut& cut, bool highCut) noexcept;
    // y through a loop cut's filter faded in by fade.
    static double throughCut (double y, Biquad& filter, double fade) noexcept { return y + (filter.process (y) - y) * fade; }
    // One sample's step of a cut's frequency towards its target, landing on it when near.
    inline void stepLoopCutGlide (double& frequency, double target) const noexcept;
    // feedbackRun while neither cut fades, for up to cutRunLength samples.
    void settledCutsRun (int count, const double* ys, double* writes, double feedbackGain, double highGain) noexcept;
    // Steps the cuts' glides through up to count samples, designing each step's filter into
    // cutDesigns (low cut, high cut); a glide stops where it lands, so the steps of each are
    // the run's first lowSteps and highSteps samples.
    void glideLoopCuts (int count, int& lowSteps, int& highSteps) noexcept;

    PlaybackTuning tuning;

    double fs = 48000.0;
    bool rateMatching = false;

    // Playback response and saturation
    Biquad highpass;
    RateMatchedOnePole onePole;
    Biquad twoPole;
    double normalisation = 1.0;
    double designSpeed = 1.0;
    double clamp = 1.0e300;

    // The soft limit's gain (1 + r^p)^(-1/p) over r = |x| / c as a cubic Hermite table made from
    // values and slopes (times the segment width), within 2e-13 of the formula; beyond the
    // table's end, which covers everything the clamp and compression let through, the formula
    // itself. Each segment holds its polynomial g0 + t (d0 + t (a + t b)) as g0, d0, a, b.
    static constexpr int softLimitSegments = 1024;
    alignas (32) std::array<double, 4 * (softLimitSegments + 1)> softLimitTable {};
    double softLimitTableEnd = 0.0, softLimitTableScale = 0.0;
    double inverseSoftLimitLevel = 1.0;

    // Tape age paths and their crossfade
    std::array<AgePath, 3> agePaths {};
    AgeLanes ageLanes;     // the state of ages 1 and 2 when agesInLanes
    bool agesInLanes = false;
    std::array<double, 3> ageWeights { 0.0, 1.0, 0.0 };
    std::array<double, 3> ageSteps {};
    int ageCountdown = 0;
    int currentAge = 1;
    int appliedAge = 1;
    int rampLength = 1;

    // Feedback
    Biquad feedbackSplit;
    double feedbackSample = 0.0;
    LoopCut lowCut, highCut;
    double loopCutFadeStep = 1.0, loopCutGlideCoefficient = 1.0;
    bool loopCutsRunning = false;
    // A run's glide steps: their frequencies, and the designs of the low and of the high cut.
    static constexpr int cutRunLength = 64;
    std::array<std::array<double, cutRunLength>, 2> cutFrequencies {};
    std::array<std::array<Biquad, cutRunLength>, 2> cutDesigns {};

    // Tone. At the middle of a knob the section's zeros cancel its poles (b = a, b0 = 1): it then
    // passes a non-zero sample unchanged while its state is zero.
    Biquad bass;
    FirstOrderSection treble;

    // Treble designs for glides: per side (cut, boost) and ladder segment, b0, b1 and a1 at
    // fractions -1 / n .. (n + 1) / n of the segment.
    static constexpr size_t trebleSegments = 5;
    static constexpr int trebleGlideSteps = 64;
    std::array<double, 3 * 2 * trebleSegments * (trebleGlideSteps + 3)> trebleGlideTable {};
    bool bassCancels = false, trebleCancels = false;

    // At rest: the filters hold a state that a +0 input leaves exactly as it is (as in a mode
    // that plays no head, once the echoes have died away), with the Y and tone it gives. Any
    // design, reset or single-sample process ends it.
    bool silentFixedPoint = false;
    double silentY = 0.0, silentTone = 0.0;
};

//==============================================================================
inline void PlaybackChain::advanceAgeCrossfade() noexcept
{
    if (ageCountdown > 0)
    {
        if (--ageCountdown == 0)
        {
            for (size_t k = 0; k < 3; ++k)
                ageWeights[k] = (int) k == currentAge ? 1.0 : 0.0;
        }
        else
        {
            for (size_t k = 0; k < 3; ++k)
                ageWeights[k] += ageSteps[k];
        }
    }
}

inline double PlaybackChain::process (double headSum) noexcept
{
    silentFixedPoint = false;
    return age (saturate (headSum));
}

inline double PlaybackChain::saturate (double headSum) noexcept
{
    return shape (twoPole.process (onePole.process (highpass.process (headSum))) * normalisation);
}

inline double PlaybackChain::shape (double x) const noexcept
{
    // Saturation: hard clamp where the compression curve peaks, the compression itself,
    // then a soft limit that bounds the level near c.
    double magnitude = std::abs (x);
    if (magnitude > clamp)
    {
        magnitude = clamp;
        x = std::copysign (clamp, x);
    }
    x *= 1.0 - tuning.compressionA * magnitude / (1.0 + tuning.compressionB * magnitude);
    return softLimit (x);
}

inline double PlaybackChain::age (double x) noexcept
{
    // All three age paths run, so a crossfade starts from warmed-up filters.
    const double y0 = agePaths[0].process (x);
    double y1, y2;
    if (agesInLanes && ! agePaths[1].neutral)
    {
        ageLanes.process (x, y1, y2);
    }
    else
    {
        y1 = agePaths[1].process (x);
        y2 = agePaths[2].process (x);
    }
    if (ageCountdown > 0)
        return ageWeights[0] * y0 + ageWeights[1] * y1 + ageWeights[2] * y2;
    return currentAge == 0 ? y0 : (currentAge == 1 ? y1 : y2);
}

inline void PlaybackChain::AgeLanes::process (double x, double& y1, double& y2) noexcept
{
#if TAVILON_ENGINE_SSE2
    const __m128d input = _mm_set1_pd (x);
    const __m128d corrected = _mm_add_pd (_mm_mul_pd (_mm_load_pd (k0), input), _mm_mul_pd (_mm_load_pd (k1), _mm_load_pd (previous)));
    _mm_store_pd (previous, input);
    __m128d p = _mm_load_pd (pole);
    p = _mm_add_pd (p, _mm_mul_pd (_mm_load_pd (c), _mm_sub_pd (corrected, p)));
    _mm_store_pd (pole, p);
    const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (b0), p), _mm_load_pd (z1));
    _mm_store_pd (z1, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (b1), p), _mm_mul_pd (_mm_load_pd (a1), y)), _mm_load_pd (z2)));
    _mm_store_pd (z2, _mm_sub_pd (_mm_mul_pd (_mm_load_pd (b2), p), _mm_mul_pd (_mm_load_pd (a2), y)));
    y1 = _mm_cvtsd_f64 (y);
    y2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
#else
    double y[2];
    for (int lane = 0; lane < 2; ++lane)
    {
        const double corrected = k0[lane] * x + k1[lane] * previous[lane];
        previous[lane] = x;
        pole[lane] += c[lane] * (corrected - pole[lane]);
        const double p = pole[lane];
        y[lane] = b0[lane] * p + z1[lane];
        z1[lane] = b1[lane] * p - a1[lane] * y[lane] + z2[lane];
        z2[lane] = b2[lane] * p - a2[lane] * y[lane];
    }
    y1 = y[0];
    y2 = y[1];
#endif
}

inline double PlaybackChain::softLimit (double x) const noexcept
{
    const double r = std::abs (x) * inverseSoftLimitLevel;
    if (r < softLimitTableEnd)
    {
        const double position = r * softLimitTableScale;
        const int i = (int) position;
        const double t = position - i;
        const double* segment = softLimitTable.data() + 4 * i;
        return x * (segment[0] + t * (segment[1] + t * (segment[2] + t * segment[3])));
    }
    const double p = tuning.softLimitExponent;
    return x / std::pow (1.0 + std::pow (r, p), 1.0 / p);
}

inline void PlaybackChain::advanceLoopCut (LoopCut& cut, bool isHighCut) noexcept
{
    if (cut.fade != cut.fadeTarget)
    {
        cut.fade += cut.fadeTarget > cut.fade ? loopCutFadeStep : -loopCutFadeStep;
        if (cut.fade >= 1.0 || cut.fade <= 0.0)
        {
            cut.fade = cut.fadeTarget;
            if (cut.fadeTarget == 0.0)
                cut.filter.clear();
        }
    }

    if (cut.frequency != cut.targetFrequency)
    {
        stepLoopCutGlide (cut.frequency, cut.targetFrequency);
        designLoopCut (cut, isHighCut);
    }
}

inline void PlaybackChain::stepLoopCutGlide (double& frequency, double target) const noexcept
{
    frequency += (target - frequency) * loopCutGlideCoefficient;
    if (std::abs (target - frequency) < target * 1.0e-6)
        frequency = target;
}

inline void PlaybackChain::updateFeedback (double y) noexcept
{
    if (loopCutsRunning)
    {
        advanceLoopCut (lowCut, false);
        advanceLoopCut (highCut, true);
        if (lowCut.fade > 0.0)
            y = throughCut (y, lowCut.filter, lowCut.fade);
        if (highCut.fade > 0.0)
            y = throughCut (y, highCut.filter, highCut.fade);
        updateLoopCutsRunning();
    }
    feedbackSample = y;
}

inline double PlaybackChain::feedbackWrite (double feedbackGain, double highGain) noexcept
{
    return splitWrite (feedbackSample, feedbackSplit, feedbackGain, highGain);
}

inline double PlaybackChain::toneThrough (double y, Biquad& b, FirstOrderSection& t, bool bassCancels,
                                           bool trebleCancels) noexcept
{
    // With b = a, b0 = 1 and a zero state, y = x and the new state is b x - a x = +0 exactly.
    if (bassCancels && y != 0.0 && b.z1 == 0.0 && b.z2 == 0.0)
        b.z1 = b.z2 = 0.0;
    else
        y = b.process (y);

    if (trebleCancels && y != 0.0 && t.s == 0.0)
        t.s = 0.0;
    else
        y = t.process (y);
    return y;
}

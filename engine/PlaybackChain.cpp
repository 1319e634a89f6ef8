#include "PlaybackChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr double twoPi = 2.0 * FilterKit::pi;

// Sets a one-pole and its correction for the rate, keeping the filter state.
void designOnePoleKeepingState (RateMatchedOnePole& filter, double f, double ratio, double fs, bool rateMatching) noexcept
{
    RateMatchedOnePole design;
    RateMatch::designOnePole (design, f, ratio, fs, rateMatching);
    filter.setCoefficientsFrom (design);
}

// Position on a six-point ladder: |2 m - 1| * 5 split into a segment and a fraction.
struct LadderPoint
{
    size_t index;
    double fraction;
};

LadderPoint ladderPoint (double position) noexcept
{
    const double p = std::abs (2.0 * position - 1.0) * 5.0;
    const int i = std::min ((int) p, 4);
    return { (size_t) i, p - i };
}

double linearOnLadder (const std::array<double, 6>& table, LadderPoint l) noexcept
{
    return table[l.index] + l.fraction * (table[l.index + 1] - table[l.index]);
}

double geometricOnLadder (const std::array<double, 6>& table, LadderPoint l) noexcept
{
    return table[l.index] * std::pow (table[l.index + 1] / table[l.index], l.fraction);
}
} // namespace

PlaybackChain::PlaybackChain (const PlaybackTuning& t) : tuning (t)
{
    // Ages 1 and 2 run side by side when both filter (an age with no one-pole passes through).
    agesInLanes = tuning.ageOnePoleHz[1] > 0.0 && tuning.ageOnePoleHz[2] > 0.0;

    // The clamp and the compression bound the soft limit's input; the table covers that range.
    const double m = clampLevel (tuning);
    const double largestInput = m < 1.0e100 ? m * (1.0 - tuning.compressionA * m / (1.0 + tuning.compressionB * m)) : 0.0;
    inverseSoftLimitLevel = 1.0 / tuning.softLimitLevel;
    const double p = tuning.softLimitExponent;
    softLimitTableEnd = largestInput > 0.0 ? largestInput * inverseSoftLimitLevel * (1.0 + 1.0e-6) : 4.0;
    softLimitTableScale = softLimitSegments / softLimitTableEnd;

    // Values and slopes at the nodes, then each segment's cubic g0 + t (d0 + t (a + t b)).
    const double h = softLimitTableEnd / softLimitSegments;
    std::array<double, softLimitSegments + 1> value {}, slope {};
    for (int i = 0; i <= softLimitSegments; ++i)
    {
        const double r = i * h;
        const double rp = std::pow (r, p);
        value[(size_t) i] = std::pow (1.0 + rp, -1.0 / p);
        slope[(size_t) i] = -(i == 0 ? 0.0 : rp / r) * std::pow (1.0 + rp, -1.0 / p - 1.0) * h;
    }
    for (size_t i = 0; i <= (size_t) softLimitSegments; ++i)
    {
        // The last entry only guards the index; the input never reaches the table's end.
        const size_t next = std::min (i + 1, (size_t) softLimitSegments);
        const double g0 = value[i], d0 = slope[i], g1 = value[next], d1 = slope[next];
        double* segment = softLimitTable.data() + 4 * i;
        segment[0] = g0;
        segment[1] = d0;
        segment[2] = 3.0 * (g1 - g0) - 2.0 * d0 - d1;
        segment[3] = 2.0 * (g0 - g1) + d0 + d1;
    }
}

std::array<double, 2> PlaybackChain::playbackCorners (const PlaybackTuning& t, double speed) noexcept
{
    const double r = speed / t.referenceSpeed;
    return { t.onePoleReference * std::pow (r, t.onePoleExponent), t.twoPoleReference * std::pow (r, t.twoPoleExponent) };
}

double PlaybackChain::clampLevel (const PlaybackTuning& t) noexcept
{
    // Peak of x (1 - a x / (1 + b x)): the root of G F x^2 + H x + 1 = 0.
    const double a = t.compressionA, b = t.compressionB;
    const double G = b - a, F = b, H = 2.0 * G;
    if (F >= a)
        return 1.0e300;
    if (std::abs (G * F) < 1.0e-12)
        return -1.0 / H;
    return (-H - std::sqrt (H * H - 4.0 * G * F)) / (2.0 * G * F);
}

void PlaybackChain::prepare (double sampleRate, bool useRateMatching, int crossfadeLength) noexcept
{
    silentFixedPoint = false;
    fs = sampleRate;
    rateMatching = useRateMatching;
    rampLength = std::max (1, crossfadeLength);

    FilterDesign::rbjHighpass (highpass, tuning.highpassFrequency, tuning.highpassQ, fs);
    clamp = clampLevel (tuning);

    FilterDesign::impulseInvariantLowpass (feedbackSplit, tuning.feedbackSplitFrequency, tuning.feedbackSplitQ, fs);
    if (rateMatching)
    {
        Biquad refit = feedbackSplit;
        if (RateMatch::refitTwoPole (refit, RateMatch::TwoPoleKind::impulseInvariant,
                                     tuning.feedbackSplitFrequency, tuning.feedbackSplitQ, fs))
            feedbackSplit.setCoefficientsFrom (refit);
    }

    buildTrebleGlideTable();

    loopCutFadeStep = 1.0 / (tuning.loopCutFadeTime * fs);
    loopCutGlideCoefficient = 1.0 - std::exp (-1.0 / (fs * tuning.loopCutGlideTime));
    lowCut.frequency = lowCut.targetFrequency;
    highCut.frequency = highCut.targetFrequency;
    designLoopCut (lowCut, false);
    designLoopCut (highCut, true);
}

void PlaybackChain::reset (int age) noexcept
{
    silentFixedPoint = false;
    highpass.clear();
    onePole.clear();
    twoPole.clear();
    for (auto& path : agePaths)
        path.clear();
    ageLanes.clear();
    feedbackSplit.clear();
    feedbackSample = 0.0;
    lowCut.filter.clear();
    highCut.filter.clear();
    lowCut.fade = lowCut.fadeTarget;
    highCut.fade = highCut.fadeTarget;
    updateLoopCutsRunning();
    bass.clear();
    treble.clear();

    currentAge = appliedAge = std::clamp (age, 0, 2);
    for (size_t k = 0; k < 3; ++k)
    {
        ageWeights[k] = (int) k == currentAge ? 1.0 : 0.0;
        ageSteps[k] = 0.0;
    }
    ageCountdown = 0;
}

void PlaybackChain::recompute (int age, double speed, double bassPosition, double treblePosition) noexcept
{
    computeNormalisation();
    designAgePaths();

    currentAge = std::clamp (age, 0, 2);
    if (currentAge != appliedAge)
    {
        for (size_t k = 0; k < 3; ++k)
            ageSteps[k] = (((int) k == currentAge ? 1.0 : 0.0) - ageWeights[k]) / rampLength;
        ageCountdown = rampLength;
        appliedAge = currentAge;
    }

    redesignForSpeed (speed);
    designBass (bassPosition);
    designTreble (treblePosition);
}

void PlaybackChain::processRun (int count, const double* speeds, double* headSums, double* echoes,
                                double echoCalibration, double echoGain, const TrebleStep* trebleSteps) noexcept
{
    if (count <= 0)
        return;

    // Silent and settled: every input +0 and the filters at a state that +0 leaves exactly as it
    // is (checked below), so each sample gives the same Y and tone as the last.
    if (silentFixedPoint && trebleSteps == nullptr)
    {
        bool silent = true;
        for (int j = 0; j < count && silent; ++j)
            silent = isPositiveZero (headSums[j]) && ! needsRedesign (speeds[j]);
        if (silent)
        {
            for (int j = 0; j < count; ++j)
            {
                headSums[j] = silentY;
                echoes[j] = silentTone * echoCalibration * echoGain;
            }
            return;
        }
        silentFixedPoint = false;
    }

    // Two passes over the run, each stage in sample order: shorter loops let the processor
    // work on several samples' chains at once. The filters run on local copies, which the
    // stores to the rows cannot alias, so their states stay in registers across the samples.
    const bool endsSilent = isPositiveZero (headSums[count - 1]);
    {
        // Stretches of samples between redesigns, each with the designs it starts with.
        Biquad hp = highpass, tp = twoPole;
        RateMatchedOnePole op = onePole;
        const double threshold = tuning.redesignThreshold;
        for (int from = 0; from < count;)
        {
            if (movedFrom (speeds[from], designSpeed, threshold))
            {
                redesignForSpeed (speeds[from]);
                op.setCoefficientsFrom (onePole);
                tp.setCoefficientsFrom (twoPole);
            }
            int to = from + 1;
            while (to < count && ! movedFrom (speeds[to], designSpeed, threshold))
                ++to;
            respondStretch (hp, op, tp, headSums + from, to - from);
            from = to;
        }
        highpass = hp;
        onePole = op;
        twoPole = tp;
    }

    // The ages side by side in lanes, the one in use picked (ages without a filter pass through);
    // the loops are made with and without the treble's steps, so a held treble pays nothing.
    const bool agesAsLanes = agesInLanes && ! agePaths[1].neutral && agePaths[0].neutral && ageCountdown == 0;
    Biquad b = bass;
    FirstOrderSection t = treble;
    const auto agesAndTone = [&] (auto trebleGlides) noexcept
    {
        constexpr bool glides = decltype (trebleGlides)::value;
        if (agesAsLanes)
        {
            AgeLanes lanes = ageLanes;
            const int chosen = currentAge;
            // A flat tone whose state is zero keeps it zero (a zero sample gives zero products),
            // so every sample but a zero one passes unchanged and leaves the state +0, as in
            // toneThrough.
            const bool flat = ! glides && bassCancels && trebleCancels && b.z1 == 0.0 && b.z2 == 0.0 && t.s == 0.0;
            for (int j = 0; j < count; ++j)
            {
                if constexpr (glides)
                    applyTrebleTo (trebleSteps[j], t);
                const double x = headSums[j];
                double y1, y2;
                lanes.process (x, y1, y2);
                const double y = chosen == 0 ? x : (chosen == 1 ? y1 : y2);
                headSums[j] = y;
                double toned = y;
                if (flat && y != 0.0)
                    b.z1 = b.z2 = t.s = 0.0;
                else
                    toned = toneThrough (y, b, t, bassCancels, trebleCancels);
                echoes[j] = toned * echoCalibration * echoGain;
            }
            ageLanes = lanes;
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                if constexpr (glides)
                    applyTrebleTo (trebleSteps[j], t);
                const double y = age (headSums[j]);
                headSums[j] = y;
                echoes[j] = toneThrough (y, b, t, bassCancels, trebleCancels) * echoCalibration * echoGain;
            }
        }
    };
    if (trebleSteps != nullptr)
        agesAndTone (std::true_type {});
    else
        agesAndTone (std::false_type {});
    bass = b;
    treble = t;

    // After a silent sample, try one more: if it changes no state, the chain has come to rest.
    if (endsSilent && ! isAgeCrossfading())
    {
        const FilterStates before = saveStates();
        const double y = age (saturate (0.0));
        const double toned = tone (y);
        if (saveStates().equals (before))
        {
            silentFixedPoint = true;
            silentY = y;
            silentTone = toned;
        }
        else
        {
            restoreStates (before);
        }
    }
}

void PlaybackChain::respondStretch (Biquad& hp, RateMatchedOnePole& op, Biquad& tp, double* x, int n) const noexcept
{
    const bool neutral = op.correction.isNeutral();
    const double gain = normalisation;
#if TAVILON_ENGINE_SSE2
    if (n >= 3)
    {
        // A wavefront across the two biquads: at step t the high-pass (lane 0) takes sample t
        // while the two-pole (lane 1) takes sample t - 2, whose one-pole output came two steps
        // before; so neither lane waits on the other within a step, and the one-pole between
        // them has a step of slack. Each lane does Biquad::process's arithmetic in its order.
        double c0 = op.process (hp.process (x[0]), neutral);
        double c1 = op.process (hp.process (x[1]), neutral);
        const __m128d b0 = _mm_set_pd (tp.b0, hp.b0), b1 = _mm_set_pd (tp.b1, hp.b1), b2 = _mm_set_pd (tp.b2, hp.b2);
        const __m128d a1 = _mm_set_pd (tp.a1, hp.a1), a2 = _mm_set_pd (tp.a2, hp.a2);
        __m128d z1 = _mm_set_pd (tp.z1, hp.z1), z2 = _mm_set_pd (tp.z2, hp.z2);
        for (int t = 2; t < n; ++t)
        {
            const __m128d in = _mm_set_pd (c0, x[t]);
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0, in), z1);
            z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, in), _mm_mul_pd (a1, y)), z2);
            z2 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, y));
            x[t - 2] = shape (_mm_cvtsd_f64 (_mm_unpackhi_pd (y, y)) * gain);
            c0 = c1;
            c1 = op.process (_mm_cvtsd_f64 (y), neutral);
        }
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, z1);
        hp.z1 = lanes[0];
        tp.z1 = lanes[1];
        _mm_store_pd (lanes, z2);
        hp.z2 = lanes[0];
        tp.z2 = lanes[1];
        x[n - 2] = shape (tp.process (c0) * gain);
        x[n - 1] = shape (tp.process (c1) * gain);
        return;
    }
#endif
    for (int j = 0; j < n; ++j)
        x[j] = shape (tp.process (op.process (hp.process (x[j]), neutral)) * gain);
}

void PlaybackChain::feedbackRun (int count, const double* ys, double* writes, double feedbackGain, double highGain) noexcept
{
    if (loopCutsRunning)
    {
        if (lowCut.fade == lowCut.fadeTarget && highCut.fade == highCut.fadeTarget)
        {
            for (int start = 0; start < count; start += cutRunLength)
                settledCutsRun (std::min (cutRunLength, count - start), ys + start, writes + start, feedbackGain, highGain);
            return;
        }

        for (int j = 0; j < count; ++j)
        {
            writes[j] = feedbackWrite (feedbackGain, highGain);
            updateFeedback (ys[j]);
        }
        return;
    }

    // Without the loop cuts, they stay off for the run.
    PlainFeedback feedback = plainFeedback (feedbackGain, highGain);
    for (int j = 0; j < count; ++j)
        writes[j] = feedback.next (ys[j]);
    endPlainFeedback (feedback);
}

// With the fades settled, the cuts stay running and each keeps its fade through the run; a
// cut's glide only moves until it lands, so its redesigns are the run's first samples. Those
// designs are made first, together (they depend only on the glide's frequencies), then the
// filters run on copies of their states.
void PlaybackChain::settledCutsRun (int count, const double* ys, double* writes, double feedbackGain, double highGain) noexcept
{
    int lowGlide = 0, highGlide = 0;
    glideLoopCuts (count, lowGlide, highGlide);

    Biquad split = feedbackSplit, low = lowCut.filter, high = highCut.filter;
    const double lowFade = lowCut.fade, highFade = highCut.fade;
    double sample = feedbackSample;
    for (int j = 0; j < count; ++j)
    {
        writes[j] = splitWrite (sample, split, feedbackGain, highGain);
        if (j < lowGlide)
            low.setCoefficientsFrom (cutDesigns[0][(size_t) j]);
        if (j < highGlide)
            high.setCoefficientsFrom (cutDesigns[1][(size_t) j]);
        double y = ys[j];
        if (lowFade > 0.0)
            y = throughCut (y, low, lowFade);
        if (highFade > 0.0)
            y = throughCut (y, high, highFade);
        sample = y;
    }
    feedbackSplit = split;
    lowCut.filter = low;
    highCut.filter = high;
    feedbackSample = sample;
}

// Both glides in one loop, on copies, so that their recursions overlap.
void PlaybackChain::glideLoopCuts (int count, int& lowSteps, int& highSteps) noexcept
{
    double low = lowCut.frequency, high = highCut.frequency;
    const double lowTarget = lowCut.targetFrequency, highTarget = highCut.targetFrequency;
    for (int j = 0; j < count; ++j)
    {
        const bool lowGlides = low != lowTarget, highGlides = high != highTarget;
        if (! (lowGlides || highGlides))
            break;
        if (lowGlides)
        {
            stepLoopCutGlide (low, lowTarget);
            cutFrequencies[0][(size_t) j] = low;
            lowSteps = j + 1;
        }
        if (highGlides)
        {
            stepLoopCutGlide (high, highTarget);
            cutFrequencies[1][(size_t) j] = high;
            highSteps = j + 1;
        }
    }
    lowCut.frequency = low;
    highCut.frequency = high;
    FilterDesign::loopCutHighpassRun (cutFrequencies[0].data(), lowSteps, tuning.loopCutQ, fs, cutDesigns[0].data());
    FilterDesign::loopCutLowpassRun (cutFrequencies[1].data(), highSteps, fs, cutDesigns[1].data());
}

template <typename Chain, typename Visit>
void PlaybackChain::visitStates (Chain& chain, Visit&& visit) noexcept
{
    visit (chain.highpass.z1); visit (chain.highpass.z2);
    visit (chain.onePole.correction.previous); visit (chain.onePole.pole.y);
    visit (chain.twoPole.z1); visit (chain.twoPole.z2);
    for (auto& path : chain.agePaths)
    {
        visit (path.onePole.correction.previous); visit (path.onePole.pole.y);
        visit (path.twoPole.z1); visit (path.twoPole.z2);
    }
    for (int lane = 0; lane < 2; ++lane)
    {
        visit (chain.ageLanes.previous[lane]); visit (chain.ageLanes.pole[lane]);
        visit (chain.ageLanes.z1[lane]); visit (chain.ageLanes.z2[lane]);
    }
    visit (chain.bass.z1); visit (chain.bass.z2);
    visit (chain.treble.s);
}

PlaybackChain::FilterStates PlaybackChain::saveStates() const noexcept
{
    FilterStates f;
    size_t i = 0;
    visitStates (*this, [&f, &i] (double v) noexcept { f.values[i++] = v; });
    return f;
}

void PlaybackChain::restoreStates (const FilterStates& f) noexcept
{
    size_t i = 0;
    visitStates (*this, [&f, &i] (double& v) noexcept { v = f.values[i++]; });
}

void PlaybackChain::computeNormalisation() noexcept
{
    // Gain of the playback response at 1 kHz at the reference speed, as voiced at 48 kHz.
    const double f = tuning.normalisationFrequency;
    const double rate = rateMatching ? FilterKit::referenceRate : fs;

    Biquad referenceHighpass = highpass;
    if (rateMatching)
        FilterDesign::rbjHighpass (referenceHighpass, tuning.highpassFrequency, tuning.highpassQ, rate);

    Biquad referenceTwoPole;
    FilterDesign::impulseInvariantLowpass (referenceTwoPole, tuning.twoPoleReference, tuning.twoPoleQ, rate);

    const double e = std::exp (-twoPi * tuning.onePoleReference / rate);
    const double onePoleMagnitude = (1.0 - e) / std::sqrt (1.0 - 2.0 * e * std::cos (twoPi * f / rate) + e * e);

    const double h = FilterDesign::magnitude (referenceHighpass, f, rate)
                     * FilterDesign::magnitude (referenceTwoPole, f, rate) * onePoleMagnitude;
    normalisation = 1.0 / std::max (1.0e-6, h);
}

void PlaybackChain::designAgePaths() noexcept
{
    silentFixedPoint = false;
    for (size_t k = 0; k < 3; ++k)
    {
        AgePath& path = agePaths[k];
        const double f1 = tuning.ageOnePoleHz[k], f2 = tuning.ageTwoPoleHz[k], q = tuning.ageTwoPoleQ[k];
        path.neutral = ! (f1 > 0.0);
        if (path.neutral)
        {
            path.onePole.correction.setNeutral();
            path.onePole.pole.c = 1.0;
            path.twoPole.setNeutral();
            continue;
        }

        designOnePoleKeepingState (path.onePole, f1, tuning.plainLimitRatio, fs, rateMatching);
        Biquad design;
        FilterDesign::impulseInvariantLowpass (design, std::min (f2, tuning.plainLimitRatio * fs), q, fs);
        if (rateMatching)
            RateMatch::refitTwoPole (design, RateMatch::TwoPoleKind::impulseInvariant,
                                     std::min (f2, tuning.refitTwoPoleLimit), q, fs);
        path.twoPole.setCoefficientsFrom (design);
    }

    if (agesInLanes)
    {
        ageLanes.setCoefficients (0, agePaths[1]);
        ageLanes.setCoefficients (1, agePaths[2]);
    }
}

void PlaybackChain::AgeLanes::setCoefficients (int lane, const AgePath& path) noexcept
{
    k0[lane] = path.onePole.correction.k0;
    k1[lane] = path.onePole.correction.k1;
    c[lane] = path.onePole.pole.c;
    b0[lane] = path.twoPole.b0;
    b1[lane] = path.twoPole.b1;
    b2[lane] = path.twoPole.b2;
    a1[lane] = path.twoPole.a1;
    a2[lane] = path.twoPole.a2;
}

void PlaybackChain::AgeLanes::clear() noexcept
{
    for (int lane = 0; lane < 2; ++lane)
        previous[lane] = pole[lane] = z1[lane] = z2[lane] = 0.0;
}

void PlaybackChain::redesignForSpeed (double speed) noexcept
{
    silentFixedPoint = false;
    designSpeed = speed;
    const auto corners = playbackCorners (tuning, speed);

    designOnePoleKeepingState (onePole, corners[0], tuning.plainLimitRatio, fs, rateMatching);

    Biquad design;
    FilterDesign::impulseInvariantLowpass (design, std::min (corners[1], tuning.plainLimitRatio * fs), tuning.twoPoleQ, fs);
    if (rateMatching)
        RateMatch::refitTwoPole (design, RateMatch::TwoPoleKind::impulseInvariant,
                                 std::min (corners[1], tuning.refitTwoPoleLimit), tuning.twoPoleQ, fs);
    twoPole.setCoefficientsFrom (design);
}

void PlaybackChain::designBass (double position) noexcept
{
    silentFixedPoint = false;
    const auto l = ladderPoint (position);
    const double dB = linearOnLadder (tuning.bassDb, l);
    const double A = std::pow (10.0, dB / 40.0);
    const double w0 = twoPi * geometricOnLadder (tuning.bassHz, l);
    const double q1 = geometricOnLadder (tuning.bassQ1, l);
    const double q2 = geometricOnLadder (tuning.bassQ2, l);

    // Boost: (s^2 + (A w0 / Q1) s + (A w0)^2) / (s^2 + (w0 / Q2) s + w0^2); a cut is its reciprocal.
    const double nb = A * w0 / q1, nc = A * w0 * A * w0;
    const double db = w0 / q2, dc = w0 * w0;
    if (position >= 0.5)
        FilterDesign::bilinear (bass, 1.0, nb, nc, 1.0, db, dc, fs);
    else
        FilterDesign::bilinear (bass, 1.0, db, dc, 1.0, nb, nc, fs);
    bassCancels = bass.b0 == 1.0 && bass.b1 == bass.a1 && bass.b2 == bass.a2;
}

// Zero and pole of the treble shelf at a ladder segment and fraction, on the boost side or
// the cut side.
std::array<double, 2> PlaybackChain::trebleCorners (const PlaybackTuning& t, bool boost, size_t segment,
                                                    double fraction) noexcept
{
    const LadderPoint l { segment, fraction };
    if (boost)
    {
        const double g = std::pow (10.0, linearOnLadder (t.trebleBoostDb, l) / 20.0);
        const double fz = geometricOnLadder (t.trebleBoostZeroHz, l);
        return { fz, fz * g };
    }
    const double g = std::pow (10.0, linearOnLadder (t.trebleCutDb, l) / 20.0);
    const double fp = geometricOnLadder (t.trebleCutPoleHz, l);
    return { fp * g, fp };
}

void PlaybackChain::designTrebleSection (FirstOrderSection& section, double fz, double fp) const noexcept
{
    FilterDesign::firstOrderShelf (section, fz, fp, fs);
    if (rateMatching)
    {
        FirstOrderSection refit = section;
        if (RateMatch::refitFirstOrderShelf (refit, fz, fp, fs))
        {
            section.b0 = refit.b0;
            section.b1 = refit.b1;
            section.a1 = refit.a1;
        }
    }
}

void PlaybackChain::designTreble (double position) noexcept
{
    silentFixedPoint = false;
    const auto l = ladderPoint (position);
    const auto corners = trebleCorners (tuning, position >= 0.5, l.index, l.fraction);
    designTrebleSection (treble, corners[0], corners[1]);
    trebleCancels = treble.b0 == 1.0 && treble.b1 == treble.a1;
}

void PlaybackChain::buildTrebleGlideTable() noexcept
{
    // Each ladder segment's designs at fractions k / n for k = -1 .. n + 1: the formulas of a
    // segment are smooth in its fraction, also just past its ends, so a cubic through four
    // neighbouring designs stays within about 1e-9 of the design itself.
    for (size_t side = 0; side < 2; ++side)
        for (size_t segment = 0; segment < trebleSegments; ++segment)
            for (int k = -1; k <= trebleGlideSteps + 1; ++k)
            {
                const auto corners = trebleCorners (tuning, side == 1, segment, (double) k / trebleGlideSteps);
                FirstOrderSection design;
                designTrebleSection (design, corners[0], corners[1]);
                double* node = trebleGlideTable.data() + trebleNodeIndex (side, segment, k + 1);
                node[0] = design.b0;
                node[1] = design.b1;
                node[2] = design.a1;
            }
}

void PlaybackChain::glideTreble (double position) noexcept
{
    silentFixedPoint = false;
    const auto l = ladderPoint (position);
    const double x = l.fraction * trebleGlideSteps;
    const int k = std::min ((int) x, trebleGlideSteps - 1);
    const double u = x - k;

    // Cubic through the designs at k - 1, k, k + 1 and k + 2 (Lagrange weights).
    const double um1 = u + 1.0, u1 = u - 1.0, u2 = u - 2.0;
    const double w0 = -u * u1 * u2 * (1.0 / 6.0);
    const double w1 = um1 * u1 * u2 * 0.5;
    const double w2 = -um1 * u * u2 * 0.5;
    const double w3 = um1 * u * u1 * (1.0 / 6.0);
    const double* node = trebleGlideTable.data() + trebleNodeIndex (position >= 0.5 ? 1 : 0, l.index, k);
    double c[3];
    for (int j = 0; j < 3; ++j)
        c[j] = w0 * node[j] + w1 * node[3 + j] + w2 * node[6 + j] + w3 * node[9 + j];
    treble.b0 = c[0];
    treble.b1 = c[1];
    treble.a1 = c[2];
    trebleCancels = treble.b0 == 1.0 && treble.b1 == treble.a1;
}

void PlaybackChain::setLoopCuts (bool lowCutOn, double lowCutHz, bool highCutOn, double highCutHz) noexcept
{
    lowCut.fadeTarget = lowCutOn ? 1.0 : 0.0;
    highCut.fadeTarget = highCutOn ? 1.0 : 0.0;
    lowCut.targetFrequency = lowCutHz;
    highCut.targetFrequency = highCutHz;
    updateLoopCutsRunning();
}

void PlaybackChain::designLoopCut (LoopCut& cut, bool isHighCut) noexcept
{
    if (isHighCut)
        FilterDesign::loopCutLowpass (cut.filter, cut.frequency, fs);
    else
        FilterDesign::loopCutHighpass (cut.filter, cut.frequency, tuning.loopCutQ, fs);
}

#include "SpringReverb.h"

#include <algorithm>
#include <cmath>

// SSE2 lanes where every x86-64 has them; define TAVILON_REVERB_SSE2=0 for the portable loop.
#ifndef TAVILON_REVERB_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define TAVILON_REVERB_SSE2 1
 #else
  #define TAVILON_REVERB_SSE2 0
 #endif
#endif

#if TAVILON_REVERB_SSE2
 #include <emmintrin.h>
#endif

namespace
{
constexpr double twoPi = 2.0 * FilterKit::pi;

bool isSubnormal (double v) noexcept { return std::fpclassify (v) == FP_SUBNORMAL; }
} // namespace

void SpringReverb::prepare (double fs, bool rateMatching, const ReverbTuning& t)
{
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
    driveHighpass1.clear();
    driveHighpass2.clear();
    driveLowpass1.clear();
    driveLowpass2.clear();
    bandLimit1.clear();
    bandLimit2.clear();
}

// All-pass (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2) in transposed direct form II.
// The six chains are independent within a sample, so each section runs for all six side by
// side: in pairs of SSE2 lanes where available, otherwise as a plain loop. Both do exactly
// the same arithmetic per chain, in the same order.
void SpringReverb::runChains (double* x) noexcept
{
    double* s1 = state1.data();
    double* s2 = state2.data();

#if TAVILON_REVERB_SSE2
    static_assert (numChains == 6, "three lane pairs");
    const __m128d a1 = _mm_set1_pd (allpassA1);
    const __m128d a2 = _mm_set1_pd (allpassA2);

    // A section's output is the next section's input, so its products a1 y and a2 y are the
    // next section's a1 x and a2 x: each product is formed once and used twice.
    struct Lanes
    {
        __m128d x, a1x, a2x;
    };

    const auto section = [a1, a2] (Lanes& v, double* p1, double* p2) noexcept
    {
        const __m128d y = _mm_add_pd (v.a2x, _mm_load_pd (p1));
        const __m128d a1y = _mm_mul_pd (a1, y);
        const __m128d a2y = _mm_mul_pd (a2, y);
        _mm_store_pd (p1, _mm_add_pd (_mm_sub_pd (v.a1x, a1y), _mm_load_pd (p2)));
        _mm_store_pd (p2, _mm_sub_pd (v.x, a2y));
        v = { y, a1y, a2y };
    };

    const auto start = [a1, a2] (const double* in) noexcept
    {
        const __m128d v = _mm_loadu_pd (in);
        return Lanes { v, _mm_mul_pd (a1, v), _mm_mul_pd (a2, v) };
    };

    Lanes v0 = start (x), v1 = start (x + 2), v2 = start (x + 4);
    for (int k = 0; k < numSections; ++k, s1 += numChains, s2 += numChains)
    {
        section (v0, s1, s2);
        section (v1, s1 + 2, s2 + 2);
        section (v2, s1 + 4, s2 + 4);
    }
    _mm_storeu_pd (x, v0.x);
    _mm_storeu_pd (x + 2, v1.x);
    _mm_storeu_pd (x + 4, v2.x);
#else
    const double a1 = allpassA1, a2 = allpassA2;
    for (int k = 0; k < numSections; ++k, s1 += numChains, s2 += numChains)
    {
        for (int c = 0; c < numChains; ++c)
        {
            const double v = x[c];
            const double y = a2 * v + s1[c];
            s1[c] = a1 * v - a1 * y + s2[c];
            s2[c] = v - a2 * y;
            x[c] = y;
        }
    }
#endif
}

double SpringReverb::processSample (double x) noexcept
{
    double u = x + denormalOffset;
    u = driveHighpass1.process (u);
    u = driveHighpass2.process (u);
    u = driveLowpass1.process (u);
    u = driveLowpass2.process (u);
    u = bandLimit1.process (u);
    u = bandLimit2.process (u);
    u *= driveGain;

    double chain[numChains];
    for (int i = 0; i < numLines; ++i)
    {
        const auto& line = lines[(size_t) i];
        chain[2 * i] = line.bufferA[(size_t) line.index];
        chain[2 * i + 1] = line.bufferB[(size_t) line.index];
    }

    runChains (chain);

    double out = 0.0;
    for (int i = 0; i < numLines; ++i)
    {
        auto& line = lines[(size_t) i];
        const double a = chain[2 * i] * line.chainGain;
        const double b = chain[2 * i + 1] * line.chainGain;
        const double d = line.damping.process (b);
        out += a;
        line.bufferA[(size_t) line.index] = (float) (d * line.polarity + u * line.inputGain);
        line.bufferB[(size_t) line.index] = (float) a;
        if (++line.index == line.length)
            line.index = 0;
    }
    return out;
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

    if (anySubnormal (state1) || anySubnormal (state2))
        return true;

    for (const auto* b : { &driveHighpass1, &driveHighpass2, &bandLimit1, &bandLimit2 })
        if (isSubnormal (b->z1) || isSubnormal (b->z2))
            return true;

    for (const auto* p : { &driveLowpass1, &driveLowpass2 })
        if (isSubnormal (p->pole.y) || isSubnormal (p->correction.previous))
            return true;

    return false;
}

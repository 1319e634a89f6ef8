/*
 * Turns corner frequencies, quality factors and a sample rate into filter coefficients, and
 * measures the magnitude of finished sections. The section designs check the rate first, clamp
 * frequency and quality where they take them, and store their results only if finite; otherwise
 * the section becomes neutral and passes its input through. Delay states are left alone, so a
 * section can be redesigned while it runs. The loop cuts can also be designed in runs, where pairs
 * of frequencies go through SSE2 lanes that must mirror the single designs operation by operation,
 * and the single designs finish whatever the pairs leave.
 */
#include "FilterKit.h"

#include "EngineSse2.h"
#include "FastMath.h"
#include "FilterKitInternals.h"

#include <algorithm>
#include <cmath>
#include <complex>

using namespace FilterKitInternals;

namespace
{
// Entry guards that keep degenerate requests finite: frequencies are kept above
// minimumFrequency and quality factors inside [minimumQ, maximumQ].
constexpr double minimumFrequency = 1.0e-3;
constexpr double minimumQ = 1.0e-3;
constexpr double maximumQ = 1.0e3;

// Clamps a design frequency into [minimumFrequency, upper]; false for NaN.
bool guardFrequency (double& f, double upper) noexcept
{
    if (std::isnan (f))
        return false;

    // std::clamp needs minimumFrequency <= upper, so callers test isUsableRate first: from 1000 Hz
    // up, even 0.45 fs is at least 450. A NaN would pass through the clamp unchanged, hence the
    // separate test; infinities end at a bound.
    f = std::clamp (f, minimumFrequency, upper);
    return true;
}

bool guardQ (double& q) noexcept
{
    if (std::isnan (q))
        return false;

    // Keeps later divisions by q finite: a q of 0 becomes 0.001, so 1 / (4 q^2) is at most 250000.
    q = std::clamp (q, minimumQ, maximumQ);
    return true;
}

void setCoefficients (Biquad& s, double b0, double b1, double b2, double a1, double a2) noexcept
{
    // The set is checked as a whole before anything is written, so one bad value cannot leave s
    // with a mixture of old and new coefficients. Both outcomes keep z1 and z2.
    Biquad candidate;
    candidate.b0 = b0;
    candidate.b1 = b1;
    candidate.b2 = b2;
    candidate.a1 = a1;
    candidate.a2 = a2;

    if (isFinite (candidate))
        s.setCoefficientsFrom (candidate);
    else
        s.setNeutral();
}
} // namespace

//==============================================================================
double FilterDesign::onePoleCoefficient (double f, double fs) noexcept
{
    // With a coefficient of 1 a one-pole follows its input exactly, the counterpart of a neutral
    // section.
    if (! isUsableRate (fs) || std::isnan (f))
        return 1.0;

    // A negative f counts as 0 and gives 0, which holds the pole's output still. For example, 1000
    // Hz at 48000 gives 1 - exp(-0.1309), about 0.123.
    return 1.0 - std::exp (-twoPi * std::max (f, 0.0) / fs);
}

namespace
{
// The RBJ high-pass from the sine and cosine of its corner angle.
void setRbjHighpass (Biquad& section, double cosW, double sinW, double q) noexcept
{
    // Everything is divided by a0 because Biquad assumes a0 = 1. The numerator is b0 (1 - 2 z^-1 +
    // z^-2), which sums to 0, so DC is blocked completely.
    const double alpha = sinW / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cosW) / (2.0 * a0);
    setCoefficients (section, b0, -(1.0 + cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0);
}
} // namespace

void FilterDesign::rbjHighpass (Biquad& section, double f, double q, double fs) noexcept
{
    // The rate must be tested first, since it sets the clamp's upper bound. At 0.45 fs the angle
    // is 0.9 pi, where the sine is still positive, so alpha stays above 0 and a0 above 1.
    if (! isUsableRate (fs) || ! guardFrequency (f, 0.45 * fs) || ! guardQ (q))
    {
        section.setNeutral();
        return;
    }

    const double w = twoPi * f / fs;
    setRbjHighpass (section, std::cos (w), std::sin (w), q);
}

void FilterDesign::loopCutHighpass (Biquad& section, double f, double q, double fs) noexcept
{
    if (! isUsableRate (fs) || ! guardFrequency (f, 0.45 * fs) || ! guardQ (q))
    {
        section.setNeutral();
        return;
    }

    double sinW, cosW;
    // sincos delivers the sine first, while setRbjHighpass expects the cosine first.
    FastMath::sincos (twoPi * f / fs, sinW, cosW);
    setRbjHighpass (section, cosW, sinW, q);
}

void FilterDesign::loopCutLowpass (Biquad& section, double f, double fs) noexcept
{
    if (! isUsableRate (fs) || ! guardFrequency (f, 0.45 * fs))
    {
        section.setNeutral();
        return;
    }

    double sinW, cosW;
    FastMath::sincos (twoPi * f / fs, sinW, cosW);
    // The divisor takes the place of 2 q, so q is fixed at about 0.7071. The numerator and
    // denominator both sum to 2 (1 - cos w) / a0, giving unity gain at DC.
    const double alpha = sinW / 1.4142;
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosW) / (2.0 * a0);
    setCoefficients (section, b0, (1.0 - cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0);
}

namespace
{
#if TAVILON_ENGINE_SSE2
// FastMath::sincos of two arguments below 1e5 in magnitude, in SSE2 lanes: each lane takes the
// same operations as the single call (the unreduced argument where it is within pi / 4), then
// the quadrant's swap and signs.
inline void sincosPair (__m128d x, __m128d& sine, __m128d& cosine) noexcept
{
    using namespace FastMath::detail;
    const auto& S = sinTailCoefficients;
    const auto& C = cosTailCoefficients;
    const auto all = [] (double v) noexcept { return _mm_set1_pd (v); };

    // Clearing the sign bit gives |x|; the resulting all-ones or all-zeros mask selects per lane
    // below.
    const __m128d unreduced = _mm_cmple_pd (_mm_andnot_pd (all (-0.0), x), all (quarterPi));
    // Adding the large shift rounds x * 2 / pi to a whole number of quarter turns, and subtracting
    // it again recovers that number as a double. The two steps must not be folded together. For x
    // = 2, 1.273 rounds to q = 1 and about 0.4292 remains.
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, all (twoOverPi)), all (roundingShift));
    const __m128d qd = _mm_sub_pd (shifted, all (roundingShift));
    const __m128d a = _mm_sub_pd (x, _mm_mul_pd (qd, all (halfPi1)));
    const __m128d b = _mm_mul_pd (qd, all (halfPi2));
    const __m128d y = _mm_sub_pd (a, b);
    // yb and yError recover exactly what rounding lost in a - b. The tail adds the last part of pi
    // / 2, and rLo keeps what does not fit into reduced, so the remainder is carried in two
    // doubles.
    const __m128d yb = _mm_sub_pd (y, a);
    const __m128d yError = _mm_sub_pd (_mm_sub_pd (a, _mm_sub_pd (y, yb)), _mm_add_pd (b, yb));
    const __m128d tail = _mm_sub_pd (yError, _mm_mul_pd (qd, all (halfPi3)));
    const __m128d reduced = _mm_add_pd (y, tail);
    const __m128d r = _mm_or_pd (_mm_and_pd (unreduced, x), _mm_andnot_pd (unreduced, reduced));
    const __m128d rLo = _mm_andnot_pd (unreduced, _mm_sub_pd (tail, _mm_sub_pd (reduced, y)));

    const __m128d z = _mm_mul_pd (r, r);
    const __m128d z2 = _mm_mul_pd (z, z);
    const __m128d z4 = _mm_mul_pd (z2, z2);
    // The polynomials are evaluated in pairs of neighbouring coefficients joined by z^2 and z^4.
    // Regrouping the terms would change the rounding and break the bit-for-bit match with the
    // single call.
    const auto sinPair = [&] (int k) noexcept { return _mm_add_pd (all (S[k]), _mm_mul_pd (z, all (S[k + 1]))); };
    const auto cosPair = [&] (int k) noexcept { return _mm_sub_pd (all (C[k]), _mm_mul_pd (z, all (C[k + 1]))); };
    const __m128d sinTail = _mm_add_pd (_mm_add_pd (sinPair (0), _mm_mul_pd (z2, sinPair (2))), _mm_mul_pd (z4, sinPair (4)));
    const __m128d cosTail = _mm_add_pd (_mm_add_pd (cosPair (0), _mm_mul_pd (z2, cosPair (2))), _mm_mul_pd (z4, cosPair (4)));
    // The low part enters through the first-order terms: rLo times cos r, taken as 1 - z / 2, for
    // the sine, and minus r rLo for the cosine.
    const __m128d s = _mm_add_pd (r, _mm_add_pd (_mm_mul_pd (_mm_mul_pd (r, z), sinTail),
                                                 _mm_mul_pd (rLo, _mm_sub_pd (all (1.0), _mm_mul_pd (all (0.5), z)))));
    const __m128d c = _mm_sub_pd (all (1.0), _mm_sub_pd (_mm_mul_pd (all (0.5), z),
                                                         _mm_sub_pd (_mm_mul_pd (z2, cosTail), _mm_mul_pd (r, rLo))));

    // q's low bits are those of the shifted argument's pattern (roundingShift's are 0), and 0
    // where unreduced. An odd q swaps sine and cosine; bit 1 negates the sine, bit 0 xor bit 1
    // the cosine.
    const __m128i q = _mm_castpd_si128 (_mm_andnot_pd (unreduced, shifted));
    // Each shift moves its bit to the sign position of the 64-bit lane, ready to be used as a sign
    // flip. With q = 1 (x = 2), sine and cosine swap and only the cosine is negated: 0.909 and
    // -0.416.
    const __m128i bit0 = _mm_slli_epi64 (q, 63), bit1 = _mm_slli_epi64 (_mm_srli_epi64 (q, 1), 63);
    // SSE2 has no 64-bit arithmetic shift, so the sign is spread over the upper 32 bits and then
    // copied to the lower half, giving a full-width mask.
    const __m128d swap = _mm_castsi128_pd (_mm_shuffle_epi32 (_mm_srai_epi32 (bit0, 31), _MM_SHUFFLE (3, 3, 1, 1)));
    sine = _mm_xor_pd (_mm_or_pd (_mm_and_pd (swap, c), _mm_andnot_pd (swap, s)), _mm_castsi128_pd (bit1));
    cosine = _mm_xor_pd (_mm_or_pd (_mm_and_pd (swap, s), _mm_andnot_pd (swap, c)), _mm_castsi128_pd (_mm_xor_si128 (bit0, bit1)));
}
#endif

// The loop cut designs of a glide, two frequencies at a time where SSE2 has lanes: the guards,
// the angle, its sine and cosine and the coefficients' arithmetic in each lane as in the single
// design (every angle lies within 0.45 turns, far inside sincos's range), then each section's
// coefficients set (or left neutral) as setCoefficients does.
template <bool isHighpass>
void loopCutRun (const double* f, int n, double q, double fs, Biquad* sections) noexcept
{
    // Shared by both loops: the single designs start where the pairs stopped. With n = 5 the pairs
    // cover 0 to 3 and index 4 is done singly; an unusable rate or a NaN q leaves all of them to
    // the single designs.
    int j = 0;
#if TAVILON_ENGINE_SSE2
    if (isUsableRate (fs) && (! isHighpass || guardQ (q)))
    {
        const __m128d lowest = _mm_set1_pd (minimumFrequency), highest = _mm_set1_pd (0.45 * fs);
        const __m128d one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0);
        const __m128d alphaDivisor = _mm_set1_pd (isHighpass ? 2.0 * q : 1.4142);
        for (; j + 2 <= n; j += 2)
        {
            const __m128d frequencies = _mm_loadu_pd (f + j);
            // Must come before the clamp: _mm_max_pd returns its second operand for a NaN, which
            // would yield a design at minimumFrequency instead of a neutral section.
            if (_mm_movemask_pd (_mm_cmpunord_pd (frequencies, frequencies)) != 0)
                break; // a NaN: the single designs take the rest
            // std::clamp's result for every number (its bounds are never zeros).
            const __m128d clamped = _mm_min_pd (_mm_max_pd (frequencies, lowest), highest);
            __m128d sinW, cosW;
            // Multiplies before dividing, as twoPi * f / fs does in the single designs, so that
            // the angle rounds identically.
            sincosPair (_mm_div_pd (_mm_mul_pd (_mm_set1_pd (twoPi), clamped), _mm_set1_pd (fs)), sinW, cosW);

            const __m128d alpha = _mm_div_pd (sinW, alphaDivisor);
            const __m128d a0 = _mm_add_pd (one, alpha);
            // High-pass: b0 = (1 + cos w) / (2 a0), b1 = -(1 + cos w) / a0; low-pass: 1 - cos w.
            const __m128d numerator = isHighpass ? _mm_add_pd (one, cosW) : _mm_sub_pd (one, cosW);
            const __m128d b0 = _mm_div_pd (numerator, _mm_mul_pd (two, a0));
            const __m128d b1 = _mm_div_pd (isHighpass ? _mm_xor_pd (numerator, _mm_set1_pd (-0.0)) : numerator, a0);
            const __m128d a1 = _mm_div_pd (_mm_mul_pd (_mm_set1_pd (-2.0), cosW), a0);
            const __m128d a2 = _mm_div_pd (_mm_sub_pd (one, alpha), a0);

            // Both designs finite (x - x is 0 only for a finite x): set as setCoefficients sets
            // them; otherwise it decides.
            const __m128d zero = _mm_setzero_pd();
            const auto finite = [zero] (__m128d v) noexcept { return _mm_cmpeq_pd (_mm_sub_pd (v, v), zero); };
            Biquad& first = sections[j];
            Biquad& second = sections[j + 1];
            // The mask is 3 only when both lanes pass. If one fails, both go through
            // setCoefficients, which makes just the bad one neutral.
            if (_mm_movemask_pd (_mm_and_pd (_mm_and_pd (finite (b0), finite (b1)), _mm_and_pd (finite (a1), finite (a2)))) == 3)
            {
                // The low lane belongs to f[j] and the high lane to f[j + 1]. b2 equals b0 in both
                // filter types.
                _mm_storel_pd (&first.b0, b0);
                _mm_storel_pd (&first.b1, b1);
                _mm_storel_pd (&first.b2, b0);
                _mm_storel_pd (&first.a1, a1);
                _mm_storel_pd (&first.a2, a2);
                _mm_storeh_pd (&second.b0, b0);
                _mm_storeh_pd (&second.b1, b1);
                _mm_storeh_pd (&second.b2, b0);
                _mm_storeh_pd (&second.a1, a1);
                _mm_storeh_pd (&second.a2, a2);
                continue;
            }
            double b0s[2], b1s[2], a1s[2], a2s[2];
            _mm_storeu_pd (b0s, b0);
            _mm_storeu_pd (b1s, b1);
            _mm_storeu_pd (a1s, a1);
            _mm_storeu_pd (a2s, a2);
            setCoefficients (first, b0s[0], b1s[0], b0s[0], a1s[0], a2s[0]);
            setCoefficients (second, b0s[1], b1s[1], b0s[1], a1s[1], a2s[1]);
        }
    }
#endif
    for (; j < n; ++j)
    {
        if constexpr (isHighpass)
            FilterDesign::loopCutHighpass (sections[j], f[j], q, fs);
        else
            FilterDesign::loopCutLowpass (sections[j], f[j], fs);
    }
}
} // namespace

void FilterDesign::loopCutHighpassRun (const double* f, int n, double q, double fs, Biquad* sections) noexcept
{
    loopCutRun<true> (f, n, q, fs, sections);
}

void FilterDesign::loopCutLowpassRun (const double* f, int n, double fs, Biquad* sections) noexcept
{
    // The low-pass has no q; the 0.0 is neither guarded nor used.
    loopCutRun<false> (f, n, 0.0, fs, sections);
}

void FilterDesign::impulseInvariantLowpass (Biquad& section, double f, double q, double fs) noexcept
{
    // No clamp of its own: the bound at fs only keeps runaway requests finite.
    if (! isUsableRate (fs) || ! guardFrequency (f, fs) || ! guardQ (q))
    {
        section.setNeutral();
        return;
    }

    const double w = twoPi * f / fs;
    // d is the squared damping ratio, 1 / (2 q) squared; it passes 1 where q falls below 0.5.
    const double d = 1.0 / (4.0 * q * q);
    double a1, a2;

    // Above 0.5 the poles are a complex pair of radius r. Otherwise they are real, and since s < k
    // both lie inside the unit circle; at q = 0.5 they coincide at exp (-w).
    if (q > 0.5)
    {
        const double r = std::exp (-w / (2.0 * q));
        a1 = -2.0 * r * std::cos (w * std::sqrt (1.0 - d));
        a2 = r * r;
    }
    else
    {
        const double s = std::sqrt (d - 1.0);
        const double k = 1.0 / (2.0 * q);
        const double p1 = std::exp (-(k - s) * w);
        const double p2 = std::exp (-(k + s) * w);
        a1 = -(p1 + p2);
        a2 = p1 * p2;
    }

    // The lone b0 equals the denominator's sum at z = 1, which makes the DC gain 1.
    setCoefficients (section, 1.0 + a1 + a2, 0.0, 0.0, a1, a2);
}

void FilterDesign::matchedZLowpass (Biquad& section, double f, double q, double fs) noexcept
{
    if (! isUsableRate (fs) || ! guardFrequency (f, 0.45 * fs) || ! guardQ (q))
    {
        section.setNeutral();
        return;
    }

    const double w = twoPi * f / fs;
    const double r = std::exp (-w / (2.0 * q));
    // For q of 0.5 or less the root is held at 0, so both poles fall together at r instead of
    // splitting as in impulseInvariantLowpass. With q = 0.25, 1 - 4 becomes 0 and r is exp (-2 w).
    const double s = std::max (0.0, 1.0 - 1.0 / (4.0 * q * q));
    const double a1 = -2.0 * r * std::cos (w * std::sqrt (s));
    const double a2 = r * r;
    setCoefficients (section, 1.0 + a1 + a2, 0.0, 0.0, a1, a2);
}

void FilterDesign::firstOrderShelf (FirstOrderSection& section, double fz, double fp, double fs) noexcept
{
    if (! isUsableRate (fs) || ! guardFrequency (fz, 0.49 * fs) || ! guardFrequency (fp, 0.49 * fs))
    {
        section.setNeutral();
        return;
    }

    const double e = std::exp (-twoPi * fz / fs);
    const double p = std::exp (-twoPi * fp / fs);
    // b0 + b1 = b0 (1 - e) = 1 - p, the same as 1 + a1, hence unity gain at DC. Equal fz and fp
    // give b0 = 1 and cancel each other.
    const double b0 = (1.0 - p) / (1.0 - e);
    const double b1 = -b0 * e;

    // If e rounds to 1 the division is not finite. a1 needs no test, as p lies between 0 and 1.
    if (std::isfinite (b0) && std::isfinite (b1))
    {
        section.b0 = b0;
        section.b1 = b1;
        section.a1 = -p;
    }
    else
    {
        section.setNeutral();
    }
}

void FilterDesign::matchedSecondOrderLowpass (Biquad& section, double f, double q, double fs) noexcept
{
    // Valid above Nyquist; the bound at 0.95 fs only keeps runaway requests finite.
    if (! isUsableRate (fs) || ! guardFrequency (f, 0.95 * fs) || ! guardQ (q))
    {
        section.setNeutral();
        return;
    }

    const double w = twoPi * f / fs;
    const double zeta = 1.0 / (2.0 * q);
    // The cosh branch handles two real poles, the cosine a complex pair; both meet at zeta = 1.
    const double c = zeta <= 1.0 ? std::cos (w * std::sqrt (1.0 - zeta * zeta))
                                 : std::cosh (w * std::sqrt (zeta * zeta - 1.0));
    const double a1 = -2.0 * std::exp (-zeta * w) * c;
    const double a2 = std::exp (-2.0 * zeta * w);

    // The squared denominator at any angle is A0 phi0 + A1 phi1 + A2 phi2, where A0 is its value
    // at DC and A1 at Nyquist.
    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    const double sinHalf = std::sin (w / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    // Solves A0 phi0 + B1 phi1 = q^2 |D|^2 for the numerator's squared value at Nyquist, so that
    // the gain at f is q. A negative result has no real root and is held at 0, which puts a zero
    // at Nyquist and gives up the exact match at f.
    double B1 = ((A0 * phi0 + A1 * phi1 + A2 * phi2) * q * q - A0 * phi0) / phi1;
    if (B1 < 0.0)
        B1 = 0.0;

    // b0 + b1 must be sqrt (A0) for unity DC gain and b0 - b1 must be sqrt (B1); half their sum is
    // b0.
    const double b0 = (std::sqrt (A0) + std::sqrt (B1)) / 2.0;
    setCoefficients (section, b0, std::sqrt (A0) - b0, 0.0, a1, a2);
}

void FilterDesign::bilinear (Biquad& section, double a, double b, double c, double d, double e, double f, double fs) noexcept
{
    if (! isUsableRate (fs))
    {
        section.setNeutral();
        return;
    }

    // Substitutes s = K (1 - z^-1) / (1 + z^-1) and normalises by n. Frequencies are compressed
    // towards Nyquist: an analogue 12000 Hz lands near 10170 Hz at 48000. If n is 0 the quotients
    // are not finite and setCoefficients chooses neutral.
    const double K = 2.0 * fs;
    const double KK = K * K;
    const double n = d * KK + e * K + f;
    setCoefficients (section,
                     (a * KK + b * K + c) / n,
                     2.0 * (c - a * KK) / n,
                     (a * KK - b * K + c) / n,
                     2.0 * (f - d * KK) / n,
                     (d * KK - e * K + f) / n);
}

double FilterDesign::magnitude (const Biquad& section, double f, double rate) noexcept
{
    return std::abs (response (section, unitDelay (f, rate)));
}

double FilterDesign::magnitude (const FirstOrderSection& section, double f, double rate) noexcept
{
    const Complex z1 = unitDelay (f, rate);
    return std::abs ((section.b0 + section.b1 * z1) / (1.0 + section.a1 * z1));
}

double FilterDesign::magnitude (const OnePoleLowpass& pole, const TwoTapCorrection& correction, double f, double rate) noexcept
{
    // y += c (x - y) is c / (1 - (1 - c) z^-1).
    const Complex z1 = unitDelay (f, rate);
    // At DC the pole's part is c / c = 1, so the gain there is k0 + k1.
    const Complex h = (correction.k0 + correction.k1 * z1) * pole.c / (1.0 - (1.0 - pole.c) * z1);
    return std::abs (h);
}

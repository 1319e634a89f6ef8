#include "FilterKit.h"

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

    f = std::clamp (f, minimumFrequency, upper);
    return true;
}

bool guardQ (double& q) noexcept
{
    if (std::isnan (q))
        return false;

    q = std::clamp (q, minimumQ, maximumQ);
    return true;
}

void setCoefficients (Biquad& s, double b0, double b1, double b2, double a1, double a2) noexcept
{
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
    if (! isUsableRate (fs) || std::isnan (f))
        return 1.0;

    return 1.0 - std::exp (-twoPi * std::max (f, 0.0) / fs);
}

namespace
{
// The RBJ high-pass from the sine and cosine of its corner angle.
void setRbjHighpass (Biquad& section, double cosW, double sinW, double q) noexcept
{
    const double alpha = sinW / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cosW) / (2.0 * a0);
    setCoefficients (section, b0, -(1.0 + cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0);
}
} // namespace

void FilterDesign::rbjHighpass (Biquad& section, double f, double q, double fs) noexcept
{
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
    const double alpha = sinW / 1.4142;
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosW) / (2.0 * a0);
    setCoefficients (section, b0, (1.0 - cosW) / a0, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0);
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
    const double d = 1.0 / (4.0 * q * q);
    double a1, a2;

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
    const double b0 = (1.0 - p) / (1.0 - e);
    const double b1 = -b0 * e;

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
    const double c = zeta <= 1.0 ? std::cos (w * std::sqrt (1.0 - zeta * zeta))
                                 : std::cosh (w * std::sqrt (zeta * zeta - 1.0));
    const double a1 = -2.0 * std::exp (-zeta * w) * c;
    const double a2 = std::exp (-2.0 * zeta * w);

    const double A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const double A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const double A2 = -4.0 * a2;
    const double sinHalf = std::sin (w / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;

    double B1 = ((A0 * phi0 + A1 * phi1 + A2 * phi2) * q * q - A0 * phi0) / phi1;
    if (B1 < 0.0)
        B1 = 0.0;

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
    const Complex h = (correction.k0 + correction.k1 * z1) * pole.c / (1.0 - (1.0 - pole.c) * z1);
    return std::abs (h);
}

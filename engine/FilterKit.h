#pragma once

// Filter sections, design formulas and the refit of 48 kHz responses to other
// sample rates. Plain value types; nothing here allocates. Audio thread only,
// except the design functions, which are pure and safe from any thread. The designs are made
// in FilterKit.cpp, the refits (RateMatch) in RateMatching.cpp.

namespace FilterKit
{
constexpr double pi = 3.14159265358979323846;
constexpr double referenceRate = 48000.0;
}

// Second-order section, transposed direct form II, a0 = 1.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    inline double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = 0.0; }
    void setNeutral() noexcept { b0 = 1.0; b1 = b2 = a1 = a2 = 0.0; }
    // Copies the five coefficients and keeps the state.
    void setCoefficientsFrom (const Biquad& other) noexcept
    {
        b0 = other.b0; b1 = other.b1; b2 = other.b2; a1 = other.a1; a2 = other.a2;
    }
};

// y += c * (x - y)
struct OnePoleLowpass
{
    double c = 1.0;
    double y = 0.0;

    inline double process (double x) noexcept { y += c * (x - y); return y; }
    void clear() noexcept { y = 0.0; }
};

// k0 * x + k1 * x_prev, placed in front of a one-pole to correct its response.
struct TwoTapCorrection
{
    double k0 = 1.0, k1 = 0.0;
    double previous = 0.0;

    inline double process (double x) noexcept { return process (x, isNeutral()); }

    // The same, with isNeutral() known to the caller (it changes only with the coefficients).
    inline double process (double x, bool neutral) noexcept
    {
        // When neutral, 1 x + 0 x_prev is exactly x for any x but zero (whose sign the sum may
        // change), so the products are left out.
        const double y = (neutral && x != 0.0) ? x : k0 * x + k1 * previous;
        previous = x;
        return y;
    }

    void clear() noexcept { previous = 0.0; }
    void setNeutral() noexcept { k0 = 1.0; k1 = 0.0; }
    bool isNeutral() const noexcept { return k0 == 1.0 && k1 == 0.0; }
};

// One-pole low-pass preceded by its two-tap correction (neutral at 48 kHz).
struct RateMatchedOnePole
{
    TwoTapCorrection correction;
    OnePoleLowpass pole;

    inline double process (double x) noexcept { return pole.process (correction.process (x)); }
    inline double process (double x, bool neutral) noexcept { return pole.process (correction.process (x, neutral)); }
    void clear() noexcept { correction.clear(); pole.clear(); }
    // Copies the three coefficients and keeps the state.
    void setCoefficientsFrom (const RateMatchedOnePole& other) noexcept
    {
        correction.k0 = other.correction.k0;
        correction.k1 = other.correction.k1;
        pole.c = other.pole.c;
    }
};

// y = b0 * x + s; s = b1 * x - a1 * y
struct FirstOrderSection
{
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double s = 0.0;

    inline double process (double x) noexcept
    {
        const double y = b0 * x + s;
        s = b1 * x - a1 * y;
        return y;
    }

    void clear() noexcept { s = 0.0; }
    void setNeutral() noexcept { b0 = 1.0; b1 = a1 = 0.0; }
};

namespace FilterDesign
{
// 1 - exp(-2 pi f / fs): the coefficient of a one-pole at f (callers clamp f).
double onePoleCoefficient (double f, double fs) noexcept;

// RBJ high-pass, frequency clamped to 0.45 fs.
void rbjHighpass (Biquad& section, double f, double q, double fs) noexcept;
// The loop cuts, redesigned on every sample while they glide: the RBJ high-pass of the low cut
// and the RBJ low-pass of the high cut (alpha = sin w / 1.4142), frequency clamped to 0.45 fs,
// with the sine and cosine of FastMath.
void loopCutHighpass (Biquad& section, double f, double q, double fs) noexcept;
void loopCutLowpass (Biquad& section, double f, double fs) noexcept;
// The same designs for the n frequencies f[0..n-1] of a glide, into the coefficients of
// sections[0..n-1] (their states are left alone): bit for bit one call of the above each.
void loopCutHighpassRun (const double* f, int n, double q, double fs, Biquad* sections) noexcept;
void loopCutLowpassRun (const double* f, int n, double fs, Biquad* sections) noexcept;
// Impulse-invariant two-pole low-pass with unity DC gain; no clamp inside.
void impulseInvariantLowpass (Biquad& section, double f, double q, double fs) noexcept;
// Matched-z two-pole low-pass with unity DC gain, frequency clamped to 0.45 fs.
void matchedZLowpass (Biquad& section, double f, double q, double fs) noexcept;
// First-order shelf with unity DC gain, zero at fz and pole at fp (each clamped to 0.49 fs).
void firstOrderShelf (FirstOrderSection& section, double fz, double fp, double fs) noexcept;
// Matched second-order low-pass with b2 = 0: impulse-invariant poles, the analogue magnitude
// at DC and at f (where it is Q); no clamp, valid above Nyquist.
void matchedSecondOrderLowpass (Biquad& section, double f, double q, double fs) noexcept;
// Bilinear transform without prewarping of (a s^2 + b s + c) / (d s^2 + e s + f).
void bilinear (Biquad& section, double a, double b, double c, double d, double e, double f, double fs) noexcept;

// |H| of a section at frequency f when run at rate.
double magnitude (const Biquad& section, double f, double rate) noexcept;
double magnitude (const FirstOrderSection& section, double f, double rate) noexcept;
double magnitude (const OnePoleLowpass& pole, const TwoTapCorrection& correction, double f, double rate) noexcept;
} // namespace FilterDesign

namespace RateMatch
{
// True when the engine at fs must refit its 48 kHz designs (fs >= 44000 and not 48000 +- 0.5 Hz).
bool isActive (double fs) noexcept;

// Squared magnitude of q0 + q1 z^-1 + q2 z^-2 on the unit circle, p0 + p1 phi + p2 phi^2
// with phi = sin^2(w / 2); its value at Nyquist (phi = 1) is (q0 - q1 + q2)^2.
struct SquaredMagnitude
{
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
};

// The squared-magnitude form of a second-order polynomial in z^-1.
SquaredMagnitude squaredMagnitude (double q0, double q1, double q2) noexcept;

// Root radius limits of the factorisation: a stable denominator and a (nearly) minimum-phase
// numerator, which may keep a double zero at Nyquist.
constexpr double stableRootLimit = 0.999999999999;
constexpr double minimumPhaseRootLimit = 1.000000001;

// Finds q0 + q1 z^-1 + q2 z^-2 with positive DC value and root radius below rootLimit whose
// squared magnitude is p. Returns false (q untouched) when there is none.
bool factorise (const SquaredMagnitude& p, double rootLimit, double q[3]) noexcept;

// Largest root radius of q0 + q1 z^-1 + q2 z^-2 (q0 != 0).
double rootRadius (double q0, double q1, double q2) noexcept;

// Refit of a 48 kHz prototype (order 1 or 2) to fs by matching its squared magnitude at
// DC and at the given frequencies (defaults when frequencies is null: 6000 and 14000 Hz for
// order 1, 3000, 7000, 11000 and 15000 Hz for order 2; otherwise exactly 2 * order of them).
// On success writes result's coefficients (state kept) and returns true; otherwise leaves
// result untouched.
bool matchMagnitudeTo48k (const Biquad& prototype48k, int order, const double* frequencies,
                          int numFrequencies, double fs, Biquad& result) noexcept;

// Sets a one-pole at f for fs: refitted to the 48 kHz response when rateMatching, else the
// plain coefficient 1 - exp(-2 pi min(f, ratio fs) / fs) with a neutral correction.
void designOnePole (RateMatchedOnePole& filter, double f, double ratio, double fs, bool rateMatching) noexcept;

// Refit of a one-pole at f (limited to ratio * 48000 at 48 kHz) to fs. Returns true when the
// refit is used; false when it failed and the plain design with neutral correction was set.
bool refitOnePole (RateMatchedOnePole& filter, double f, double ratio, double fs) noexcept;

enum class TwoPoleKind
{
    impulseInvariant, // impulse-invariant two-pole low-pass
    matchedZ          // matched-z two-pole low-pass
};

// Refit of a two-pole low-pass to its 48 kHz response. Returns false and leaves section
// untouched when the refit fails (the caller keeps the plain design).
bool refitTwoPole (Biquad& section, TwoPoleKind kind, double f, double q, double fs) noexcept;

// Refit of a first-order shelf to its 48 kHz response (zero and pole limited to 23520 Hz).
// Returns false and leaves section untouched on failure.
bool refitFirstOrderShelf (FirstOrderSection& section, double fz, double fp, double fs) noexcept;

// Error of a candidate at fs against a 48 kHz prototype over 20 Hz..16 kHz: the largest of
// |phase| in degrees and |level| in units of 0.1 dB, with the all-pass (a + z^-1)/(1 + a z^-1)
// included when allpassCoefficient < 1.
double responseError (const Biquad& candidate, double fs, const Biquad& prototype48k, double allpassCoefficient) noexcept;
// Largest phase difference in radians over 100 Hz..16 kHz, all-pass always included.
double phaseError (const Biquad& candidate, double fs, const Biquad& prototype48k, double allpassCoefficient) noexcept;

// Steiglitz-McBride least-squares fit of a biquad at fs to the complex response of the
// 48 kHz prototype up to fmax. Only stable results are accepted.
bool leastSquaresFit (const Biquad& prototype48k, double fmax, double fs, Biquad& result) noexcept;

// The dry path's low-pass: the matched second-order design and, at other rates, the best of
// the plain design, a least-squares fit and a magnitude match with a first-order all-pass.
struct DryLowpassDesign
{
    enum class Source
    {
        plain,          // the matched second-order design at fs
        leastSquares,   // Steiglitz-McBride fit
        magnitudeMatch  // magnitude match, with the all-pass when allpassOn
    };

    Biquad lowpass;
    double allpassCoefficient = 1.0;
    bool allpassOn = false;
    Source source = Source::plain;
};

DryLowpassDesign designDryLowpass (double f, double q, double fs, bool rateMatching) noexcept;
} // namespace RateMatch

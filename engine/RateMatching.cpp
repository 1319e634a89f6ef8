// The refit of 48 kHz filter designs to other sample rates (declared in FilterKit.h).
#include "FilterKit.h"

#include "FilterKitInternals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

using namespace FilterKitInternals;

namespace
{
// Back substitution through the upper triangle of the first n rows of an augmented matrix m
// (the right-hand side in column n) into x[0..n). False as soon as an entry is not finite.
template <typename Matrix>
bool backSubstitute (const Matrix& m, int n, double* x) noexcept
{
    // Works from the last row up, so each row uses only unknowns already solved. Entries below the
    // diagonal are not read, which lets leastSquaresFit leave its Householder vectors there.
    for (int row = n - 1; row >= 0; --row)
    {
        double sum = m[row][n];

        for (int k = row + 1; k < n; ++k)
            sum -= m[row][k] * x[k];

        x[row] = sum / m[row][row];

        // A zero on the diagonal shows up here as an infinity or NaN, so callers need no separate
        // test for a singular triangle.
        if (! std::isfinite (x[row]))
            return false;
    }

    return true;
}
} // namespace

// The refit is pointless at 48 kHz itself, hence the half-hertz tolerance: 44100 and 96000 are
// active, 48000.3 and 32000 are not. A NaN rate compares false and is inactive.
bool RateMatch::isActive (double fs) noexcept
{
    return fs >= 44000.0 && std::abs (fs - FilterKit::referenceRate) > 0.5;
}

// Writes |q0 + q1 z^-1 + q2 z^-2|^2 as p0 + p1 phi + p2 phi^2 with phi = sin^2(w / 2), using cos w
// = 1 - 2 phi. For q = (1, -0.5, 0) this gives p = (0.25, 2, 0): 0.25 at DC (phi = 0) and 2.25 =
// 1.5^2 at Nyquist (phi = 1).
RateMatch::SquaredMagnitude RateMatch::squaredMagnitude (double q0, double q1, double q2) noexcept
{
    SquaredMagnitude p;
    p.p0 = (q0 + q1 + q2) * (q0 + q1 + q2);
    p.p1 = -4.0 * (q0 * q1 + q1 * q2 + 4.0 * q0 * q2);
    p.p2 = 16.0 * q0 * q2;
    return p;
}

// Largest magnitude among the roots of q0 z^2 + q1 z + q2. The caller must pass a non-zero q0;
// factorise ensures it by putting the larger outer coefficient there.
double RateMatch::rootRadius (double q0, double q1, double q2) noexcept
{
    const double discriminant = q1 * q1 - 4.0 * q0 * q2;

    // A complex pair shares one magnitude, and its square is the product of the roots, q2 / q0.
    // For (1, -1, 0.5) the radius is sqrt (0.5), about 0.707.
    if (discriminant < 0.0)
        return std::sqrt (std::abs (q2 / q0));

    const double root = std::sqrt (discriminant);
    return std::max (std::abs ((-q1 - root) / (2.0 * q0)), std::abs ((root - q1) / (2.0 * q0)));
}

// Inverse of squaredMagnitude: finds real q whose squared magnitude is p and whose roots lie
// inside rootLimit, preferring the smaller radius. For p = (0.25, 2, 0), s0 = 0.5 and s1 = 1.5;
// sigma = 1 gives (1, -0.5, 0) with radius 0.5, sigma = -1 gives (-0.5, 1, 0) with radius 2, so
// the first wins. On failure q is left untouched.
bool RateMatch::factorise (const SquaredMagnitude& p, double rootLimit, double q[3]) noexcept
{
    // p0 is the value at DC, p0 + p1 + p2 the value at Nyquist; rounding may leave the
    // latter slightly negative when the polynomial has a zero there.
    if (! (p.p0 > 0.0) || ! std::isfinite (p.p0))
        return false;

    const double s0 = std::sqrt (p.p0);
    const double nyquist = p.p0 + p.p1 + p.p2;

    if (! (nyquist > -1.0e-12 * p.p0))
        return false;

    const double s1 = std::sqrt (std::max (nyquist, 0.0));

    bool found = false;
    double bestRadius = 0.0;
    double best[3] = {};

    for (const double sigma : { 1.0, -1.0 })
    {
        // q0 + q2 = g, q1 = u and q0 q2 = p2 / 16: the sign choice picks whether DC and
        // Nyquist values share their sign.
        const double g = (s0 + sigma * s1) / 2.0;
        const double h = g * g - p.p2 / 4.0;

        // q0 and q2 are the two solutions of x^2 - g x + p2 / 16 = 0, which are real only for h >=
        // 0. The negated test also drops a NaN.
        if (! (h >= 0.0))
            continue;

        double r = (g - std::sqrt (h)) / 2.0;
        double t = (g + std::sqrt (h)) / 2.0;

        // The larger of the two becomes q0, so |q2 / q0| is at most 1 and a complex root pair
        // cannot fall outside the unit circle.
        if (std::abs (r) > std::abs (t))
            std::swap (r, t);

        if (! (std::abs (t) > 1.0e-300))
            continue;

        const double u = (s0 - sigma * s1) / 2.0;
        const double radius = rootRadius (t, u, r);

        if (radius < rootLimit && (! found || radius < bestRadius))
        {
            found = true;
            bestRadius = radius;
            best[0] = t;
            best[1] = u;
            best[2] = r;
        }
    }

    if (! found)
        return false;

    q[0] = best[0];
    q[1] = best[1];
    q[2] = best[2];
    return true;
}

// Fits a filter at fs whose magnitude equals the 48 kHz prototype's at DC and at 2 * order chosen
// frequencies; the phase is left free. The squared magnitude is linear in its unknowns, so one
// small linear system gives them, and factorise turns both polynomials back into coefficients.
// With null frequencies the defaults apply and numFrequencies is ignored. A false return leaves
// result unchanged.
bool RateMatch::matchMagnitudeTo48k (const Biquad& prototype48k, int order, const double* frequencies,
                                     int numFrequencies, double fs, Biquad& result) noexcept
{
    static constexpr double defaultFirstOrder[] = { 6000.0, 14000.0 };
    static constexpr double defaultSecondOrder[] = { 3000.0, 7000.0, 11000.0, 15000.0 };
    constexpr int maxUnknowns = 4;

    if ((order != 1 && order != 2) || ! isUsableRate (fs) || ! isFinite (prototype48k))
        return false;

    const int n = 2 * order;

    if (frequencies == nullptr)
        frequencies = order == 1 ? defaultFirstOrder : defaultSecondOrder;
    else if (numFrequencies != n)
        return false;

    // A unit delay of 1 is DC. Fixing c here takes the DC gain out of the unknowns, so it is met
    // apart from rounding, not merely approximated.
    const double dc = std::abs (response (prototype48k, Complex (1.0, 0.0)));
    const double c = dc * dc;

    // Unknowns: order 1 (A1, B1); order 2 (A1, A2, B1, B2) of
    // |H|^2 = (c + B1 phi + B2 phi^2) / (1 + A1 phi + A2 phi^2).
    double m[maxUnknowns][maxUnknowns + 1] = {};

    for (int i = 0; i < n; ++i)
    {
        const double fi = frequencies[i];
        // phi belongs to the new rate while the target h is read at 48 kHz, both at the same
        // frequency in Hz. At fs = 96000, 6000 Hz gives phi = 0.038, where 48 kHz would give
        // 0.146.
        const double sinHalf = std::sin (FilterKit::pi * fi / fs);
        const double phi = sinHalf * sinHalf;
        const double h = std::abs (response (prototype48k, unitDelay (fi, FilterKit::referenceRate)));
        const double t = h * h;

        if (order == 1)
        {
            m[i][0] = t * phi;
            m[i][1] = -phi;
        }
        else
        {
            m[i][0] = t * phi;
            m[i][1] = t * phi * phi;
            m[i][2] = -phi;
            m[i][3] = -phi * phi;
        }

        // Each row is t (1 + A1 phi + A2 phi^2) = c + B1 phi + B2 phi^2 with the unknowns moved to
        // the left.
        m[i][n] = c - t;
    }

    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;

        for (int row = col + 1; row < n; ++row)
            if (std::abs (m[row][col]) > std::abs (m[pivot][col]))
                pivot = row;

        // Written as a negated comparison so that a NaN pivot fails as well as a vanishing one.
        if (! (std::abs (m[pivot][col]) > 1.0e-300))
            return false;

        if (pivot != col)
            for (int k = 0; k <= n; ++k)
                std::swap (m[pivot][k], m[col][k]);

        for (int row = col + 1; row < n; ++row)
        {
            const double factor = m[row][col] / m[col][col];

            for (int k = col; k <= n; ++k)
                m[row][k] -= factor * m[col][k];
        }
    }

    double x[maxUnknowns] = {};

    if (! backSubstitute (m, n, x))
        return false;

    const double A1 = x[0];
    const double A2 = order == 2 ? x[1] : 0.0;
    const double B1 = order == 2 ? x[2] : x[1];
    const double B2 = order == 2 ? x[3] : 0.0;

    SquaredMagnitude denominatorForm;
    denominatorForm.p0 = 1.0;
    denominatorForm.p1 = A1;
    denominatorForm.p2 = A2;

    SquaredMagnitude numeratorForm;
    numeratorForm.p0 = c;
    numeratorForm.p1 = B1;
    numeratorForm.p2 = B2;

    double d[3], q[3];

    // The denominator's roots are the poles and the numerator's are the zeros, so each polynomial
    // is held to its own limit.
    if (! factorise (denominatorForm, stableRootLimit, d) || ! factorise (numeratorForm, minimumPhaseRootLimit, q))
        return false;

    Biquad fitted;
    // Dividing by d[0] brings the leading denominator coefficient to 1. factorise returns
    // coefficients that sum to the positive root of p0, so the fitted DC gain is +dc even for a
    // prototype that inverts.
    fitted.b0 = q[0] / d[0];
    fitted.b1 = q[1] / d[0];
    fitted.b2 = q[2] / d[0];
    fitted.a1 = d[1] / d[0];
    fitted.a2 = d[2] / d[0];

    if (! isFinite (fitted))
        return false;

    result.setCoefficientsFrom (fitted);
    return true;
}

// Both outcomes set the correction as well as the pole; otherwise k0 and k1 of an earlier refit
// would colour a plain design. The plain corner is capped by the running rate: a ratio of 0.49 at
// 44100 Hz stops at 21609 Hz.
void RateMatch::designOnePole (RateMatchedOnePole& filter, double f, double ratio, double fs, bool rateMatching) noexcept
{
    if (rateMatching && refitOnePole (filter, f, ratio, fs))
        return;

    filter.correction.setNeutral();
    filter.pole.c = FilterDesign::onePoleCoefficient (std::min (f, ratio * fs), fs);
}

// Refits the 48 kHz one-pole as a two-tap correction followed by a one-pole. Unlike the other
// refits it writes the filter on failure too, leaving the plain design for fs, and the return
// value tells which one is in place.
bool RateMatch::refitOnePole (RateMatchedOnePole& filter, double f, double ratio, double fs) noexcept
{
    bool refitted = false;

    // NaN must be caught before the limits below: std::max (0.0, NaN) returns 0, and std::min (f,
    // NaN) returns f, so a bad value would pass as a valid corner.
    if (! std::isnan (f) && ! std::isnan (ratio))
    {
        const double p = std::exp (-twoPi * std::max (0.0, std::min (f, ratio * FilterKit::referenceRate)) / FilterKit::referenceRate);

        Biquad prototype;
        prototype.b0 = 1.0 - p;
        prototype.a1 = -p;

        Biquad fitted;

        // A fitted a1 between -1 and 0 puts c between 0 and 1, so the pole section moves part of
        // the way to its input each sample, without alternating in sign.
        if (matchMagnitudeTo48k (prototype, 1, nullptr, 0, fs, fitted) && fitted.a1 > -1.0 && fitted.a1 < 0.0)
        {
            // The section runs pole += c * (k0 x + k1 previous - pole), which has the response c
            // (k0 + k1 z^-1) / (1 - (1 - c) z^-1). Matching terms gives c = 1 + a1, with b0 and b1
            // divided by c.
            const double c = 1.0 + fitted.a1;
            const double k0 = fitted.b0 / c;
            const double k1 = fitted.b1 / c;

            if (std::isfinite (k0) && std::isfinite (k1))
            {
                filter.pole.c = c;
                filter.correction.k0 = k0;
                filter.correction.k1 = k1;
                refitted = true;
            }
        }
    }

    if (! refitted)
    {
        filter.correction.setNeutral();
        filter.pole.c = FilterDesign::onePoleCoefficient (std::min (f, ratio * fs), fs);
    }

    return refitted;
}

// Fits the magnitude of the chosen 48 kHz low-pass design at the default four frequencies. On
// false the section keeps its former coefficients, so the caller has to supply a design itself.
bool RateMatch::refitTwoPole (Biquad& section, TwoPoleKind kind, double f, double q, double fs) noexcept
{
    if (std::isnan (f) || std::isnan (q))
        return false;

    Biquad prototype;

    if (kind == TwoPoleKind::impulseInvariant)
        FilterDesign::impulseInvariantLowpass (prototype, f, q, FilterKit::referenceRate);
    else
        FilterDesign::matchedZLowpass (prototype, f, q, FilterKit::referenceRate);

    return matchMagnitudeTo48k (prototype, 2, nullptr, 0, fs, section);
}

// Takes the shelf through a Biquad because the matcher works on that form. On false the section is
// unchanged.
bool RateMatch::refitFirstOrderShelf (FirstOrderSection& section, double fz, double fp, double fs) noexcept
{
    if (std::isnan (fz) || std::isnan (fp))
        return false;

    // The shelf design at 48 kHz, whose own limit 0.49 * 48000 is the 23520 Hz bound.
    FirstOrderSection shelf48k;
    FilterDesign::firstOrderShelf (shelf48k, fz, fp, FilterKit::referenceRate);

    Biquad prototype;
    prototype.b0 = shelf48k.b0;
    prototype.b1 = shelf48k.b1;
    prototype.a1 = shelf48k.a1;

    Biquad fitted;

    if (! matchMagnitudeTo48k (prototype, 1, nullptr, 0, fs, fitted))
        return false;

    // An order 1 fit has p2 = 0, which makes q2 zero in factorise, so leaving out b2 and a2 loses
    // nothing. Only coefficients are written, so the section's running state survives a redesign.
    section.b0 = fitted.b0;
    section.b1 = fitted.b1;
    section.a1 = fitted.a1;
    return true;
}

namespace
{
// Response of the candidate at fs (through the all-pass when included) over the prototype at 48 kHz.
Complex responseRatio (const Biquad& candidate, double fs, const Biquad& prototype48k,
                       double allpassCoefficient, bool withAllpass, double f) noexcept
{
    const Complex z1 = unitDelay (f, fs);
    Complex h = response (candidate, z1);

    // The all-pass has magnitude 1 and changes only the phase; at a coefficient of 1 the factor
    // itself is 1.
    if (withAllpass)
        h *= (allpassCoefficient + z1) / (1.0 + allpassCoefficient * z1);

    return h / response (prototype48k, unitDelay (f, FilterKit::referenceRate));
}

constexpr double radiansToDegrees = 180.0 / FilterKit::pi;
} // namespace

// Scores a candidate by its worst deviation from the prototype, counting one degree of phase like
// 0.1 dB of level: 3 degrees and 0.2 dB at one frequency score max (3, 2) = 3. A coefficient of 1
// or more leaves the all-pass out.
double RateMatch::responseError (const Biquad& candidate, double fs, const Biquad& prototype48k, double allpassCoefficient) noexcept
{
    const bool withAllpass = allpassCoefficient < 1.0;
    double largest = 0.0;

    for (int i = 0; i < 64; ++i)
    {
        // 64 logarithmically spaced points from 20 Hz to 16 kHz.
        const double f = 20.0 * std::pow (800.0, i / 63.0);
        const Complex ratio = responseRatio (candidate, fs, prototype48k, allpassCoefficient, withAllpass, f);
        const double phaseDegrees = std::abs (std::arg (ratio)) * radiansToDegrees;
        const double levelTenthsOfDb = std::abs (20.0 * std::log10 (std::abs (ratio))) / 0.1;
        const double error = std::max (phaseDegrees, levelTenthsOfDb);

        // A NaN anywhere makes the candidate unusable.
        if (! (error <= largest))
            largest = std::isnan (error) ? std::numeric_limits<double>::infinity() : error;
    }

    return largest;
}

// Worst phase deviation in radians over 100 Hz to 16 kHz, used to tune the all-pass. Level is left
// out because the all-pass cannot change it. The result is not comparable with responseError,
// which has other units.
double RateMatch::phaseError (const Biquad& candidate, double fs, const Biquad& prototype48k, double allpassCoefficient) noexcept
{
    double largest = 0.0;

    for (int i = 0; i < 48; ++i)
    {
        const double f = 100.0 * std::pow (160.0, i / 47.0);
        const double error = std::abs (std::arg (responseRatio (candidate, fs, prototype48k, allpassCoefficient, true, f)));

        if (! (error <= largest))
            largest = std::isnan (error) ? std::numeric_limits<double>::infinity() : error;
    }

    return largest;
}

// Fits magnitude and phase together. The error B / A - H is not linear in the denominator, so each
// pass solves the linear form B - H A = 0, weighted by 1 / |A| from the pass before, which brings
// it close to the true error. The result is written only when the final filter is stable.
bool RateMatch::leastSquaresFit (const Biquad& prototype48k, double fmax, double fs, Biquad& result) noexcept
{
    constexpr int numFrequencies = 96;
    constexpr int rows = 2 * numFrequencies;
    constexpr int unknowns = 5;
    constexpr int columns = unknowns + 1; // the right-hand side rides along as the last column
    static_assert (rows == 192 && columns == 6, "fixed least-squares system size");

    // The frequency grid starts at 10 Hz, so fmax has to lie above it.
    if (! isUsableRate (fs) || ! isFinite (prototype48k) || ! (fmax > 10.0) || ! std::isfinite (fmax))
        return false;

    Complex delay[numFrequencies];
    Complex target[numFrequencies];

    for (int j = 0; j < numFrequencies; ++j)
    {
        const double f = 10.0 * std::pow (fmax / 10.0, j / 95.0);
        delay[j] = unitDelay (f, fs);
        target[j] = response (prototype48k, unitDelay (f, FilterKit::referenceRate));
    }

    double a1 = 0.0, a2 = 0.0;
    double x[unknowns] = {};
    double m[rows][columns];

    for (int iteration = 0; iteration < 8; ++iteration)
    {
        for (int j = 0; j < numFrequencies; ++j)
        {
            const Complex z1 = delay[j];
            const Complex z2 = z1 * z1;
            // In the first pass a1 and a2 are zero and each weight is 1.
            const double w = 1.0 / std::abs (1.0 + a1 * z1 + a2 * z2);
            const Complex h = target[j];
            // Columns are b0, b1, b2, a1, a2 and the right-hand side; x is read in this order
            // below.
            const Complex terms[columns] = { w, w * z1, w * z2, -w * h * z1, -w * h * z2, w * h };

            for (int k = 0; k < columns; ++k)
            {
                // The unknowns are real, so each complex equation becomes two real rows.
                m[2 * j][k] = terms[k].real();
                m[2 * j + 1][k] = terms[k].imag();
            }
        }

        // Householder QR applied to the augmented matrix, then back substitution.
        for (int k = 0; k < unknowns; ++k)
        {
            double norm = 0.0;

            for (int i = k; i < rows; ++i)
                norm += m[i][k] * m[i][k];

            norm = std::sqrt (norm);

            if (! (norm > 1.0e-300))
                return false;

            // Taking the sign opposite to the diagonal avoids cancellation in the subtraction. For
            // a column (3, 4) the norm is 5, alpha is -5, v is (8, 4) and vTv is 2 * 5 * (5 + 3) =
            // 80.
            const double alpha = m[k][k] > 0.0 ? -norm : norm;
            // v = column below k minus alpha e_k, kept in place; vTv = 2 norm (norm + |m_kk|).
            m[k][k] -= alpha;
            const double vTv = 2.0 * norm * (norm + std::abs (m[k][k] + alpha));

            for (int col = k + 1; col < columns; ++col)
            {
                double dot = 0.0;

                for (int i = k; i < rows; ++i)
                    dot += m[i][k] * m[i][col];

                const double scale = 2.0 * dot / vTv;

                for (int i = k; i < rows; ++i)
                    m[i][col] -= scale * m[i][k];
            }

            // The diagonal entry is replaced only now, because updating the other columns still
            // needed v there.
            m[k][k] = alpha;
        }

        if (! backSubstitute (m, unknowns, x))
            return false;

        a1 = x[3];
        a2 = x[4];
    }

    // Both poles lie inside the unit circle when |a2| < 1 and |a1| < 1 + a2; small margins keep
    // them off the edge. For a1 = -1.8 and a2 = 0.81, 1.81 exceeds 1.8 and the fit passes. Only
    // the last pass is checked, since earlier ones serve just as weights.
    if (! (std::abs (a2) < 0.999999999 && 1.0 + a2 - 1.0e-9 > std::abs (a1)))
        return false;

    Biquad fitted;
    fitted.b0 = x[0];
    fitted.b1 = x[1];
    fitted.b2 = x[2];
    fitted.a1 = a1;
    fitted.a2 = a2;
    result.setCoefficientsFrom (fitted);
    return true;
}

// Starts from the plain design at fs and lets two refits compete with it, each replacing the
// current best only when its responseError against the 48 kHz prototype is strictly smaller. Thus
// a failed fit, a NaN parameter or an unusable rate still returns the plain design.
RateMatch::DryLowpassDesign RateMatch::designDryLowpass (double f, double q, double fs, bool rateMatching) noexcept
{
    DryLowpassDesign design;
    FilterDesign::matchedSecondOrderLowpass (design.lowpass, f, q, fs);

    if (! rateMatching || std::isnan (f) || std::isnan (q) || ! isUsableRate (fs))
        return design;

    Biquad prototype;
    FilterDesign::matchedSecondOrderLowpass (prototype, f, q, FilterKit::referenceRate);

    double error = responseError (design.lowpass, fs, prototype, 1.0);

    Biquad fit;

    if (leastSquaresFit (prototype, 18000.0, fs, fit))
    {
        const double fitError = responseError (fit, fs, prototype, 1.0);

        if (fitError < error)
        {
            design.lowpass.setCoefficientsFrom (fit);
            design.source = DryLowpassDesign::Source::leastSquares;
            error = fitError;
        }
    }

    static constexpr double matchFrequencies[] = { 4000.0, 8000.0, 12000.0, 16000.0 };
    Biquad matched;

    // This candidate matches magnitude only, so its phase is repaired separately by an all-pass
    // before it is scored.
    if (matchMagnitudeTo48k (prototype, 2, matchFrequencies, 4, fs, matched))
    {
        // Golden-section search for the all-pass that best restores the prototype's phase.
        constexpr double g = 0.6180339887498949;
        double lower = 0.8, upper = 1.0;
        // The inner points start at 0.8764 and 0.9236 and keep lower < x1 < x2 < upper. If x1
        // scores better, upper becomes 0.9236, x2 takes over 0.8764 with its known error, and only
        // the new x1 = 0.8472 is evaluated. After 48 steps the bracket is about 2e-11 wide.
        double x1 = 1.0 - 0.2 * g, x2 = 0.8 + 0.2 * g;
        double phi1 = phaseError (matched, fs, prototype, x1);
        double phi2 = phaseError (matched, fs, prototype, x2);

        for (int iteration = 0; iteration < 48; ++iteration)
        {
            if (phi1 < phi2)
            {
                upper = x2;
                x2 = x1;
                phi2 = phi1;
                x1 = upper - g * (upper - lower);
                phi1 = phaseError (matched, fs, prototype, x1);
            }
            else
            {
                lower = x1;
                x1 = x2;
                phi1 = phi2;
                x2 = lower + g * (upper - lower);
                phi2 = phaseError (matched, fs, prototype, x2);
            }
        }

        double allpass = 0.5 * (lower + upper);

        // The all-pass is kept only if it lowers the phase error compared with none; otherwise 1.0
        // marks it as off, which allpassOn then reflects.
        if (! (phaseError (matched, fs, prototype, 1.0) > phaseError (matched, fs, prototype, allpass)))
            allpass = 1.0;

        if (error > responseError (matched, fs, prototype, allpass))
        {
            design.lowpass.setCoefficientsFrom (matched);
            design.allpassCoefficient = allpass;
            design.allpassOn = allpass < 1.0;
            design.source = DryLowpassDesign::Source::magnitudeMatch;
        }
    }

    return design;
}

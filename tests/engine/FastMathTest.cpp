#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

// The audio path's exp, log, sin and cos against the C library's over each function's whole
// range (sine and cosine against the library's after a reduction of their own, see
// referenceSinCos): random arguments spread over every binade (or evenly over the range),
// dense sweeps where the engine calls them, and the special values.
namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place, counted along the ordered bit patterns (so that it also
// holds across a power of two, through the subnormals and across zero).
std::int64_t ulpDistance (double a, double b)
{
    const auto ordered = [] (double x)
    {
        std::int64_t i;
        std::memcpy (&i, &x, sizeof i);
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    const std::int64_t ia = ordered (a), ib = ordered (b);
    return ia > ib ? ia - ib : ib - ia;
}

struct WorstCase
{
    std::int64_t ulps = 0;
    double argument = 0.0;
};

// The largest distance from the library over the arguments.
WorstCase worstOver (const std::vector<double>& arguments, const std::function<double (double)>& fast,
                     double (*library) (double))
{
    WorstCase worst;
    for (double x : arguments)
    {
        const std::int64_t d = ulpDistance (fast (x), library (x));
        if (d > worst.ulps)
            worst = { d, x };
    }
    return worst;
}

std::vector<double> evenlyOver (double lo, double hi, int count, std::uint64_t seed)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> uniform (lo, hi);
    std::vector<double> v ((size_t) count);
    for (auto& x : v)
        x = uniform (random);
    return v;
}

// Positive doubles with random bit patterns: every binade equally often, subnormals included.
std::vector<double> everyBinade (int count, std::uint64_t seed)
{
    std::mt19937_64 random (seed);
    std::vector<double> v;
    while ((int) v.size() < count)
    {
        const std::uint64_t bits = random() & 0x7fffffffffffffffull;
        double x;
        std::memcpy (&x, &bits, sizeof x);
        if (x > 0.0 && x < inf)
            v.push_back (x);
    }
    return v;
}

// Sine and cosine reduced apart from FastMath and from the runtime: x - q pi / 2 carried in two
// doubles, with pi / 2 in five parts of 26 bits (so that q times each is exact), then the library
// on |r| <= pi / 4 with the first-order term of the low part. Some runtimes reduce large
// arguments with a pi of 66 bits (the x87 instructions), which costs them thousands of units in
// the last place next to the zeros; the reduced range is exact enough everywhere.
void referenceSinCos (double x, double& sine, double& cosine)
{
    constexpr double halfPiParts[5] = { 0x1.921fb5p+0, 0x1.110b46p-26, 0x1.1a6263p-54, 0x1.8a2e03p-81, 0x1.c1cd128p-107 };
    const double q = std::nearbyint (x * 0.63661977236758134308);
    double hi = x, lo = 0.0;
    for (double part : halfPiParts)
    {
        const double b = -q * part;
        const double sum = hi + b;
        const double bb = sum - hi;
        lo += (hi - (sum - bb)) + (b - bb);
        hi = sum;
    }
    const double r = hi + lo;
    const double rLo = lo - (r - hi);
    const double s = std::sin (r) + rLo * std::cos (r);
    const double c = std::cos (r) - rLo * std::sin (r);
    switch ((std::int64_t) q & 3)
    {
        case 0: sine = s; cosine = c; break;
        case 1: sine = c; cosine = -s; break;
        case 2: sine = -s; cosine = -c; break;
        default: sine = -c; cosine = s; break;
    }
}

double fastExp (double x) { return FastMath::exp (x); }
double fastLog (double x) { return FastMath::log (x); }
double fastSin (double x) { return FastMath::sin (x); }
double fastCos (double x) { return FastMath::cos (x); }
double libraryExp (double x) { return std::exp (x); }
double libraryLog (double x) { return std::log (x); }
double referenceSin (double x) { double sine, cosine; referenceSinCos (x, sine, cosine); return sine; }
double referenceCos (double x) { double sine, cosine; referenceSinCos (x, sine, cosine); return cosine; }

struct AccuracyCase
{
    const char* name;
    double (*fast) (double);
    double (*library) (double);
    std::function<std::vector<double>()> arguments;
};

class FastMathAccuracy : public ::testing::TestWithParam<AccuracyCase>
{
};

// Both sides round a result that neither knows exactly, so they may land on neighbouring
// doubles; never further apart.
TEST_P (FastMathAccuracy, WithinOneUnitInTheLastPlaceOfTheLibrary)
{
    const AccuracyCase& c = GetParam();
    const WorstCase worst = worstOver (c.arguments(), c.fast, c.library);
    EXPECT_LE (worst.ulps, 1) << c.name << " at " << std::hexfloat << worst.argument << ": " << c.fast (worst.argument)
                              << " against " << c.library (worst.argument);
}

INSTANTIATE_TEST_SUITE_P (
    Ranges, FastMathAccuracy,
    ::testing::Values (
        // exp: the whole range from underflow to overflow, the subnormal results, and the
        // arguments of the splice dips, the bump and the ducker (a few tens either side of 0).
        AccuracyCase { "ExpWholeRange", fastExp, libraryExp, [] { return evenlyOver (-746.0, 710.0, 1000000, 1); } },
        AccuracyCase { "ExpSubnormalResults", fastExp, libraryExp, [] { return evenlyOver (-745.2, -708.0, 200000, 2); } },
        AccuracyCase { "ExpAudioPath", fastExp, libraryExp, [] { return evenlyOver (-40.0, 40.0, 1000000, 3); } },
        AccuracyCase { "ExpNearZero", fastExp, libraryExp, [] { return evenlyOver (-1.0e-3, 1.0e-3, 200000, 4); } },
        // log: every binade of the positive doubles, and around 1 where the result goes to 0.
        AccuracyCase { "LogEveryBinade", fastLog, libraryLog, [] { return everyBinade (1000000, 5); } },
        AccuracyCase { "LogAroundOne", fastLog, libraryLog, [] { return evenlyOver (0.7, 1.45, 1000000, 6); } },
        AccuracyCase { "LogEnvelopes", fastLog, libraryLog, [] { return evenlyOver (1.0e-12, 20.0, 500000, 7); } },
        // sin and cos: the reduced range, the loop cut designs' angles (0 .. 0.9 pi), and the
        // whole range of the reduction.
        AccuracyCase { "SinQuarterTurns", fastSin, referenceSin, [] { return evenlyOver (-7.0, 7.0, 1000000, 8); } },
        AccuracyCase { "CosQuarterTurns", fastCos, referenceCos, [] { return evenlyOver (-7.0, 7.0, 1000000, 9); } },
        AccuracyCase { "SinWholeRange", fastSin, referenceSin, [] { return evenlyOver (-1.0e5, 1.0e5, 500000, 10); } },
        AccuracyCase { "CosWholeRange", fastCos, referenceCos, [] { return evenlyOver (-1.0e5, 1.0e5, 500000, 11); } },
        AccuracyCase { "SinTiny", fastSin, referenceSin, [] { return evenlyOver (-1.0e-6, 1.0e-6, 100000, 12); } }),
    [] (const ::testing::TestParamInfo<AccuracyCase>& info) { return std::string (info.param.name); });

// Zeros of sine and cosine: next to every multiple of pi / 2 up to the end of the reduction, the
// result is tiny and only a reduction carried far enough keeps its relative accuracy.
TEST (FastMathSineCosine, KeepTheirAccuracyNextToMultiplesOfHalfPi)
{
    std::vector<double> arguments;
    for (int k = -60000; k <= 60000; k += 7)
    {
        const double x = k * (3.14159265358979323846 / 2.0);
        arguments.push_back (x);
        arguments.push_back (std::nextafter (x, inf));
        arguments.push_back (std::nextafter (x, -inf));
    }
    EXPECT_LE (worstOver (arguments, fastSin, referenceSin).ulps, 1);
    EXPECT_LE (worstOver (arguments, fastCos, referenceCos).ulps, 1);
}

TEST (FastMathSineCosine, SincosGivesBothAndHandsLargeArgumentsToTheLibrary)
{
    for (double x : { 0.0, -0.0, 0.3, -2.5, 1000.0, 99999.0, 1.0e5, -3.0e7, 1.0e300, inf, -inf, notANumber })
    {
        double s = 0.0, c = 0.0;
        FastMath::sincos (x, s, c);
        if (std::abs (x) < 1.0e5)
        {
            EXPECT_EQ (s, FastMath::sin (x)) << x;
            EXPECT_EQ (c, FastMath::cos (x)) << x;
            EXPECT_LE (ulpDistance (s, referenceSin (x)), 1) << x;
            EXPECT_LE (ulpDistance (c, referenceCos (x)), 1) << x;
        }
        else if (std::isfinite (x))
        {
            EXPECT_EQ (s, std::sin (x)) << x;
            EXPECT_EQ (c, std::cos (x)) << x;
        }
        else
        {
            EXPECT_TRUE (std::isnan (s) && std::isnan (c)) << x;
        }
    }
    EXPECT_EQ (FastMath::sin (0.0), 0.0);
    EXPECT_EQ (FastMath::cos (0.0), 1.0);
}

TEST (FastMathExp, SpecialValuesAndTheEndsOfTheRange)
{
    EXPECT_EQ (FastMath::exp (0.0), 1.0);
    EXPECT_EQ (FastMath::exp (-0.0), 1.0);
    EXPECT_EQ (FastMath::exp (inf), inf);
    EXPECT_EQ (FastMath::exp (-inf), 0.0);
    EXPECT_TRUE (std::isnan (FastMath::exp (notANumber)));
    EXPECT_EQ (FastMath::exp (1.0e300), inf);
    EXPECT_EQ (FastMath::exp (-1.0e300), 0.0);

    // The largest argument with a finite result, and the next double up.
    const double largest = 709.782712893384;
    EXPECT_TRUE (std::isfinite (FastMath::exp (largest)));
    EXPECT_LE (ulpDistance (FastMath::exp (largest), std::exp (largest)), 1);
    EXPECT_EQ (FastMath::exp (std::nextafter (largest, inf)), inf);

    // The smallest subnormal and below.
    EXPECT_EQ (FastMath::exp (-745.13), std::exp (-745.13));
    EXPECT_EQ (FastMath::exp (-745.2), 0.0);
    EXPECT_GT (FastMath::exp (-745.0), 0.0);
}

TEST (FastMathLog, SpecialValuesAndExactPoints)
{
    EXPECT_EQ (FastMath::log (1.0), 0.0);
    EXPECT_EQ (FastMath::log (0.0), -inf);
    EXPECT_EQ (FastMath::log (-0.0), -inf);
    EXPECT_EQ (FastMath::log (inf), inf);
    EXPECT_TRUE (std::isnan (FastMath::log (-1.0)));
    EXPECT_TRUE (std::isnan (FastMath::log (-inf)));
    EXPECT_TRUE (std::isnan (FastMath::log (notANumber)));

    const double smallest = std::numeric_limits<double>::denorm_min();
    EXPECT_LE (ulpDistance (FastMath::log (smallest), std::log (smallest)), 1);
    const double largest = std::numeric_limits<double>::max();
    EXPECT_LE (ulpDistance (FastMath::log (largest), std::log (largest)), 1);
    for (int k = -1074; k <= 1023; ++k)
        EXPECT_LE (ulpDistance (FastMath::log (std::ldexp (1.0, k)), std::log (std::ldexp (1.0, k))), 1) << k;
}
} // namespace

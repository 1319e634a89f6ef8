#include "FastMath.h"
#include "FilterKit.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

// Costs of the refits that run at block start on the audio thread (tape speed changes,
// treble glides), of the dry low-pass refit that runs in prepare, and of the designs and
// functions that run on every sample.

static void BM_RefitOnePole (benchmark::State& state)
{
    RateMatchedOnePole filter;
    double f = 3000.0;
    for (auto _ : state)
    {
        RateMatch::designOnePole (filter, f, 0.49, 96000.0, true);
        benchmark::DoNotOptimize (filter.pole.c);
        f = f < 12000.0 ? f * 1.01 : 3000.0;
    }
}
BENCHMARK (BM_RefitOnePole);

static void BM_RefitTwoPole (benchmark::State& state)
{
    Biquad section;
    double f = 5000.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (RateMatch::refitTwoPole (section, RateMatch::TwoPoleKind::impulseInvariant, f, 0.841, 96000.0));
        f = f < 8000.0 ? f * 1.01 : 5000.0;
    }
}
BENCHMARK (BM_RefitTwoPole);

static void BM_RefitTrebleShelf (benchmark::State& state)
{
    FirstOrderSection shelf;
    double fp = 1000.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (RateMatch::refitFirstOrderShelf (shelf, 900.0, fp, 44100.0));
        fp = fp < 8000.0 ? fp * 1.01 : 1000.0;
    }
}
BENCHMARK (BM_RefitTrebleShelf);

static void BM_DesignDryLowpass (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (RateMatch::designDryLowpass (23520.0, 0.506, fs, true));
}
BENCHMARK (BM_DesignDryLowpass)->Arg (44100)->Arg (96000)->Unit (benchmark::kMicrosecond);

// The loop cuts are redesigned on every sample while they glide.
static void BM_LoopCutDesigns (benchmark::State& state)
{
    Biquad lowCut, highCut;
    double f = 80.0;
    for (auto _ : state)
    {
        FilterDesign::loopCutHighpass (lowCut, f, 0.7071, 48000.0);
        FilterDesign::loopCutLowpass (highCut, 30.0 * f, 48000.0);
        benchmark::DoNotOptimize (lowCut.a1);
        benchmark::DoNotOptimize (highCut.a1);
        f = f < 300.0 ? f * 1.001 : 80.0;
    }
}
BENCHMARK (BM_LoopCutDesigns);

// The audio path's exp, log and sine and cosine against the C library's, over arguments like
// the engine's: splice dips and bumps, duck envelopes, loop cut angles. The arguments are
// independent, so these are costs per call with the calls overlapping as they do in a run.
template <typename Function>
static void mathOver (benchmark::State& state, Function function, double lo, double hi)
{
    std::array<double, 1024> arguments {};
    for (size_t i = 0; i < arguments.size(); ++i)
        arguments[i] = lo + (hi - lo) * (double) ((i * 389) % arguments.size()) / (double) arguments.size();
    size_t i = 0;
    double sum = 0.0;
    for (auto _ : state)
    {
        sum += function (arguments[i]);
        i = (i + 1) & (arguments.size() - 1);
    }
    benchmark::DoNotOptimize (sum);
}
BENCHMARK_CAPTURE (mathOver, FastExp, [] (double x) { return FastMath::exp (x); }, -20.0, 2.0);
BENCHMARK_CAPTURE (mathOver, LibraryExp, [] (double x) { return std::exp (x); }, -20.0, 2.0);
BENCHMARK_CAPTURE (mathOver, FastLog, [] (double x) { return FastMath::log (x); }, 1.0e-6, 2.0);
BENCHMARK_CAPTURE (mathOver, LibraryLog, [] (double x) { return std::log (x); }, 1.0e-6, 2.0);
BENCHMARK_CAPTURE (mathOver, FastCos, [] (double x) { return FastMath::cos (x); }, -1.5, 1.5);
BENCHMARK_CAPTURE (mathOver, LibraryCos, [] (double x) { return std::cos (x); }, -1.5, 1.5);
BENCHMARK_CAPTURE (mathOver, FastSinCos, [] (double x) { double s, c; FastMath::sincos (x, s, c); return s + c; }, 0.0, 2.8);
BENCHMARK_CAPTURE (mathOver, LibrarySinCos, [] (double x) { return std::sin (x) + std::cos (x); }, 0.0, 2.8);

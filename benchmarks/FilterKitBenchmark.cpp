#include "FilterKit.h"

#include <benchmark/benchmark.h>

// Costs of the refits that run at block start on the audio thread (tape speed changes,
// treble glides) and of the dry low-pass refit that runs in prepare.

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

#include "TapeEchoEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double benchmarkRate = 48000.0;
constexpr int blockSize = 512;

// Renders stereo blocks of a noise-like signal through an engine set up by configure;
// reports the real-time factor (audio seconds per CPU second) as "xRealTime".
template <typename Configure>
void runEngine (benchmark::State& state, Configure&& configure)
{
    TapeEchoEngine engine;
    TapeEchoEngine::Parameters parameters;
    configure (parameters, 0);
    engine.setParameters (parameters, true, 120.0);
    engine.prepare (benchmarkRate, 2, 2);

    std::vector<float> left (blockSize), right (blockSize);
    unsigned seed = 12345;
    for (int i = 0; i < blockSize; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        left[(size_t) i] = right[(size_t) i] = 0.25f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
    }
    const std::vector<float> source = left;

    int block = 0;
    for (auto _ : state)
    {
        configure (parameters, block++);
        engine.setParameters (parameters, true, 120.0);
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());
        const float* in[] = { left.data(), right.data() };
        float* out[] = { left.data(), right.data() };
        engine.process (in, out, blockSize);
        benchmark::DoNotOptimize (left.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * blockSize / benchmarkRate,
                                                      benchmark::Counter::kIsRate);
}
} // namespace

static void BM_HeadsOnly (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int) { p.mode = 3; p.feedback = 5.0f; });
}
BENCHMARK (BM_HeadsOnly);

static void BM_FullMachine (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int)
    {
        p.mode = 10;
        p.feedback = 5.0f;
        p.reverb = 5.0f;
        p.duck = 50.0f;
        p.echopan = -30.0f;
        p.revpan = 30.0f;
    });
}
BENCHMARK (BM_FullMachine);

static void BM_ReverbOnly (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int) { p.mode = 11; p.reverb = 5.0f; });
}
BENCHMARK (BM_ReverbOnly);

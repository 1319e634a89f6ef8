/*
 * Measures how fast the echo engine and its spring reverb render audio, giving each result as
 * audio seconds per CPU second. Most engine benchmarks go through one shared loop, which takes a
 * callback that writes the settings for a given block number, so a benchmark can hold its settings
 * still or move them from block to block. The tank benchmarks and the silent-tail one build their
 * own object and loop. Objects, buffers and any loud lead-in are made before the loop over state,
 * so their cost stays out of the timing. The noise starts from a fixed seed, so runs are
 * comparable.
 */
#include "EngineScenarios.h"
#include "TapeEchoEngine.h"

#include <benchmark/benchmark.h>

#include <vector>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr double benchmarkRate = 48000.0;
constexpr int blockSize = 512;

// Renders stereo blocks of a noise-like signal through an engine set up by configure;
// reports the real-time factor (audio seconds per CPU second) as "xRealTime".
template <typename Configure>
void runEngine (benchmark::State& state, Configure&& configure, double sampleRate = benchmarkRate,
                VectorPath path = VectorPaths::best())
{
    TapeEchoEngine engine;
    engine.setVectorPath (path);
    TapeEchoEngine::Parameters parameters;
    configure (parameters, 0);
    engine.setParameters (parameters, true, 120.0);
    engine.prepare (sampleRate, 2, 2);

    std::vector<float> left (blockSize), right (blockSize);
    unsigned seed = 12345;
    for (int i = 0; i < blockSize; ++i)
    {
        // The unsigned product wraps, as the generator needs. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, so dividing by 16777216 gives 0 up to just under 1, and the
        // sample lies from -0.125 to just under 0.125.
        seed = seed * 1664525u + 1013904223u;
        left[(size_t) i] = right[(size_t) i] = 0.25f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
    }
    // The engine renders in place and overwrites left and right, so the input is kept here and
    // copied back before each block.
    const std::vector<float> source = left;

    int block = 0;
    for (auto _ : state)
    {
        // Block 0 is configured a second time here, so the first timed block has the same settings
        // the engine was prepared with.
        configure (parameters, block++);
        engine.setParameters (parameters, true, 120.0);
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());
        const float* in[] = { left.data(), right.data() };
        float* out[] = { left.data(), right.data() };
        engine.process (in, out, blockSize);
        benchmark::DoNotOptimize (left.data());
    }

    // Items are sample frames: a stereo block counts as 512, not 1024.
    state.SetItemsProcessed (state.iterations() * blockSize);
    // kIsRate divides the value by the measured time: 9375 blocks of 512 at 48 kHz are 100 s of
    // audio, so 2 s of CPU time would show as 50.
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                      benchmark::Counter::kIsRate);
}
} // namespace

static void BM_HeadsOnly (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int) { EngineScenarios::headsOnly.apply (p); });
}
BENCHMARK (BM_HeadsOnly);

static void BM_FullMachine (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int) { EngineScenarios::fullMachine.apply (p); });
}
BENCHMARK (BM_FullMachine);

// The full machine on each vector path the processor supports.
static void BM_FullMachineOnPath (benchmark::State& state)
{
    const auto path = (VectorPath) state.range (0);
    if (! VectorPaths::isSupported (path))
    {
        state.SkipWithError ("vector path not supported here");
        // Returning here keeps an engine from being built and run on a path the processor lacks.
        return;
    }
    state.SetLabel (VectorPaths::nameOf (path));
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int) { EngineScenarios::fullMachine.apply (p); },
               benchmarkRate, path);
}
// Both ends are included, so this registers four runs, with 0, 1, 2 and 3 cast to VectorPath.
BENCHMARK (BM_FullMachineOnPath)->DenseRange (0, 3);

static void BM_ReverbOnly (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int) { EngineScenarios::reverbOnly.apply (p); });
}
BENCHMARK (BM_ReverbOnly);

// The spring tank alone: six chains of 51 all-pass sections per sample.
static void BM_SpringReverbTank (benchmark::State& state)
{
    SpringReverb reverb;
    reverb.prepare (benchmarkRate, false, ReverbTuning {});
    unsigned seed = 12345;
    double sum = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The noise is made inside the timed loop, so its small cost is part of this figure;
            // the benchmark of runs below prepares its input beforehand.
            seed = seed * 1664525u + 1013904223u;
            sum += reverb.processSample (0.25 * ((double) (seed >> 8) / 16777216.0 - 0.5));
        }
        // Every output goes into sum, and sum is kept alive here, so the compiler can't drop the
        // reverb's work.
        benchmark::DoNotOptimize (sum);
    }
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * blockSize / benchmarkRate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK (BM_SpringReverbTank);

// The tank in runs of a block, on each vector path the processor supports.
static void BM_SpringReverbTankRuns (benchmark::State& state)
{
    const auto path = (VectorPath) state.range (0);
    if (! VectorPaths::isSupported (path))
    {
        state.SkipWithError ("vector path not supported here");
        return;
    }
    state.SetLabel (VectorPaths::nameOf (path));
    SpringReverb reverb;
    reverb.prepare (benchmarkRate, false, ReverbTuning {}, path);
    std::vector<double> input ((size_t) blockSize), output ((size_t) blockSize);
    unsigned seed = 12345;
    for (auto& x : input)
    {
        seed = seed * 1664525u + 1013904223u;
        x = 0.25 * ((double) (seed >> 8) / 16777216.0 - 0.5);
    }
    for (auto _ : state)
    {
        // Input and output are separate buffers, so the same noise serves each pass without being
        // copied back.
        reverb.processRun (input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * blockSize / benchmarkRate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK (BM_SpringReverbTankRuns)->DenseRange (0, 3);

// The full machine in a long silence after a loud input, with flush-to-zero as the processor
// sets it: the decaying states must not slow it down.
static void BM_FullMachineSilentTail (benchmark::State& state)
{
#if defined(__SSE__) || defined(_M_X64)
    // The control register belongs to the thread and outlives this function, so its value is saved
    // and put back at the end; otherwise the benchmarks that follow would run with the changed
    // mode.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr (savedCsr | 0x8040u);
#endif
    TapeEchoEngine engine;
    TapeEchoEngine::Parameters parameters;
    EngineScenarios::fullMachineCentred.apply (parameters);
    engine.setParameters (parameters, true, 120.0);
    engine.prepare (benchmarkRate, 2, 2);

    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    unsigned seed = 12345;
    // The lead-in is 100 blocks, 51200 samples or about 1.07 s, at up to 0.5, four times the level
    // used in the other benchmarks. It fills the engine's states before timing starts.
    for (int block = 0; block < 100; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            left[(size_t) i] = right[(size_t) i] = (float) (seed >> 8) / 16777216.0f - 0.5f;
        }
        engine.process (channels, channels, blockSize);
    }

    for (auto _ : state)
    {
        // The last block's output is still in these buffers; without clearing them the engine
        // would be fed its own tail instead of silence.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        engine.setParameters (parameters, true, 120.0);
        engine.process (channels, channels, blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * blockSize / benchmarkRate,
                                                      benchmark::Counter::kIsRate);
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr (savedCsr);
#endif
}
BENCHMARK (BM_FullMachineSilentTail);

// The rate knob sweeping up and down: the tape speed never settles, so the playback filters
// are redesigned whenever the speed has moved by 0.2 %.
static void BM_RateSweep (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int block)
    {
        EngineScenarios::headsOnly.apply (p);
        // A triangle over 200 blocks: block 50 gives 5.0, block 100 gives 10.0, block 150 gives
        // 5.0 again and block 200 starts over at 0. The period is counted in blocks, so it lasts
        // about 2.13 s at 48 kHz but half that at 96 kHz.
        const int step = block % 200;
        p.rate = (float) (step < 100 ? step : 200 - step) / 10.0f;
    }, (double) state.range (0));
}
BENCHMARK (BM_RateSweep)->Arg (48000)->Arg (96000);

// The treble knob jumping between its ends: the treble glides (and is redesigned, refitted when
// rate matching) on most samples.
static void BM_TrebleGlide (benchmark::State& state)
{
    runEngine (state, [] (TapeEchoEngine::Parameters& p, int block)
    {
        EngineScenarios::headsOnly.apply (p);
        // Blocks 0 to 23 have the treble at 0, blocks 24 to 47 at 10, and so on. Each hold is 24
        // blocks, 0.256 s at 48 kHz and 0.128 s at 96 kHz.
        p.treble = (block / 24) % 2 ? 10.0f : 0.0f;
    }, (double) state.range (0));
}
BENCHMARK (BM_TrebleGlide)->Arg (48000)->Arg (96000);

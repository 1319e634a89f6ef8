// The engine's speed table: each scenario at 48, 96 and 192 kHz, stereo, 512-sample blocks,
// one thread. Prints one line per run on stderr, then one table side by side on stdout:
//  - x real time: audio seconds processed per CPU second (median and lowest over the
//    repetitions),
//  - glide / settled: the CPU cost of a gliding scenario over that of the same settings held
//    still at the same rate,
//  - worst block: the largest CPU time of a single process call, as a percentage of the
//    block's duration. Each repetition renders the same blocks from a fresh engine, so a block
//    is timed once per repetition; its cost is the least of those times, which leaves out a
//    machine that was busy with something else for a moment but keeps every spike of the
//    engine's own. The worst block is the largest of these costs.
// Times are the thread's CPU time, so other processes on a busy machine disturb them less;
// with --wall_clock (the default on Windows, where Wine counts a thread's CPU time in 10 ms
// steps) they are the wall clock's, which on an otherwise idle machine is the same figure.
// Each repetition renders 16 s of audio after 2 s of warm-up (long enough for the splice to
// pass every head and for the tape speed to settle, as in a session). Three repetitions by
// default, interleaved at random; the usual options (filter, repetitions) apply.

#include "EngineScenarios.h"
#include "TapeEchoEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#endif

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
using Parameters = TapeEchoEngine::Parameters;
using Configure = std::function<void (Parameters&, double time)>;

constexpr int blockSize = 512;
constexpr double warmUpSeconds = 2.0;
constexpr double secondsPerRepetition = 16.0;
const double rates[] = { 48000.0, 96000.0, 192000.0 };

struct Scenario
{
    const char* name;
    const char* settledTwin; // the same settings held still, or nullptr
    Configure configure;
};

// One of the named settings, held still.
Scenario held (const EngineScenarios::Scenario& settings)
{
    const auto apply = settings.apply;
    return { settings.name, nullptr, [apply] (Parameters& p, double) { apply (p); } };
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list {
        held (EngineScenarios::fullMachine),
        held (EngineScenarios::headsOnly),
        held (EngineScenarios::reverbOnly),
        // The rate knob sweeping from end to end and back every 4 s: the tape speed never settles.
        { "rate sweep", EngineScenarios::headsOnly.name, [] (Parameters& p, double t)
          {
              EngineScenarios::headsOnly.apply (p);
              const double phase = std::fmod (t / 2.0, 2.0);
              p.rate = (float) (10.0 * (phase < 1.0 ? phase : 2.0 - phase));
          } },
        { "treble held", nullptr, [] (Parameters& p, double) { EngineScenarios::headsOnly.apply (p); p.treble = 10.0f; } },
        // The treble jumping between its ends every 0.25 s: it glides nearly all the time.
        { "treble glide", "treble held", [] (Parameters& p, double t)
          {
              EngineScenarios::headsOnly.apply (p);
              p.treble = std::fmod (t, 0.5) < 0.25 ? 10.0f : 0.0f;
          } },
        { "loop cuts held", nullptr, [] (Parameters& p, double)
          {
              EngineScenarios::headsOnly.apply (p);
              p.lowcut = 300.0f;
              p.highcut = 3000.0f;
          } },
        // Both loop cuts moving between two frequencies every 0.25 s.
        { "loop cut glide", "loop cuts held", [] (Parameters& p, double t)
          {
              EngineScenarios::headsOnly.apply (p);
              const bool first = std::fmod (t, 0.5) < 0.25;
              p.lowcut = first ? 300.0f : 80.0f;
              p.highcut = first ? 3000.0f : 9000.0f;
          } },
    };
    return list;
}

#ifdef _WIN32
bool useWallClock = true;
#else
bool useWallClock = false;
#endif

double threadSeconds() noexcept
{
    if (useWallClock)
    {
#ifdef _WIN32
        // The performance counter: steady_clock of this runtime ticks in milliseconds.
        static const double period = []
        {
            LARGE_INTEGER f {};
            QueryPerformanceFrequency (&f);
            return 1.0 / (double) f.QuadPart;
        }();
        LARGE_INTEGER now {};
        QueryPerformanceCounter (&now);
        return (double) now.QuadPart * period;
#else
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
    }
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

std::string keyOf (const std::string& scenario, double fs)
{
    return scenario + "@" + std::to_string ((int) (fs / 1000.0));
}

// Per benchmark, the CPU time of each block of each repetition.
std::map<std::string, std::vector<std::vector<double>>>& blockTimes()
{
    static std::map<std::string, std::vector<std::vector<double>>> times;
    return times;
}

void runScenario (benchmark::State& state, const Scenario& scenario, double fs, const std::string& key)
{
#if defined(__SSE__) || defined(_M_X64)
    // Flush-to-zero and denormals-are-zero, as the processor sets them for each block.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr (savedCsr | 0x8040u);
#endif
    TapeEchoEngine engine;
    Parameters parameters;
    scenario.configure (parameters, 0.0);
    engine.setParameters (parameters, true, 120.0);
    engine.prepare (fs, 2, 2);

    // A noise-like input whose level changes from block to block, the same every run.
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    std::vector<float> source ((size_t) blockSize * 64);
    unsigned seed = 12345;
    for (size_t i = 0; i < source.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double level = 0.05 + 0.3 * (double) ((i / (size_t) blockSize) % 7) / 6.0;
        source[i] = (float) (level * ((double) (seed >> 8) / 16777216.0 - 0.5));
    }

    long long block = 0;
    std::vector<double> times;
    times.reserve ((size_t) state.max_iterations);
    const auto processBlock = [&]
    {
        const double t = (double) block * blockSize / fs;
        const float* from = source.data() + (size_t) (block % 64) * blockSize;
        std::copy (from, from + blockSize, left.begin());
        std::copy (from, from + blockSize, right.begin());
        scenario.configure (parameters, t);
        engine.setParameters (parameters, true, 120.0);
        const float* in[] = { left.data(), right.data() };
        float* out[] = { left.data(), right.data() };
        engine.process (in, out, blockSize);
        benchmark::DoNotOptimize (left.data());
        ++block;
    };

    for (int i = 0; i < (int) (warmUpSeconds * fs / blockSize); ++i)
        processBlock();

    for (auto _ : state)
    {
        const double start = threadSeconds();
        processBlock();
        times.push_back (threadSeconds() - start);
    }

    // Audio seconds per second of the chosen clock, from the blocks' own times (the library's
    // timer is the process's CPU time, which Wine counts in 10 ms steps).
    double measured = 0.0;
    for (double t : times)
        measured += t;
    state.counters["xRealTime"] = measured > 0.0 ? (double) state.iterations() * blockSize / fs / measured : 0.0;
    blockTimes()[key].push_back (std::move (times));
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr (savedCsr);
#endif
}

// Keeps each repetition's figures and prints the table at the end (one progress line per
// benchmark on stderr meanwhile).
class TableReporter : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext (const Context&) override { return true; }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const double speed = run.counters.at ("xRealTime");
            std::fprintf (stderr, "%-40s %8.1fx real time\n", name.c_str(), speed);
            results[name.substr (0, name.find ("/iterations"))].realTime.push_back (speed);
        }
    }

    void Finalize() override
    {
        std::printf ("%-15s", "x real time:");
        for (double fs : rates)
            std::printf (" | %3d kHz median (min)  glide/settled  worst block", (int) (fs / 1000.0));
        std::printf ("\n");
        for (const auto& scenario : scenarios())
        {
            std::printf ("%-15s", scenario.name);
            for (double fs : rates)
            {
                const auto found = results.find ("Speed/" + keyOf (scenario.name, fs));
                if (found == results.end())
                {
                    std::printf (" | %46s", "-");
                    continue;
                }
                const auto& speeds = found->second.realTime;
                const double worstBlock = 100.0 * worstBlockSeconds (found->first) / (blockSize / fs);
                const double speed = median (speeds);
                char ratio[32] = "";
                if (scenario.settledTwin != nullptr)
                {
                    const auto twin = results.find ("Speed/" + keyOf (scenario.settledTwin, fs));
                    if (twin != results.end())
                        std::snprintf (ratio, sizeof ratio, "%.2f", median (twin->second.realTime) / speed);
                }
                std::printf (" | %12.1f (%7.1f)  %13s  %9.2f %%", speed, *std::min_element (speeds.begin(), speeds.end()),
                             ratio, worstBlock);
            }
            std::printf ("\n");
        }
        std::fflush (stdout);
    }

private:
    struct Figures
    {
        std::vector<double> realTime;
    };

    // The largest over the blocks of the least over the repetitions.
    static double worstBlockSeconds (const std::string& name)
    {
        const auto found = blockTimes().find (name);
        if (found == blockTimes().end() || found->second.empty())
            return 0.0;
        const auto& repetitions = found->second;
        size_t blocks = repetitions.front().size();
        for (const auto& r : repetitions)
            blocks = std::min (blocks, r.size());
        double worst = 0.0;
        for (size_t b = 0; b < blocks; ++b)
        {
            double least = repetitions.front()[b];
            for (const auto& r : repetitions)
                least = std::min (least, r[b]);
            worst = std::max (worst, least);
        }
        return worst;
    }

    static double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    }

    std::map<std::string, Figures> results;
};
} // namespace

int main (int argc, char** argv)
{
    for (const auto& scenario : scenarios())
        for (double fs : rates)
        {
            const std::string key = "Speed/" + keyOf (scenario.name, fs);
            benchmark::RegisterBenchmark (key.c_str(), [&scenario, fs, key] (benchmark::State& state)
                                          { runScenario (state, scenario, fs, key); })
                ->Iterations ((benchmark::IterationCount) std::lround (secondsPerRepetition * fs / blockSize));
        }

    // Three repetitions, each benchmark's repetitions spread in random order among the others,
    // so that a machine that slows down for a while slows every scenario alike; options given
    // on the command line come later and win.
    std::vector<char*> arguments { argv[0] };
    char repetitions[] = "--benchmark_repetitions=3";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.push_back (repetitions);
    arguments.push_back (interleaving);
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--wall_clock")
            useWallClock = true;
        else
            arguments.push_back (argv[i]);
    }
    int count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

#include "TapeEchoEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

// Golden renders: the exact output of the engine for a set of deterministic configurations,
// kept as one 64-bit hash per render. They guard the speed work on the audio path, which must
// leave every output sample bit for bit as it was.
//
// The checksums were captured from the reference implementation of the engine (before any
// optimisation of the per-sample code) with this toolchain and C library. A change meant to
// alter the sound must update them deliberately, after listening to and measuring the change.
namespace
{
using Channels = std::vector<std::vector<float>>;
using Parameters = TapeEchoEngine::Parameters;

// FNV-1a over the bit patterns of every output sample, channel after channel.
std::uint64_t hashOf (const Channels& output)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const auto& channel : output)
        for (float s : channel)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &s, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Noise under a slow envelope, a tone, loud bursts that reach the saturation and the ducker,
// and a few samples the input sanitiser must drop. The two channels differ.
Channels makeInput (int numChannels, int n, double fs)
{
    Channels in ((size_t) numChannels, std::vector<float> ((size_t) n));
    std::uint32_t seed = 2024;
    double toneCos = 1.0, toneSin = 0.0;
    const double step = 2.0 * 3.14159265358979323846 * 330.0 / fs;
    const double stepCos = std::cos (step), stepSin = std::sin (step);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const double c = toneCos;
        toneCos = c * stepCos - toneSin * stepSin;
        toneSin = toneSin * stepCos + c * stepSin;
        const bool burst = std::fmod (t, 1.3) < 0.08;
        const bool quiet = std::fmod (t, 1.7) > 1.2;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double) (seed >> 8) / 16777216.0 - 0.5;
            double v = (quiet ? 0.0 : 0.3) * noise + (ch == 0 ? 0.2 : 0.1) * toneSin;
            if (burst)
                v *= 4.0;
            in[(size_t) ch][(size_t) i] = (float) v;
        }
    }
    in[0][(size_t) (n / 3)] = std::numeric_limits<float>::quiet_NaN();
    in[0][(size_t) (n / 3 + 7)] = std::numeric_limits<float>::infinity();
    in.back()[(size_t) (n / 2)] = 20000.0f;
    return in;
}

struct GoldenCase
{
    const char* name;
    double fs;
    int numInputs, numOutputs;
    double seconds;
    std::vector<int> blockSizes; // used in turn
    bool inPlace;                 // outputs written over the inputs
    std::function<void (Parameters&, bool& active, double time)> configure;
    std::uint64_t expected;
};

std::uint64_t renderHash (const GoldenCase& c)
{
    const int n = (int) std::lround (c.seconds * c.fs);
    Channels input = makeInput (c.numInputs, n, c.fs);
    Channels output ((size_t) c.numOutputs, std::vector<float> ((size_t) n));

    TapeEchoEngine engine;
    Parameters p;
    bool active = true;
    c.configure (p, active, 0.0);
    engine.setParameters (p, active, 120.0);
    engine.prepare (c.fs, c.numInputs, c.numOutputs);

    size_t turn = 0;
    for (int start = 0; start < n;)
    {
        const int len = std::min (c.blockSizes[turn++ % c.blockSizes.size()], n - start);
        c.configure (p, active, start / c.fs);
        engine.setParameters (p, active, 120.0);
        if (c.inPlace)
        {
            // Same channel count in and out: the engine reads and writes the input buffers.
            float* io[2] = { input[0].data() + start, input.back().data() + start };
            engine.process (io, io, len);
        }
        else
        {
            const float* in[2] = { input[0].data() + start, input.back().data() + start };
            float* out[2] = { output[0].data() + start, output.back().data() + start };
            engine.process (in, out, len);
        }
        start += len;
    }
    const Channels& result = c.inPlace ? input : output;

    // A checksum of silence or of non-finite samples would guard nothing.
    double energy = 0.0;
    bool finite = true;
    for (const auto& channel : result)
        for (float s : channel)
        {
            finite = finite && std::isfinite (s);
            energy += (double) s * s;
        }
    EXPECT_TRUE (finite);
    EXPECT_GT (energy / ((double) n * c.numOutputs), 1.0e-4);
    return hashOf (result);
}

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;

    cases.push_back ({ "HeadsTwoAndThreeStereo48k", 48000.0, 2, 2, 4.0, { 512 }, true,
                       [] (Parameters& p, bool&, double) { p.mode = 3.0f; p.feedback = 5.0f; },
                       0xb1ed42adea2e8a71ull });

    cases.push_back ({ "FullMachineStereo48k", 48000.0, 2, 2, 4.0, { 256 }, false,
                       [] (Parameters& p, bool&, double)
                       {
                           p.mode = 10.0f;
                           p.feedback = 5.0f;
                           p.reverb = 5.0f;
                           p.duck = 50.0f;
                           p.echopan = -30.0f;
                           p.revpan = 30.0f;
                       },
                       0x6d4be0fd3e3daf7cull });

    // Rate, tone, age and mode jump mid-render, in blocks of uneven lengths.
    cases.push_back ({ "ChangesMidRenderStereo48k", 48000.0, 2, 2, 4.0, { 100, 37, 512, 1 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = t < 1.5 ? 3.0f : (t < 2.5 ? 7.0f : 10.0f);
                           p.feedback = 6.0f;
                           p.reverb = 4.0f;
                           p.rate = t < 1.5 ? 5.0f : (t < 2.5 ? 8.0f : 2.0f);
                           p.treble = t < 1.5 ? 5.0f : (t < 2.5 ? 9.0f : 1.0f);
                           p.bass = t < 1.5 ? 5.0f : (t < 2.5 ? 2.0f : 8.0f);
                           p.age = t < 1.5 ? 1.0f : (t < 2.5 ? 2.0f : 0.0f);
                           p.echo = t < 2.0 ? 5.0f : 7.0f;
                       },
                       0x97c9717e4e5241bbull });

    // Rate matching at 96 kHz, two inputs to one output, ducking and moving controls.
    cases.push_back ({ "StereoToMonoChanges96k", 96000.0, 2, 1, 3.0, { 300 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = 10.0f;
                           p.feedback = 7.0f;
                           p.reverb = 6.0f;
                           p.duck = 80.0f;
                           p.duckrel = 600.0f;
                           p.rate = t < 1.0 ? 5.0f : 9.0f;
                           p.treble = t < 1.5 ? 7.0f : 3.0f;
                           p.bass = t < 2.0 ? 6.5f : 5.0f;
                           p.age = t < 1.2 ? 1.0f : 2.0f;
                           p.input = t < 2.2 ? 5.0f : 7.5f;
                       },
                       0xb809e3bc0c88d6e8ull });

    // Mono in, stereo out at 44.1 kHz: sync, splice moves, deep wow, loop cuts, a mix away from
    // the middle, wet only and a bypass crossfade, with feedback high enough to saturate.
    cases.push_back ({ "MonoToStereoEverything44k", 44100.0, 1, 2, 4.0, { 441, 64 }, false,
                       [] (Parameters& p, bool& active, double t)
                       {
                           p.mode = 9.0f;
                           p.feedback = 8.5f;
                           p.sync = 1.0f;
                           p.note = t < 2.0 ? 4.0f : 7.0f;
                           p.splice = t < 1.0 ? 0.0f : 1.0f;
                           p.lowcut = t < 0.5 ? 20.0f : 300.0f;
                           p.highcut = t < 1.8 ? 20000.0f : 3000.0f;
                           p.mix = t < 2.5 ? 30.0f : 80.0f;
                           p.wetonly = (t > 1.2 && t < 1.6) ? 1.0f : 0.0f;
                           p.echopan = 60.0f;
                           p.output = 6.0f;
                           p.wowdepth = t < 3.0 ? 180.0f : 40.0f;
                           active = ! (t > 2.8 && t < 3.3);
                       },
                       0x61a7d0f95046220cull });

    // Mono in and out, every head and the reverb, treble and bass at their ends.
    cases.push_back ({ "MonoAllHeads48k", 48000.0, 1, 1, 3.0, { 512 }, true,
                       [] (Parameters& p, bool&, double)
                       {
                           p.mode = 10.0f;
                           p.feedback = 4.0f;
                           p.reverb = 3.0f;
                           p.treble = 10.0f;
                           p.bass = 0.0f;
                           p.age = 0.0f;
                       },
                       0x7cf30bcbd940b66eull });

    // A rate so low that the heads read samples recorded only a few dozen samples earlier, at
    // the fastest tape speed and while the delays change.
    cases.push_back ({ "ShortDelaysAtALowRate", 600.0, 2, 2, 20.0, { 512, 100 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = 10.0f;
                           p.feedback = 6.0f;
                           p.rate = t < 8.0 ? 10.0f : 7.0f;
                           p.reverb = 3.0f;
                       },
                       0x6221bea4ca57f462ull });

    // The tape speed and head positions settle completely, then move again.
    cases.push_back ({ "SettleThenMoveAtALowRate", 1000.0, 1, 2, 70.0, { 512 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = 7.0f;
                           p.feedback = 5.0f;
                           p.sync = t < 50.0 ? 0.0f : 1.0f;
                           p.rate = t < 45.0 ? 3.0f : 8.0f;
                       },
                       0x3187496a5b9dea95ull });

    return cases;
}
} // namespace

TEST (EngineGolden, RendersMatchTheCapturedChecksums)
{
    for (const auto& c : goldenCases())
    {
        SCOPED_TRACE (c.name);
        const std::uint64_t h = renderHash (c);
        EXPECT_EQ (h, c.expected) << c.name << ": 0x" << std::hex << h << "ull";
    }
}

TEST (EngineGolden, RenderIsRepeatable)
{
    // Two engines fed the same way give the same samples, so the checksums above are stable.
    const auto cases = goldenCases();
    EXPECT_EQ (renderHash (cases[2]), renderHash (cases[2]));
}

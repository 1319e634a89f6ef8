#pragma once

#include "TapeEchoEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ios>
#include <limits>
#include <vector>

// Deterministic renders of the whole engine for the golden tests: a fixed input signal, the
// engine driven block by block with parameters that may change with time, and a checksum of
// the exact output.
namespace golden
{
using Channels = std::vector<std::vector<float>>;
using Parameters = TapeEchoEngine::Parameters;

// FNV-1a over the bit patterns of every output sample, channel after channel.
inline std::uint64_t hashOf (const Channels& output)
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
inline Channels makeInput (int numChannels, int n, double fs)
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

// Sets the parameters (and the active flag) for the block that starts at time seconds.
using Configure = std::function<void (Parameters&, bool& active, double time)>;

struct Render
{
    double fs = 48000.0;
    int numInputs = 2, numOutputs = 2;
    double seconds = 1.0;
    std::vector<int> blockSizes { 512 }; // used in turn
    bool inPlace = false;                // outputs written over the inputs
    Configure configure;
};

// Renders makeInput through a fresh engine; prepareEngine may adjust the engine before prepare.
inline Channels render (const Render& r, const std::function<void (TapeEchoEngine&)>& prepareEngine = {})
{
    const int n = (int) std::lround (r.seconds * r.fs);
    Channels input = makeInput (r.numInputs, n, r.fs);
    Channels output ((size_t) r.numOutputs, std::vector<float> ((size_t) n));

    TapeEchoEngine engine;
    if (prepareEngine)
        prepareEngine (engine);
    Parameters p;
    bool active = true;
    r.configure (p, active, 0.0);
    engine.setParameters (p, active, 120.0);
    engine.prepare (r.fs, r.numInputs, r.numOutputs);

    size_t turn = 0;
    for (int start = 0; start < n;)
    {
        const int len = std::min (r.blockSizes[turn++ % r.blockSizes.size()], n - start);
        r.configure (p, active, start / r.fs);
        engine.setParameters (p, active, 120.0);
        if (r.inPlace)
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
    return r.inPlace ? input : output;
}

// Mean square of every sample of every channel, and whether all are finite.
inline double meanSquare (const Channels& channels, bool& finite)
{
    double energy = 0.0;
    size_t count = 0;
    finite = true;
    for (const auto& channel : channels)
        for (float s : channel)
        {
            finite = finite && std::isfinite (s);
            energy += (double) s * s;
            ++count;
        }
    return energy / (double) std::max<size_t> (count, 1);
}
// The difference of two renders relative to the reference, in dB of energy:
// 10 log10 (sum of squared differences / sum of squared reference samples).
inline double differenceDb (const Channels& output, const Channels& reference)
{
    double difference = 0.0, energy = 0.0;
    for (size_t ch = 0; ch < std::min (output.size(), reference.size()); ++ch)
        for (size_t i = 0; i < std::min (output[ch].size(), reference[ch].size()); ++i)
        {
            const double d = (double) output[ch][i] - (double) reference[ch][i];
            difference += d * d;
            energy += (double) reference[ch][i] * reference[ch][i];
        }
    if (difference == 0.0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10 (difference / std::max (energy, 1.0e-300));
}

// The largest difference from today's sound that a change of arithmetic may make.
constexpr double largestDifferenceDb = -100.0;

// Checks a render against its captured checksum. Where the engine designs the treble from
// its glide table the output may move a little: then the same render with the treble designed
// on every sample must give the captured checksum exactly, and the two renders may differ by
// no more than largestDifferenceDb. Returns the difference in dB (minus infinity when equal).
inline double checkAgainstCapture (const Render& r, std::uint64_t captured, const char* name)
{
    const Channels output = render (r);
    bool finite = true;
    EXPECT_GT (meanSquare (output, finite), 1.0e-6) << name << ": a checksum of silence guards nothing";
    EXPECT_TRUE (finite) << name;
    const std::uint64_t h = hashOf (output);
    if (h == captured)
        return -std::numeric_limits<double>::infinity();

    const Channels exact = render (r, [] (TapeEchoEngine& engine) { engine.setTrebleGlideTable (false); });
    const std::uint64_t exactHash = hashOf (exact);
    EXPECT_EQ (exactHash, captured) << name << ": 0x" << std::hex << exactHash << "ull (0x" << h << "ull with the glide table)";
    const double dB = differenceDb (output, exact);
    EXPECT_LE (dB, largestDifferenceDb) << name;
    return dB;
}
} // namespace golden

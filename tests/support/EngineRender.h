#pragma once

#include "TapeEchoEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

// Helpers for rendering audio through a TapeEchoEngine in tests.
namespace EngineRender
{
using Channels = std::vector<std::vector<float>>;

// An engine prepared at fs with the given parameters already settled (smoothers snapped).
inline void prepareEngine (TapeEchoEngine& engine, const TapeEchoEngine::Parameters& parameters,
                           double fs, int numInputs, int numOutputs, bool active = true)
{
    engine.setParameters (parameters, active, 120.0);
    engine.prepare (fs, numInputs, numOutputs);
}

// Renders every input channel through the engine in blocks; beforeBlock (start sample) may
// change parameters between blocks.
template <typename BeforeBlock>
Channels render (TapeEchoEngine& engine, const Channels& input, int numOutputs, BeforeBlock&& beforeBlock,
                 int blockSize = 256)
{
    const int n = (int) input[0].size();
    Channels output ((size_t) numOutputs, std::vector<float> ((size_t) n));
    for (int start = 0; start < n; start += blockSize)
    {
        beforeBlock (start);
        const int len = std::min (blockSize, n - start);
        const float* in[2] = { input[0].data() + start, input.back().data() + start };
        float* out[2] = { output[0].data() + start, output.back().data() + start };
        engine.process (in, out, len);
    }
    return output;
}

// Renders with the parameters left as they are.
inline Channels render (TapeEchoEngine& engine, const Channels& input, int numOutputs)
{
    return render (engine, input, numOutputs, [] (int) {});
}

// Uniform noise in [-amplitude, amplitude), reproducible from the seed.
inline std::vector<float> noise (int n, double amplitude, std::uint32_t seed = 1)
{
    std::vector<float> v ((size_t) n);
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = (float) (amplitude * (2.0 * (seed >> 8) / 16777216.0 - 1.0));
    }
    return v;
}

inline std::vector<float> sine (int n, double frequency, double amplitude, double fs)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * 3.14159265358979323846 * frequency * i / fs));
    return v;
}

// Root mean square of samples [begin, end).
inline double rms (const std::vector<float>& v, int begin, int end)
{
    double sum = 0.0;
    for (int i = begin; i < end; ++i)
        sum += (double) v[(size_t) i] * v[(size_t) i];
    return std::sqrt (sum / std::max (1, end - begin));
}

// Sets flush-to-zero and denormals-are-zero for its lifetime, as the processor does for
// every block, and restores the previous mode.
class ScopedFlushToZero
{
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedFlushToZero() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlushToZero() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};
} // namespace EngineRender

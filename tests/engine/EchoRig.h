#pragma once

#include "TapeEchoEngine.h"

#include <algorithm>
#include <cmath>
#include <vector>

// A mono engine set up to hear the echo alone: wet only, no wow, no feedback, new tape,
// flat tone. The output is then exactly the echo output of the engine.
struct EchoRig
{
    TapeEchoEngine engine;
    TapeEchoEngine::Parameters params;
    double fs;
    double tempo = 120.0;

    explicit EchoRig (double sampleRate = 48000.0) : fs (sampleRate)
    {
        params.wetonly = 1.0f;
        params.wowdepth = 0.0f;
        params.feedback = 0.0f;
        params.age = 0.0f;
        params.mode = 0.0f;
        params.rate = 5.0f;
    }

    void prepare()
    {
        engine.setParameters (params, true, tempo);
        engine.prepare (fs, 1, 1);
    }

    int samples (double seconds) const { return (int) std::lround (seconds * fs); }

    // Renders the input in blocks, handing over the current parameters before each block.
    std::vector<float> render (const std::vector<float>& input, int blockSize = 256)
    {
        std::vector<float> output (input.size());
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const int len = (int) std::min ((size_t) blockSize, input.size() - start);
            engine.setParameters (params, true, tempo);
            const float* in[] = { input.data() + start };
            float* out[] = { output.data() + start };
            engine.process (in, out, len);
        }
        return output;
    }

    std::vector<float> silence (double seconds) { return render (std::vector<float> ((size_t) samples (seconds))); }

    std::vector<float> impulse (double seconds, float height = 0.5f)
    {
        std::vector<float> in ((size_t) samples (seconds));
        in[0] = height;
        return render (in);
    }

    std::vector<float> sine (double seconds, double frequency, double amplitude) const
    {
        std::vector<float> v ((size_t) samples (seconds));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = (float) (amplitude * std::sin (2.0 * M_PI * frequency * (double) i / fs));
        return v;
    }
};

namespace measure
{
// Index of the largest magnitude in [from, to).
inline int peakIndex (const std::vector<float>& v, int from, int to)
{
    from = std::max (from, 0);
    to = std::min (to, (int) v.size());
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (v[(size_t) i]) > std::abs (v[(size_t) best]))
            best = i;
    return best;
}

inline double rms (const std::vector<float>& v, int from, int to)
{
    from = std::max (from, 0);
    to = std::min (to, (int) v.size());
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) v[(size_t) i] * v[(size_t) i];
    return std::sqrt (sum / std::max (1, to - from));
}

// Frequency from the rising zero crossings in [from, to), interpolated between samples.
inline double frequency (const std::vector<float>& v, int from, int to, double fs)
{
    from = std::max (from, 0);
    to = std::min (to, (int) v.size());
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const double a = v[(size_t) i - 1], b = v[(size_t) i];
        if (a < 0.0 && b >= 0.0)
        {
            const double t = (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    return count > 0 ? count * fs / (last - first) : 0.0;
}

inline double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace measure

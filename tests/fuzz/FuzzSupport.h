#pragma once

#include "TapeEchoProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// Shared by the fuzz targets: a processor prepared like a host's instance, and the checks
// that must hold after whatever a state block or preset file did to it.
namespace FuzzSupport
{
// Stops the run so that libFuzzer keeps the input that led here.
[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// One instance for the whole run, reused as a host reuses its instance across loads.
inline TapeEchoProcessor& processor()
{
    static TapeEchoProcessor* instance = []
    {
        auto* p = new TapeEchoProcessor();
        p->setRateAndBufferSizeDetails (48000.0, 64);
        p->prepareToPlay (48000.0, 64);
        return p;
    }();
    return *instance;
}

// Every parameter holds a usable value, and a block of audio comes out finite.
inline void checkUsable (TapeEchoProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            fail ("a parameter holds a value outside 0..1");
    }

    static juce::AudioBuffer<float> buffer (2, 64);
    static juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, i == 0 ? 0.5f : 0.0f);
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                fail ("the output is not finite");
}

// The state saved now: what a host would store in its project.
inline juce::MemoryBlock savedState (TapeEchoProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace FuzzSupport

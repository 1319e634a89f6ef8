// The processor flushes denormals itself: a host thread that leaves them on still gets none back.
#include "ParameterDriver.h"
#include "TapeEchoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 480;
constexpr unsigned int flushToZero = 0x8000u, denormalsAreZero = 0x0040u;
constexpr unsigned int exceptionFlags = 0x003fu; // set by arithmetic, not a mode

// Turns flush-to-zero and denormals-are-zero off on this thread, as a host may leave them, and
// restores the previous mode.
class ScopedDenormalsAllowed
{
public:
    ScopedDenormalsAllowed() : saved (_mm_getcsr()) { _mm_setcsr (saved & ~(flushToZero | denormalsAreZero)); }
    ~ScopedDenormalsAllowed() { _mm_setcsr (saved); }

private:
    unsigned int saved;
};

using ParameterDriver::setParameter;

struct TailCase
{
    const char* name;
    std::function<void (TapeEchoProcessor&)> setup;
};
} // namespace

// A tone that dies away through the smallest floats (denormal from about 1e-38 down to 1e-45)
// and then silence, into settings whose output follows it all the way down: the dry path alone,
// and the bypassed engine. Nothing denormal may come out, although the output does reach the
// smallest normal floats.
TEST (DenormalGuard, DecayingTailLeavesNoDenormalInTheOutput)
{
    const TailCase cases[] = {
        { "dry path alone", [] (TapeEchoProcessor& p) { setParameter (p, "echo", 0.0f); } },
        { "bypassed", [] (TapeEchoProcessor& p) { setParameter (p, "bypass", 1.0f); } },
    };

    ScopedDenormalsAllowed denormalsAllowed;
    const unsigned int hostMode = _mm_getcsr() & ~exceptionFlags;

    for (const auto& c : cases)
    {
        TapeEchoProcessor p;
        c.setup (p);
        p.prepareToPlay (fs, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int denormals = 0, tiny = 0, inputDenormals = 0;
        for (int block = 0; block < 300; ++block) // 3 s: 1 s of tail, then silence
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const int n = block * blockSize + i;
                // -900 dB over the first second
                const double x = 0.5 * std::sin (2.0 * M_PI * 110.0 * n / fs) * std::pow (10.0, -45.0 * n / fs);
                buffer.setSample (0, i, (float) x);
                buffer.setSample (1, i, (float) -x);
                if (std::fpclassify ((float) x) == FP_SUBNORMAL)
                    ++inputDenormals;
            }
            p.processBlock (buffer, midi);
            ASSERT_EQ (_mm_getcsr() & ~exceptionFlags, hostMode) << "the processor left its floating-point mode behind";

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = buffer.getSample (ch, i);
                    if (std::fpclassify (y) == FP_SUBNORMAL)
                        ++denormals;
                    else if (y != 0.0f && std::abs (y) < 1.0e-30f)
                        ++tiny;
                }
        }

        EXPECT_GT (inputDenormals, 0) << c.name;
        EXPECT_GT (tiny, 0) << c.name << ": the output never came near the denormal range";
        EXPECT_EQ (denormals, 0) << c.name;
    }
}
#endif

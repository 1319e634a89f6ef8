#pragma once

#include "DuckGains.h"
#include "EngineSse2.h"
#include "FilterKit.h"
#include "VectorPath.h"

#include <algorithm>
#include <array>

// Constants of the input electronics' dry path and of the ducker.
struct OutputTuning
{
    double dryShelfZeroHz = 32.47;   // first-order low shelf, -6.2 dB at DC
    double dryShelfPoleHz = 66.28;
    double dryLowpassHz = 23520.0;   // matched second-order low-pass, valid above Nyquist
    double dryLowpassQ = 0.506;

    double duckAttack = 0.005;       // s
    double duckThresholdDb = -40.0;  // dBFS
    double duckDbPerDb = 0.8;        // attenuation per dB above the threshold
    double duckMaxDb = 24.0;         // largest attenuation
    double duckEnvelopeFloor = 1e-12;
};

// The smoothed controls the mixer reads for one sample.
struct MixControls
{
    double inputGain = 1.0;
    double dryCalibration = 1.0;
    double wetOnly = 0.0;
    double echoPan = 0.5, reverbPan = 0.5;
    double mix = 0.5;
    double outputGain = 1.0;
    double active = 1.0;
};

// The last stage of the engine: the dry path of each channel, the ducker that lowers echo
// and reverb under a loud input, the pans, the mix law, wet-only, output gain and the
// crossfade to the untouched input while bypassed. Audio thread only, like the engine.
class OutputStage
{
public:
    static constexpr int maxChannels = 2;

    // Designs the dry filters and the duck attack for the rate, then resets. The ducker's gains
    // for runs of samples go through the given vector path (every path gives the same gains).
    void prepare (double sampleRate, bool rateMatching, const OutputTuning& tuning,
                  VectorPath path = VectorPaths::best()) noexcept;

    // Zeroes the dry filter states and the duck envelope.
    void reset() noexcept;

    // Follows the largest input magnitude (before the input gain) and returns the duck gain
    // for echo and reverb; amount is the smoothed duck amount 0..1.
    double updateDucker (double level, double amount, double releaseCoefficient) noexcept;
    // updateDucker for n samples in turn: levels in, duck gains out, in place.
    void updateDuckerRun (double* levelsToGains, int n, double amount, double releaseCoefficient) noexcept;

    // One output sample of channel (0 = left or mono, 1 = right) from its sanitised input x and
    // the ducked echo and reverb outputs.
    inline double mixChannel (int channel, int numOutputs, double x, double echo, double reverb,
                              const MixControls& controls) noexcept;

    // Both channels of a stereo output at once (the same arithmetic as mixChannel for each),
    // from the sanitised inputs x[0] and x[1].
    inline void mixStereo (const double* x, double echo, double reverb, const MixControls& controls,
                           float& left, float& right) noexcept
    {
        DryLanes dry = dryLanes();
        mixStereo (dry, x, echo, reverb, controls, left, right);
        setDryLanes (dry);
    }

    // The dry path's states of both channels, to be held in registers through a run of samples:
    // take them with dryLanes, mix each sample with them, and hand them back with setDryLanes.
#if TAVILON_ENGINE_SSE2
    struct DryLanes
    {
        __m128d shelf, z1, z2, allpass;
    };
#else
    struct DryLanes
    {
    };
#endif
    inline DryLanes dryLanes() const noexcept;
    inline void setDryLanes (const DryLanes& dry) noexcept;
    // mixStereo with the dry path's states in lanes.
    inline void mixStereo (DryLanes& lanes, const double* x, double echo, double reverb, const MixControls& controls,
                           float& left, float& right) noexcept;

private:
    // One step of the envelope.
    inline double followLevel (double envelope, double level, double releaseCoefficient) const noexcept;

    double shelfCoefficient = 1.0, shelfDepth = 0.0;
    RateMatch::DryLowpassDesign dryLowpass;

    // Dry path state by channel: first-order shelf, low-pass (transposed direct form II) and all-pass.
    alignas (16) std::array<double, maxChannels> shelfState {};
    alignas (16) std::array<double, maxChannels> lowpassZ1 {};
    alignas (16) std::array<double, maxChannels> lowpassZ2 {};
    alignas (16) std::array<double, maxChannels> allpassState {};

    double duckEnvelope = 0.0;
    double attackCoefficient = 1.0;
    DuckGains::Settings duckSettings; // all but the amount, which comes with each call
    DuckGains::RunFunction duckGains = DuckGains::runPortable;
};

//==============================================================================
inline double OutputStage::mixChannel (int channel, int numOutputs, double x, double echo, double reverb,
                                       const MixControls& c) noexcept
{
    const auto ch = (size_t) channel;
    const Biquad& lp = dryLowpass.lowpass;

    // Dry path: first-order low shelf, the low-pass (with its all-pass at some rates), calibration
    double d = x * c.inputGain;
    shelfState[ch] += (d - shelfState[ch]) * shelfCoefficient;
    d = d - shelfState[ch] * shelfDepth;
    {
        const double y = lp.b0 * d + lowpassZ1[ch];
        lowpassZ1[ch] = lp.b1 * d - lp.a1 * y + lowpassZ2[ch];
        lowpassZ2[ch] = lp.b2 * d - lp.a2 * y;
        d = y;
    }
    if (dryLowpass.allpassOn)
    {
        const double a = dryLowpass.allpassCoefficient;
        const double y = a * d + allpassState[ch];
        allpassState[ch] = d - a * y;
        d = y;
    }
    const double dry = d * c.dryCalibration * (1.0 - c.wetOnly);

    // Pans: twice the signal at a fully panned side, unity in the middle
    if (numOutputs > 1)
    {
        const double echoSide = channel == 0 ? 1.0 - c.echoPan : c.echoPan;
        const double reverbSide = channel == 0 ? 1.0 - c.reverbPan : c.reverbPan;
        echo = 2.0 * echo * echoSide;
        reverb = 2.0 * reverb * reverbSide;
    }

    // Mix law: at the middle both dry and wet are at full level
    const double m = c.mix;
    double out = (m == 0.5) ? echo + dry + reverb
                            : (echo + reverb) * std::min (2.0 * m, 1.0) + dry * std::min (2.0 * (1.0 - m), 1.0);

    // Crossfade to the untouched input while bypassed
    const double a = c.active;
    out = (a != 0.0) ? out * c.outputGain * a + (1.0 - a) * x : x;
    return out;
}

inline OutputStage::DryLanes OutputStage::dryLanes() const noexcept
{
#if TAVILON_ENGINE_SSE2
    return { _mm_load_pd (shelfState.data()), _mm_load_pd (lowpassZ1.data()), _mm_load_pd (lowpassZ2.data()),
             _mm_load_pd (allpassState.data()) };
#else
    return {};
#endif
}

inline void OutputStage::setDryLanes (const DryLanes& dry) noexcept
{
#if TAVILON_ENGINE_SSE2
    _mm_store_pd (shelfState.data(), dry.shelf);
    _mm_store_pd (lowpassZ1.data(), dry.z1);
    _mm_store_pd (lowpassZ2.data(), dry.z2);
    _mm_store_pd (allpassState.data(), dry.allpass);
#else
    (void) dry;
#endif
}

inline void OutputStage::mixStereo (DryLanes& lanes, const double* x, double echo, double reverb, const MixControls& c,
                                    float& left, float& right) noexcept
{
#if TAVILON_ENGINE_SSE2
    const Biquad& lp = dryLowpass.lowpass;
    const __m128d input = _mm_set_pd (x[1], x[0]);

    __m128d d = _mm_mul_pd (input, _mm_set1_pd (c.inputGain));
    lanes.shelf = _mm_add_pd (lanes.shelf, _mm_mul_pd (_mm_sub_pd (d, lanes.shelf), _mm_set1_pd (shelfCoefficient)));
    d = _mm_sub_pd (d, _mm_mul_pd (lanes.shelf, _mm_set1_pd (shelfDepth)));
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (lp.b0), d), lanes.z1);
        lanes.z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (lp.b1), d), _mm_mul_pd (_mm_set1_pd (lp.a1), y)), lanes.z2);
        lanes.z2 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (lp.b2), d), _mm_mul_pd (_mm_set1_pd (lp.a2), y));
        d = y;
    }
    if (dryLowpass.allpassOn)
    {
        const __m128d a = _mm_set1_pd (dryLowpass.allpassCoefficient);
        const __m128d y = _mm_add_pd (_mm_mul_pd (a, d), lanes.allpass);
        lanes.allpass = _mm_sub_pd (d, _mm_mul_pd (a, y));
        d = y;
    }
    const __m128d dry = _mm_mul_pd (_mm_mul_pd (d, _mm_set1_pd (c.dryCalibration)), _mm_set1_pd (1.0 - c.wetOnly));

    // Pans: (2 echo) side equals 2 echo side exactly, as doubling is exact.
    const __m128d echoSides = _mm_set_pd (c.echoPan, 1.0 - c.echoPan);
    const __m128d reverbSides = _mm_set_pd (c.reverbPan, 1.0 - c.reverbPan);
    const __m128d e = _mm_mul_pd (_mm_set1_pd (2.0 * echo), echoSides);
    const __m128d r = _mm_mul_pd (_mm_set1_pd (2.0 * reverb), reverbSides);

    const double m = c.mix;
    __m128d out = (m == 0.5) ? _mm_add_pd (_mm_add_pd (e, dry), r)
                             : _mm_add_pd (_mm_mul_pd (_mm_add_pd (e, r), _mm_set1_pd (std::min (2.0 * m, 1.0))),
                                           _mm_mul_pd (dry, _mm_set1_pd (std::min (2.0 * (1.0 - m), 1.0))));

    const double a = c.active;
    out = (a != 0.0) ? _mm_add_pd (_mm_mul_pd (_mm_mul_pd (out, _mm_set1_pd (c.outputGain)), _mm_set1_pd (a)),
                                   _mm_mul_pd (_mm_set1_pd (1.0 - a), input))
                     : input;

    const __m128 pair = _mm_cvtpd_ps (out);
    left = _mm_cvtss_f32 (pair);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (pair, pair, 1));
#else
    (void) lanes;
    left = (float) mixChannel (0, 2, x[0], echo, reverb, c);
    right = (float) mixChannel (1, 2, x[1], echo, reverb, c);
#endif
}

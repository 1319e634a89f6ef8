#pragma once

#include "FilterKit.h"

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

    // Designs the dry filters and the duck attack for the rate, then resets.
    void prepare (double sampleRate, bool rateMatching, const OutputTuning& tuning) noexcept;

    // Zeroes the dry filter states and the duck envelope.
    void reset() noexcept;

    // Follows the largest input magnitude (before the input gain) and returns the duck gain
    // for echo and reverb; amount is the smoothed duck amount 0..1.
    double updateDucker (double level, double amount, double releaseCoefficient) noexcept;

    // One output sample of channel (0 = left or mono, 1 = right) from its sanitised input x and
    // the ducked echo and reverb outputs.
    double mixChannel (int channel, int numOutputs, double x, double echo, double reverb,
                       const MixControls& controls) noexcept;

private:
    struct DryChannel
    {
        double shelf = 0.0;
        Biquad lowpass;
        double allpass = 0.0;
    };

    double shelfCoefficient = 1.0, shelfDepth = 0.0;
    RateMatch::DryLowpassDesign dryLowpass;
    std::array<DryChannel, maxChannels> channels;

    double duckEnvelope = 0.0;
    double attackCoefficient = 1.0;
    double thresholdDb = -40.0, dbPerDb = 0.8, maxDb = 24.0, envelopeFloor = 1e-12;
};

#pragma once

#include "EngineParameters.h"
#include "LevelTable.h"
#include "ModeTable.h"
#include "OutputStage.h"
#include "PlaybackChain.h"
#include "SpringReverb.h"
#include "TapeTransport.h"

#include <array>
#include <cmath>
#include <cstdint>

// Constants of the machine model that the frame uses. Each stage keeps its own constants
// in its own record, gathered here so that one object holds the whole voicing.
struct FrameTuning
{
    LevelTable::Table inputDb { -200, -16.9, -10.1, -5.8, -2.6, 0, 2.1, 4.0, 5.7, 7.2, 8.6 };
    LevelTable::Table echoDb { -200, -18.8, -11.3, -6.5, -2.9, 0, 2.5, 4.6, 6.5, 8.2, 9.8 };
    LevelTable::Table feedbackDb { -200, -38.28, -24.43, -16.33, -10.58, -6.13, -2.5, 0.57, 3.38, 5.94, 8.2 };
    LevelTable::Table reverbDb { -200, -18.82, -11.31, -6.52, -2.92, 0, 2.46, 4.6, 6.49, 8.19, 9.73 };

    double outputRangeDb = 40.0;     // "output" spans -20..+20 dB
    double controlSmoothing = 0.02;  // s, the 20 ms smoothers
    double mixSmoothing = 0.03;      // s
    double wowDepthSmoothing = 0.05; // s
    double switchRampTime = 0.3;     // s
    double activeRampTime = 0.05;    // s, the bypass crossfade
    double echoCalibrationDb = -7.87;
    double dryCalibrationDb = 0.026;
    double inputLimit = 10000.0;     // samples at or above this magnitude are treated as 0
    bool rateMatchingEnabled = true;
};

struct TapeEchoTuning
{
    FrameTuning frame;
    TransportTuning transport;
    PlaybackTuning playback;
    ReverbTuning reverb;
    OutputTuning output;
};

// A control smoothed by a one-pole: y += c (target - y) once per sample.
struct SmoothedControl
{
    double current = 0.0, target = 0.0;

    void reset (double value) noexcept { current = target = value; }
    void snap() noexcept { current = target; }
    inline void advance (double c) noexcept { current += c * (target - current); }
    // True when a step adds nothing (to the last bit): the value then stays put until the
    // target changes, so the steps may be skipped.
    bool isSettled (double c) const noexcept
    {
        const double next = current + c * (target - current);
        return next == current && std::signbit (next) == std::signbit (current);
    }
    // Advances and snaps to the target once within tolerance.
    inline void advance (double c, double tolerance) noexcept
    {
        current += c * (target - current);
        if (std::abs (target - current) < tolerance)
            current = target;
    }
};

// A linear ramp over a fixed number of samples that lands exactly on its target.
struct SwitchRamp
{
    double current = 0.0, target = 0.0, step = 0.0;
    int countdown = 0;

    void snap() noexcept { current = target; countdown = 0; step = 0.0; }

    // Starts a ramp when the new target differs from the stored one.
    void setTarget (double newTarget, int rampLength) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        countdown = rampLength;
        step = (target - current) / rampLength;
    }

    inline void advance() noexcept
    {
        if (countdown > 0)
        {
            current = (--countdown == 0) ? target : current + step;
        }
    }

    bool isRamping() const noexcept { return countdown > 0; }
};

// The whole signal path of the tape echo in double precision. Plain value type.
// Thread use: every operation runs on the thread that prepares and processes (never
// concurrently), except computeHeadDelayTimes, which reads only constants.
class TapeEchoEngine
{
public:
    using Parameters = EngineParameters;

    TapeEchoEngine();

    // Per-block parameter intake; also called once before prepare.
    void setParameters (const Parameters& parameters, bool active, double hostTempo) noexcept;

    // Sizes the buffers, designs every filter for the rate and resets.
    void prepare (double sampleRate, int numInputChannels, int numOutputChannels);

    // Processes numSamples; every input of a sample is read before its outputs are written,
    // so inputs and outputs may share buffers.
    void process (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    // Clears the audio history and snaps the smoothed controls to their targets.
    void reset() noexcept;

    // True when the bypass crossfade value and its target are both 0.
    bool isBypassSettled() const noexcept { return active.current == 0.0 && active.target == 0.0; }

    // Nominal head delays in seconds for display; safe from any thread.
    std::array<double, 3> computeHeadDelayTimes (double ratePosition, double notePosition,
                                                 bool sync, double tempo) const noexcept;

    // The vector path for the next prepare, when supported (the widest supported one unless
    // set); every path gives the same output.
    void setVectorPath (VectorPath path) noexcept { requestedVectorPath = path; }
    // The path chosen by the last prepare.
    VectorPath getVectorPath() const noexcept { return vectorPath; }

    // While the treble glides its shelf comes from a table of designs (the default); false
    // designs it on every sample instead, to measure how little the table changes the sound.
    void setTrebleGlideTable (bool useTable) noexcept { trebleGlideTable = useTable; }

    const TapeEchoTuning& getTuning() const noexcept { return tuning; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isRateMatching() const noexcept { return rateMatching; }
    const SpringReverb& getReverb() const noexcept { return reverb; }
    const TapeTransport& getTransport() const noexcept { return transport; }
    const PlaybackChain& getPlaybackChain() const noexcept { return playback; }

private:
    void advanceControls() noexcept;
    // How the controls move through a block: not at all; only the treble knob's glide; or more.
    enum class ControlMotion
    {
        settled,
        trebleGlides,
        moving
    };
    ControlMotion controlMotion() const noexcept;
    // The treble knob's step for the next sample (none once it has landed).
    PlaybackChain::TrebleStep stepTreble() noexcept;

    // One sample's sanitised inputs, mono machine input and duck gain.
    struct FrameInput
    {
        double x[2];
        double machineInput, duckGain; // side by side: the chunk's input loop stores them as a pair
    };

    // One sample's mixer controls and reverb gains.
    struct SampleControls
    {
        MixControls mix;
        double reverbLevel, reverbOn;
    };

    template <int ins>
    FrameInput readInput (const float* const* inputs, int i) noexcept;
    // readInput without the ducker: the duck gain is left out and level receives what the
    // ducker follows.
    template <int ins>
    FrameInput readFrame (const float* const* inputs, int i, double& level) noexcept;
    SampleControls currentControls() const noexcept;
    template <int outs>
    void writeOutput (float* const* outputs, int i, const FrameInput& in, double echoOut, double reverbOut,
                      const SampleControls& controls, OutputStage::DryLanes& dry) noexcept;
    template <int ins, int outs>
    void processSamples (const float* const* inputs, float* const* outputs, int numSamples, ControlMotion motion) noexcept;
    template <int ins>
    int processMovingChunk (const float* const* inputs, int start, int length) noexcept;
    template <int ins>
    void processSettledChunk (const float* const* inputs, int start, int length, bool trebleGlides) noexcept;
    void deriveModeTargets() noexcept;
    void recomputeFilters() noexcept;
    void updateHeadTargets() noexcept;

    const TapeEchoTuning tuning {};

    // Run-time configuration
    double sampleRate = 48000.0;
    int numInputs = 1, numOutputs = 1;
    bool rateMatching = false;
    bool prepared = false;

    // Smoothed controls
    SmoothedControl inputGain, echoLevel, outputGain, feedbackGain, reverbLevel;
    SmoothedControl echoPan, reverbPan, wetOnly, echoInput;
    SmoothedControl mix, duckAmount, wowDepth, treble;
    SmoothedControl active; // moved linearly by activeStep, not by a one-pole
    double controlCoefficient = 1.0, mixCoefficient = 1.0, wowDepthCoefficient = 1.0;
    double activeStep = 1.0;

    // Discrete switch state
    int mode = 0;
    int age = 1;
    bool sync = false;
    bool spliceSwitch = false;
    double notePosition = 0.4, ratePosition = 0.5;
    int noteIndex = 4;
    double tempo = 120.0;
    double bassPosition = 0.5;
    double lowCutHz = 0.0, highCutHz = 0.0;         // 0 = Off
    double lowCutTargetHz = 100.0, highCutTargetHz = 8000.0;
    double duckReleaseMs = 250.0;
    double duckReleaseCoefficient = 1.0;
    double duckReleaseRate = 0.0; // the sample rate the coefficient was made for

    // A knob's gain, kept until the knob moves.
    struct KnobGain
    {
        double position = -1.0, value = 0.0;

        template <typename GainAt>
        double gain (double newPosition, GainAt&& gainAt) noexcept
        {
            if (newPosition != position)
            {
                position = newPosition;
                value = gainAt (newPosition);
            }
            return value;
        }
    };
    KnobGain inputKnob, echoKnob, feedbackKnob, reverbKnob, outputKnob;

    int switchRampLength = 1;
    SwitchRamp reverbOn;
    std::array<SwitchRamp, 3> headGains;
    SwitchRamp feedbackHighGain;
    // Head gains and the feedback's high-frequency gain for each set of playing heads.
    std::array<std::array<double, 3>, 8> headGainsByHeads {};
    std::array<double, 8> feedbackHighGainByHeads {};

    bool filtersDirty = true;
    bool snapSpeed = true;
    bool snapWowDepth = true;

    double echoCalibration = 1.0, dryCalibration = 1.0;

    bool reverbClearPending = false;
    bool trebleGlideTable = true;

    VectorPath requestedVectorPath = VectorPaths::best(), vectorPath = VectorPaths::best();

    // A chunk's echo path results, kept for the reverb and the mix that follow.
    static constexpr int chunkLength = 256;
    std::array<FrameInput, chunkLength> chunkInputs {};
    std::array<double, chunkLength> chunkEchoes {}, chunkReverbInput {}, chunkReverb {}, chunkDuck {};
    std::array<SampleControls, chunkLength> chunkControls {};
    std::array<PlaybackChain::TrebleStep, TapeTransport::maxRun> runTrebleSteps {}; // a settled run's treble glide

    SpringReverb reverb;
    OutputStage outputStage;
    TapeTransport transport { tuning.transport };
    PlaybackChain playback { tuning.playback };
};

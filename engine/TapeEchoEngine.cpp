#include "TapeEchoEngine.h"

#include "EngineSse2.h"
#include "FilterKit.h"

#include <algorithm>
#include <cmath>

namespace
{
double clamp01 (double v) noexcept
{
    if (! (v > 0.0)) return 0.0; // NaN reads as 0
    return v > 1.0 ? 1.0 : v;
}

double smoothingCoefficient (double fs, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (fs * seconds));
}

inline float sanitise (float x, double limit) noexcept
{
    return (std::isfinite (x) && std::abs (x) < limit) ? x : 0.0f;
}
} // namespace

TapeEchoEngine::TapeEchoEngine()
{
    inputGain.reset (1.0);
    echoLevel.reset (1.0);
    outputGain.reset (1.0);
    feedbackGain.reset (0.0);
    reverbLevel.reset (0.0);
    echoPan.reset (0.5);
    reverbPan.reset (0.5);
    wetOnly.reset (0.0);
    echoInput.reset (1.0);
    mix.reset (0.5);
    duckAmount.reset (0.0);
    wowDepth.reset (1.0);
    treble.reset (0.5);
    active.reset (1.0);

    // Gains that depend on the voicing alone.
    echoCalibration = std::pow (10.0, tuning.frame.echoCalibrationDb / 20.0);
    dryCalibration = std::pow (10.0, tuning.frame.dryCalibrationDb / 20.0);
    for (size_t heads = 0; heads < headGainsByHeads.size(); ++heads)
    {
        headGainsByHeads[heads] = TapeTransport::headGainsFor (tuning.transport, (int) heads);
        feedbackHighGainByHeads[heads] = std::pow (10.0, tuning.playback.feedbackHighGainDb[heads] / 20.0);
    }
}

void TapeEchoEngine::setParameters (const Parameters& p, bool isActive, double hostTempo) noexcept
{
    const auto& t = tuning.frame;

    // The gains follow the knobs through the level tables; each is worked out again only when
    // its knob moves, not on every block.
    inputGain.target = inputKnob.gain (clamp01 (p.input / 10.0), [&t] (double v) { return LevelTable::gainAt (t.inputDb, v); });
    echoLevel.target = echoKnob.gain (clamp01 (p.echo / 10.0), [&t] (double v) { return LevelTable::gainAt (t.echoDb, v); });
    feedbackGain.target = feedbackKnob.gain (clamp01 (p.feedback / 10.0), [&t] (double v) { return LevelTable::gainAt (t.feedbackDb, v); });
    reverbLevel.target = reverbKnob.gain (clamp01 (p.reverb / 10.0), [&t] (double v) { return LevelTable::gainAt (t.reverbDb, v); });
    outputGain.target = outputKnob.gain (clamp01 (p.output / 10.0),
                                         [&t] (double v) { return std::pow (10.0, ((v - 0.5) * t.outputRangeDb) / 20.0); });
    echoPan.target = std::clamp (p.echopan / 200.0 + 0.5, 0.0, 1.0);
    reverbPan.target = std::clamp (p.revpan / 200.0 + 0.5, 0.0, 1.0);
    if (std::isnan (echoPan.target)) echoPan.target = 0.5;
    if (std::isnan (reverbPan.target)) reverbPan.target = 0.5;
    wetOnly.target = p.wetonly >= 0.5f ? 1.0 : 0.0;
    echoInput.target = p.echoin >= 0.5f ? 1.0 : 0.0;

    mix.target = std::isnan (p.mix) ? 0.5 : std::clamp ((double) p.mix / 100.0, 0.0, 1.0);
    duckAmount.target = std::isnan (p.duck) ? 0.0 : std::clamp ((double) p.duck / 100.0, 0.0, 1.0);
    wowDepth.target = std::isnan (p.wowdepth) ? 1.0 : std::clamp ((double) p.wowdepth / 100.0, 0.0, 2.0);

    const double newTreble = clamp01 (p.treble / 10.0);
    if (newTreble != treble.target)
    {
        treble.target = newTreble;
        filtersDirty = true;
    }

    const double newBass = clamp01 (p.bass / 10.0);
    if (newBass != bassPosition)
    {
        bassPosition = newBass;
        filtersDirty = true;
    }

    const int newAge = std::isfinite (p.age) ? (int) std::clamp (std::lround (p.age), 0L, 2L) : 1;
    if (newAge != age)
    {
        age = newAge;
        filtersDirty = true;
    }

    mode = std::isfinite (p.mode) ? (int) std::clamp (std::lround (p.mode), 0L, 11L) : 0;

    ratePosition = clamp01 (p.rate / 10.0);
    notePosition = clamp01 (p.note / 10.0);
    noteIndex = std::clamp ((int) std::floor (10.0 * notePosition + 1e-6), 0, 10);
    sync = p.sync >= 0.5f;

    const bool newSplice = p.splice >= 0.5f;
    if (newSplice != spliceSwitch)
    {
        spliceSwitch = newSplice;
        // The splice moves to the record head on every change of the switch.
        transport.moveSplice();
    }

    const double newDuckRelease = std::isnan (p.duckrel) ? 250.0 : std::clamp ((double) p.duckrel, 50.0, 1000.0);
    if (newDuckRelease != duckReleaseMs || sampleRate != duckReleaseRate)
    {
        duckReleaseMs = newDuckRelease;
        duckReleaseRate = sampleRate;
        duckReleaseCoefficient = 1.0 - std::exp (-1000.0 / (duckReleaseMs * sampleRate));
    }

    if (p.lowcut <= 20.002f || ! (p.lowcut > 0.0f))
        lowCutHz = 0.0;
    else
        lowCutHz = lowCutTargetHz = std::min ((double) p.lowcut, 1000.0);

    if (p.highcut >= 19998.0f || ! (p.highcut > 0.0f))
        highCutHz = 0.0;
    else
        highCutHz = highCutTargetHz = std::max ((double) p.highcut, 1000.0);

    playback.setLoopCuts (lowCutHz > 0.0, lowCutTargetHz, highCutHz > 0.0, highCutTargetHz);

    active.target = isActive ? 1.0 : 0.0;
    tempo = (hostTempo > 1.0 && hostTempo < 10000.0) ? hostTempo : 120.0;

    updateHeadTargets();
}

void TapeEchoEngine::updateHeadTargets() noexcept
{
    transport.setHeadTargets (ratePosition, noteIndex, sync, tempo);
}

void TapeEchoEngine::prepare (double newSampleRate, int numInputChannels, int numOutputChannels)
{
    const auto& t = tuning.frame;

    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : 48000.0;
    numInputs = std::clamp (numInputChannels, 1, 2);
    numOutputs = std::clamp (numOutputChannels, 1, 2);
    rateMatching = t.rateMatchingEnabled && RateMatch::isActive (sampleRate);

    controlCoefficient = smoothingCoefficient (sampleRate, t.controlSmoothing);
    mixCoefficient = smoothingCoefficient (sampleRate, t.mixSmoothing);
    wowDepthCoefficient = smoothingCoefficient (sampleRate, t.wowDepthSmoothing);
    activeStep = 1.0 / std::max (t.activeRampTime * sampleRate, 1.0);
    switchRampLength = std::max (1, (int) std::lround (t.switchRampTime * sampleRate));
    duckReleaseRate = sampleRate;
    duckReleaseCoefficient = 1.0 - std::exp (-1000.0 / (duckReleaseMs * sampleRate));

    vectorPath = VectorPaths::isSupported (requestedVectorPath) ? requestedVectorPath : VectorPaths::best();
    reverb.prepare (sampleRate, rateMatching, tuning.reverb, vectorPath);
    outputStage.prepare (sampleRate, rateMatching, tuning.output, vectorPath);
    transport.prepare (sampleRate, rateMatching, vectorPath);
    playback.prepare (sampleRate, rateMatching, switchRampLength);

    snapSpeed = true;
    snapWowDepth = true;
    prepared = true;

    reset();
}

void TapeEchoEngine::reset() noexcept
{
    deriveModeTargets();
    reverbOn.snap();
    for (auto& g : headGains)
        g.snap();
    feedbackHighGain.snap();
    treble.snap();

    for (auto* c : { &inputGain, &echoLevel, &outputGain, &feedbackGain, &reverbLevel,
                     &echoPan, &reverbPan, &wetOnly, &echoInput, &duckAmount, &wowDepth, &mix, &active })
        c->snap();

    reverb.clear();
    reverbClearPending = false;
    outputStage.reset();
    transport.reset();
    playback.reset (age);

    recomputeFilters();
}

void TapeEchoEngine::recomputeFilters() noexcept
{
    filtersDirty = false;
    playback.recompute (age, transport.getSpeed(), bassPosition, treble.current);
}

void TapeEchoEngine::deriveModeTargets() noexcept
{
    reverbOn.setTarget (ModeTable::playsReverb (mode) ? 1.0 : 0.0, switchRampLength);

    const auto heads = (size_t) ModeTable::headsOf (mode);
    for (size_t k = 0; k < 3; ++k)
        headGains[k].setTarget (headGainsByHeads[heads][k], switchRampLength);
    feedbackHighGain.setTarget (feedbackHighGainByHeads[heads], switchRampLength);
}

inline void TapeEchoEngine::advanceControls() noexcept
{
    const double c = controlCoefficient;
    inputGain.advance (c);
    echoLevel.advance (c);
    outputGain.advance (c);
    feedbackGain.advance (c);
    reverbLevel.advance (c);
    echoPan.advance (c);
    reverbPan.advance (c);
    wetOnly.advance (c);
    echoInput.advance (c);

    if (active.current != active.target)
    {
        if (active.current < active.target)
            active.current = std::min (active.current + activeStep, active.target);
        else
            active.current = std::max (active.current - activeStep, active.target);
    }

    if (wowDepth.current != wowDepth.target) wowDepth.advance (wowDepthCoefficient, 1e-9);
    if (mix.current != mix.target) mix.advance (mixCoefficient, 1e-9);
    if (duckAmount.current != duckAmount.target) duckAmount.advance (c, 1e-9);
    playback.applyTreble (stepTreble());

    for (auto& g : headGains)
        g.advance();
    if (reverbOn.isRamping())
    {
        reverbOn.advance();
        // A reverb switched off and back on starts from silence (cleared once the samples
        // before this one have run through it)
        if (! reverbOn.isRamping() && reverbOn.current == 0.0)
            reverbClearPending = true;
    }
    feedbackHighGain.advance();
    playback.advanceAgeCrossfade();
}

PlaybackChain::TrebleStep TapeEchoEngine::stepTreble() noexcept
{
    PlaybackChain::TrebleStep step;
    if (treble.current != treble.target)
    {
        treble.advance (controlCoefficient, 1e-6);
        // The glide's designs come from the table; where it lands, from the design itself.
        step.moves = true;
        step.position = treble.current;
        step.fromTable = trebleGlideTable && treble.current != treble.target;
    }
    return step;
}

// Settled when no control, ramp or crossfade would move in advanceControls: their targets hold
// for the whole block, so the per-sample steps can be left out; the treble knob's glide alone
// can be stepped beside the runs.
TapeEchoEngine::ControlMotion TapeEchoEngine::controlMotion() const noexcept
{
    const double c = controlCoefficient;
    for (const auto* control : { &inputGain, &echoLevel, &outputGain, &feedbackGain, &reverbLevel,
                                 &echoPan, &reverbPan, &wetOnly, &echoInput })
        if (! control->isSettled (c))
            return ControlMotion::moving;

    for (const auto* control : { &active, &wowDepth, &mix, &duckAmount })
        if (control->current != control->target)
            return ControlMotion::moving;

    for (const auto& g : headGains)
        if (g.isRamping())
            return ControlMotion::moving;

    if (reverbOn.isRamping() || feedbackHighGain.isRamping() || playback.isAgeCrossfading())
        return ControlMotion::moving;
    return treble.current != treble.target ? ControlMotion::trebleGlides : ControlMotion::settled;
}

void TapeEchoEngine::process (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    if (! prepared || numSamples <= 0 || inputs == nullptr || outputs == nullptr)
        return;

    if (filtersDirty)
        recomputeFilters();

    if (snapWowDepth)
    {
        wowDepth.snap();
        snapWowDepth = false;
    }
    if (snapSpeed)
    {
        transport.snapSpeed();
        snapSpeed = false;
    }

    deriveModeTargets();

    const ControlMotion motion = controlMotion();

    if (numInputs > 1)
    {
        if (numOutputs > 1)
            processSamples<2, 2> (inputs, outputs, numSamples, motion);
        else
            processSamples<2, 1> (inputs, outputs, numSamples, motion);
    }
    else
    {
        if (numOutputs > 1)
            processSamples<1, 2> (inputs, outputs, numSamples, motion);
        else
            processSamples<1, 1> (inputs, outputs, numSamples, motion);
    }
}

// The sanitised inputs of sample i and the mono machine input; level receives the largest
// sanitised input magnitude, which the ducker follows.
template <int ins>
inline TapeEchoEngine::FrameInput TapeEchoEngine::readFrame (const float* const* inputs, int i, double& level) noexcept
{
    const double limit = tuning.frame.inputLimit;
    FrameInput in;
    in.x[0] = sanitise (inputs[0][i], limit);
    in.x[1] = ins > 1 ? (double) sanitise (inputs[1][i], limit) : in.x[0];
    in.machineInput = (ins > 1 ? in.x[0] + in.x[1] : in.x[0]) * inputGain.current * (1.0 / ins);
    in.duckGain = 1.0;
    level = ins > 1 ? std::max (std::abs (in.x[0]), std::abs (in.x[1])) : std::abs (in.x[0]);
    return in;
}

// The sanitised inputs of sample i, the mono machine input and the duck gain for echo and reverb.
template <int ins>
inline TapeEchoEngine::FrameInput TapeEchoEngine::readInput (const float* const* inputs, int i) noexcept
{
    double level = 0.0;
    FrameInput in = readFrame<ins> (inputs, i, level);
    // Ducker: follows the largest sanitised input magnitude, before the input gain
    in.duckGain = outputStage.updateDucker (level, duckAmount.current, duckReleaseCoefficient);
    return in;
}

// The controls the mixer and the reverb level read at this sample.
inline TapeEchoEngine::SampleControls TapeEchoEngine::currentControls() const noexcept
{
    SampleControls s;
    s.mix.inputGain = inputGain.current;
    s.mix.dryCalibration = dryCalibration;
    s.mix.wetOnly = wetOnly.current;
    s.mix.echoPan = echoPan.current;
    s.mix.reverbPan = reverbPan.current;
    s.mix.mix = mix.current;
    s.mix.outputGain = outputGain.current;
    s.mix.active = active.current;
    s.reverbLevel = reverbLevel.current;
    s.reverbOn = reverbOn.current;
    return s;
}

// The ducking and the output mix of sample i, given its echo and its raw reverb output.
template <int outs>
inline void TapeEchoEngine::writeOutput (float* const* outputs, int i, const FrameInput& in, double echoOut,
                                         double reverbOut, const SampleControls& controls, OutputStage::DryLanes& dry) noexcept
{
    reverbOut = reverbOut * controls.reverbLevel * controls.reverbOn;
    if (in.duckGain != 1.0)
    {
        echoOut *= in.duckGain;
        reverbOut *= in.duckGain;
    }

    // Every input of the sample has been read, so the outputs may overwrite the inputs.
    if (outs > 1)
        outputStage.mixStereo (dry, in.x, echoOut, reverbOut, controls.mix, outputs[0][i], outputs[1][i]);
    else
        outputs[0][i] = (float) outputStage.mixChannel (0, 1, in.x[0], echoOut, reverbOut, controls.mix);
}

// The block in chunks: the echo path of each sample (with every control step when they move),
// then the spring reverb on the chunk's machine input, then ducking and mix. The reverb reads
// nothing of the echo path, so running it for the chunk at once gives the same samples.
template <int ins, int outs>
void TapeEchoEngine::processSamples (const float* const* inputs, float* const* outputs, int numSamples,
                                     ControlMotion motion) noexcept
{
    const bool controlsSettled = motion != ControlMotion::moving;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);

        // The reverb runs while it is on or fading: from the chunk's start up to the sample
        // where its ramp ends at 0 (targets hold for the whole block).
        int reverbSamples = 0;
        if (controlsSettled)
        {
            processSettledChunk<ins> (inputs, start, length, motion == ControlMotion::trebleGlides);
            chunkControls[0] = currentControls();
            if (reverbOn.current > 0.0 || reverbOn.target > 0.0)
                reverbSamples = length;
        }
        else
        {
            reverbSamples = processMovingChunk<ins> (inputs, start, length);
        }

        if (reverbSamples > 0)
        {
            for (int j = 0; j < reverbSamples; ++j)
                chunkReverbInput[(size_t) j] = chunkInputs[(size_t) j].machineInput;
            reverb.processRun (chunkReverbInput.data(), chunkReverb.data(), reverbSamples);
        }
        for (int j = reverbSamples; j < length; ++j)
            chunkReverb[(size_t) j] = 0.0;
        if (reverbClearPending)
        {
            reverb.clear();
            reverbClearPending = false;
        }

        // The stereo dry path's states stay in registers through the chunk (a single output
        // mixes on the stage's own).
        OutputStage::DryLanes dry = outputStage.dryLanes();
        if (controlsSettled)
        {
            for (int j = 0; j < length; ++j)
                writeOutput<outs> (outputs, start + j, chunkInputs[(size_t) j], chunkEchoes[(size_t) j],
                                   chunkReverb[(size_t) j], chunkControls[0], dry);
        }
        else
        {
            for (int j = 0; j < length; ++j)
                writeOutput<outs> (outputs, start + j, chunkInputs[(size_t) j], chunkEchoes[(size_t) j],
                                   chunkReverb[(size_t) j], chunkControls[(size_t) j], dry);
        }
        if constexpr (outs > 1)
            outputStage.setDryLanes (dry);
    }
}

// The echo path of a chunk sample by sample, with every control step; keeps each sample's
// controls. Returns the number of leading samples for which the reverb runs.
template <int ins>
int TapeEchoEngine::processMovingChunk (const float* const* inputs, int start, int length) noexcept
{
    int reverbSamples = 0;
    for (int j = 0; j < length; ++j)
    {
        advanceControls();
        const FrameInput in = readInput<ins> (inputs, start + j);

        // Tape: move it, record the input and the feedback, read the heads
        const double speed = transport.advance (age, wowDepth.current);
        if (playback.needsRedesign (speed))
            playback.redesignForSpeed (speed);
        transport.record (in.machineInput, echoInput.current, playback.feedbackWrite (feedbackGain.current, feedbackHighGain.current));
        const double headSum = transport.readHeads (headGains[0].current, headGains[1].current, headGains[2].current);

        // Playback electronics, the feedback for the next sample, then tone and echo level
        const double y = playback.process (headSum);
        playback.updateFeedback (y);
        chunkEchoes[(size_t) j] = playback.tone (y) * echoCalibration * echoLevel.current;
        chunkInputs[(size_t) j] = in;
        chunkControls[(size_t) j] = currentControls();
        if (reverbOn.current > 0.0 || reverbOn.target > 0.0)
            reverbSamples = j + 1;
    }
    return reverbSamples;
}

// The same work with every control holding still, in runs: first the tape's motion and the
// heads for the whole run, then the playback electronics, then recording and feedback. A
// treble knob that glides is stepped for each sample of the run before it, and each step is
// applied just before its sample's tone, as advanceControls would.
// Each stage keeps its own order of samples, and no stage reads what a later one writes for
// the same run (the heads read only what was recorded before it), so the result is the same
// as sample by sample; grouping the long serial chain of the playback electronics lets the
// processor overlap one sample's chain with the next.
template <int ins>
void TapeEchoEngine::processSettledChunk (const float* const* inputs, int start, int length, bool trebleGlides) noexcept
{
    constexpr int maxRun = TapeTransport::maxRun;
    const double gain1 = headGains[0].current, gain2 = headGains[1].current, gain3 = headGains[2].current;
    const double echoGain = echoLevel.current;

    // Inputs and ducker for the whole chunk (all inputs are read before any output is written);
    // the ducker's envelope first, then the gains, which do not wait on one another.
    int first = 0;
#if TAVILON_ENGINE_SSE2
    if constexpr (ins == 2)
    {
        // readFrame of two samples at a time in SSE2 lanes, its arithmetic in each lane. A
        // sample is kept when its magnitude is below the limit (which neither an infinity nor
        // a NaN is), else it becomes +0.
        const __m128d limit = _mm_set1_pd (tuning.frame.inputLimit), gain = _mm_set1_pd (inputGain.current);
        const __m128d share = _mm_set1_pd (1.0 / ins), one = _mm_set1_pd (1.0);
        const __m128d magnitudeBits = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));
        const auto pairOf = [] (const float* from) noexcept
        { return _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (from)))); };
        for (; first + 2 <= length; first += 2)
        {
            const __m128d in0 = pairOf (inputs[0] + start + first), in1 = pairOf (inputs[1] + start + first);
            const __m128d x0 = _mm_and_pd (_mm_cmplt_pd (_mm_and_pd (in0, magnitudeBits), limit), in0);
            const __m128d x1 = _mm_and_pd (_mm_cmplt_pd (_mm_and_pd (in1, magnitudeBits), limit), in1);
            const __m128d machine = _mm_mul_pd (_mm_mul_pd (_mm_add_pd (x0, x1), gain), share);
            // std::max (a, b) is a unless a < b: maxpd (b, a).
            _mm_storeu_pd (chunkDuck.data() + first, _mm_max_pd (_mm_and_pd (x1, magnitudeBits), _mm_and_pd (x0, magnitudeBits)));
            FrameInput* const frames = chunkInputs.data() + first;
            _mm_storeu_pd (frames[0].x, _mm_unpacklo_pd (x0, x1));
            _mm_storeu_pd (&frames[0].machineInput, _mm_unpacklo_pd (machine, one));
            _mm_storeu_pd (frames[1].x, _mm_unpackhi_pd (x0, x1));
            _mm_storeu_pd (&frames[1].machineInput, _mm_unpackhi_pd (machine, one));
        }
    }
#endif
    for (int j = first; j < length; ++j)
        chunkInputs[(size_t) j] = readFrame<ins> (inputs, start + j, chunkDuck[(size_t) j]);
    outputStage.updateDuckerRun (chunkDuck.data(), length, duckAmount.current, duckReleaseCoefficient);
    for (int j = 0; j < length; ++j)
        chunkInputs[(size_t) j].duckGain = chunkDuck[(size_t) j];

    for (int runStart = 0; runStart < length; runStart += maxRun)
    {
        const int runLength = std::min (maxRun, length - runStart);
        const FrameInput* frameInputs = chunkInputs.data() + runStart;
        double* echoes = chunkEchoes.data() + runStart;
        std::array<double, maxRun> speeds, ys, writes;
        if (trebleGlides)
            for (int j = 0; j < runLength; ++j)
                runTrebleSteps[(size_t) j] = stepTreble();

        // Tape motion, then the heads of the samples that need nothing recorded in this run
        transport.moveTape (runLength, age, wowDepth.current, speeds.data());
        const int ready = transport.readRunAhead (runLength, gain1, gain2, gain3, ys.data());

        // Playback electronics, tone and echo level
        playback.processRun (ready, speeds.data(), ys.data(), echoes, echoCalibration, echoGain,
                             trebleGlides ? runTrebleSteps.data() : nullptr);

        // Feedback and recording; without the loop cuts in one loop, so that the split filter's
        // recursion and the record filters' overlap.
        const auto machineInput = [frameInputs] (int j) noexcept { return frameInputs[j].machineInput; };
        if (playback.hasPlainFeedback())
        {
            auto feedback = playback.plainFeedback (feedbackGain.current, feedbackHighGain.current);
            transport.recordRun (ready, machineInput, echoInput.current,
                                 [&feedback, &ys] (int j) noexcept { return feedback.next (ys[(size_t) j]); });
            playback.endPlainFeedback (feedback);
        }
        else
        {
            playback.feedbackRun (ready, ys.data(), writes.data(), feedbackGain.current, feedbackHighGain.current);
            transport.recordRun (ready, machineInput, echoInput.current, [&writes] (int j) noexcept { return writes[(size_t) j]; });
        }

        // Samples whose heads read what this run records, in the order of the single steps
        for (int j = ready; j < runLength; ++j)
        {
            const double speed = speeds[(size_t) j];
            if (playback.needsRedesign (speed))
                playback.redesignForSpeed (speed);
            transport.recordAudio (frameInputs[j].machineInput, echoInput.current,
                                   playback.feedbackWrite (feedbackGain.current, feedbackHighGain.current));
            const double headSum = transport.readLocatedHeads (j, gain1, gain2, gain3);
            transport.moveRecordHead();

            const double y = playback.process (headSum);
            playback.updateFeedback (y);
            if (trebleGlides)
                playback.applyTreble (runTrebleSteps[(size_t) j]);
            echoes[j] = playback.tone (y) * echoCalibration * echoGain;
        }
    }
}

std::array<double, 3> TapeEchoEngine::computeHeadDelayTimes (double rate, double note, bool isSynced, double bpm) const noexcept
{
    const double notePos = clamp01 (note);
    const int index = std::clamp ((int) std::floor (10.0 * notePos + 1e-6), 0, 10);
    return TapeTransport::headDelays (tuning.transport, clamp01 (rate), index, isSynced, bpm);
}

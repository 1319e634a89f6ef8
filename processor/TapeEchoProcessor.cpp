#include "TapeEchoProcessor.h"
#include "PresetScope.h"
#include "StateKeys.h"

#include <cmath>

namespace
{
// Raises a shared peak to value unless it already holds a larger one.
void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    if (std::isnan (value))
        return;

    auto previous = peak.load (std::memory_order_relaxed);
    while (value > previous && ! peak.compare_exchange_weak (previous, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

TapeEchoProcessor::TapeEchoProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateKeys::treeType, createParameterLayout())
{
    for (size_t i = 0; i < EngineParameters::ids.size(); ++i)
    {
        const auto* id = EngineParameters::ids[i];
        rawParameterValues[i] = parameters.getRawParameterValue (id);
        auto* parameter = parameters.getParameter (id);
        jassert (rawParameterValues[i] != nullptr && parameter != nullptr);
        parameterDefaults[i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bypass"));
    jassert (bypassParameter != nullptr);

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->isAutomatable() && ranged != bypassParameter && ! slotsLeaveAlone (ranged->paramID))
                trackedParameters.push_back (ranged);

    otherSlot = captureLiveSlot();

    gestureEndUpdater.function = [this]
    {
        gestureOpen = false;
        pushHistory();
    };

    addListener (this);
}

TapeEchoProcessor::~TapeEchoProcessor()
{
    removeListener (this);
    gestureEndUpdater.cancelPendingUpdate();
}

int TapeEchoProcessor::getNumPrograms()
{
    // The host is to see a single program and no program list. JUCE 7's VST3 wrapper
    // publishes a list as soon as this is above 0, and its LV2 wrapper a preset per program
    // (one without a name, in every host's preset menu), so those builds report none.
    return wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2 ? 0 : 1;
}

double TapeEchoProcessor::getTailLengthSeconds() const
{
    return wrapperType == wrapperType_AudioUnit ? 86401.0 : std::numeric_limits<double>::infinity();
}

bool TapeEchoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == stereo && out == stereo) || (in == mono && out == stereo);
}

void TapeEchoProcessor::prepareToPlay (double sampleRate, int)
{
    numInputs = juce::jlimit (1, 2, getTotalNumInputChannels());
    numOutputs = juce::jlimit (1, 2, getTotalNumOutputChannels());

    updateEngineParameters (! bypassParameter->get());
    engine.prepare (sampleRate, numInputs, numOutputs);
    preparedValues = engineValues;
    settleOnFirstBlock.store (true);

    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void TapeEchoProcessor::updateEngineParameters (bool active)
{
    double tempo = 120.0;
    bool fromHost = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
            {
                tempo = *bpm;
                fromHost = true;
                lastHostBpm = tempo;
            }
    // JUCE's LV2 wrapper knows the host's tempo only in blocks that carry the host's time
    // message (most hosts send one when the transport or tempo changes); in between, the
    // tempo it last gave still holds.
    if (! fromHost && wrapperType == wrapperType_LV2 && lastHostBpm > 0.0)
        tempo = lastHostBpm;
    if (! (tempo > 1.0 && tempo < 10000.0))
        tempo = 120.0;

    std::array<float, EngineParameters::count> values {};
    for (size_t i = 0; i < values.size(); ++i)
    {
        const float v = rawParameterValues[i]->load (std::memory_order_relaxed);
        values[i] = std::isfinite (v) ? v : parameterDefaults[i];
    }

    engineValues = values;
    engine.setParameters (EngineParameters::fromArray (values), active, tempo);
    hostTempo.store ((float) tempo, std::memory_order_relaxed);
}

void TapeEchoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, ! bypassParameter->get());
}

void TapeEchoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudioBlock (buffer, false);
}

void TapeEchoProcessor::processAudioBlock (juce::AudioBuffer<float>& buffer, bool active)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n == 0 || numInputs == 0 || buffer.getNumChannels() < numOutputs)
        return;

    updateEngineParameters (active);

    // Settings that arrived after prepareToPlay but before the first block (a host restoring
    // its project into a prepared plug-in, as LV2 hosts do) apply at once, as they would have
    // before prepareToPlay, instead of gliding there from the ones the engine was prepared with.
    if (settleOnFirstBlock.exchange (false) && engineValues != preparedValues)
        engine.reset();

    const float* inputs[2] = { buffer.getReadPointer (0), buffer.getReadPointer (juce::jmin (numInputs, buffer.getNumChannels()) - 1) };
    float* outputs[2] = { buffer.getWritePointer (0), buffer.getWritePointer (numOutputs - 1) };

    float inputPeakOfBlock = 0.0f;
    for (int ch = 0; ch < juce::jmin (numInputs, buffer.getNumChannels()); ++ch)
        inputPeakOfBlock = juce::jmax (inputPeakOfBlock, buffer.getMagnitude (ch, 0, n));

    engine.process (inputs, outputs, n);

    if (resetDeferred.load() && engine.isBypassSettled())
        if (resetDeferred.exchange (false))
            engine.reset();

    for (int ch = numOutputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    float outputPeakOfBlock = 0.0f;
    for (int ch = 0; ch < numOutputs; ++ch)
        outputPeakOfBlock = juce::jmax (outputPeakOfBlock, buffer.getMagnitude (ch, 0, n));

    raisePeak (inputPeak, inputPeakOfBlock);
    raisePeak (outputPeak, outputPeakOfBlock);

    if (outputPeakOfBlock > 1.0f)
        clipCount.fetch_add (1, std::memory_order_relaxed);
}

void TapeEchoProcessor::reset()
{
    if (bypassParameter->get() && ! engine.isBypassSettled())
    {
        resetDeferred.exchange (true);
        return;
    }

    resetDeferred.exchange (false);
    engine.reset();
}

std::array<double, 3> TapeEchoProcessor::headDelayTimesForDisplay() const noexcept
{
    const auto valueOf = [this] (const char* id)
    {
        const auto i = static_cast<size_t> (EngineParameters::indexOf (id));
        const float v = rawParameterValues[i]->load();
        return std::isfinite (v) ? v : parameterDefaults[i];
    };

    return engine.computeHeadDelayTimes (valueOf ("rate") / 10.0, valueOf ("note") / 10.0, valueOf ("sync") >= 0.5f,
                                         hostTempo.load());
}

void TapeEchoProcessor::setMixLocked (bool locked)
{
    parameters.state.setProperty (StateKeys::mixLock, locked, nullptr);
}

int TapeEchoProcessor::getEditorWidth() const
{
    return (int) parameters.state.getProperty (StateKeys::editorWidth, 0);
}

void TapeEchoProcessor::setEditorWidth (int width)
{
    parameters.state.setProperty (StateKeys::editorWidth, width, nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TapeEchoProcessor();
}

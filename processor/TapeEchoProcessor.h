#pragma once

#include <JuceHeader.h>

#include "TapeEchoEngine.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

// Parameter values in their own units, keyed by parameter ID (presets and preset files).
using PresetValues = std::map<juce::String, float>;

// One complete set of the tracked parameters' normalised values with its preset name and file.
struct SlotSnapshot
{
    std::vector<float> values;
    juce::String preset;
    juce::String presetFile;

    bool operator== (const SlotSnapshot& other) const noexcept;
    bool operator!= (const SlotSnapshot& other) const noexcept { return ! (*this == other); }
};

// The whole compare state: live settings, stored slot and which slot is live.
struct HistoryEntry
{
    SlotSnapshot live;
    SlotSnapshot other;
    int slot = 0;

    bool operator== (const HistoryEntry& other) const noexcept;
    bool operator!= (const HistoryEntry& o) const noexcept { return ! (*this == o); }
};

// The plug-in's audio processor: owns the parameters, the echo engine, presets, compare
// slots and undo history.
// Threads: processBlock on the audio thread; state calls on any thread; presets, slots
// and history on the message thread; the meters and tempo are atomics for the editor.
class TapeEchoProcessor : public juce::AudioProcessor,
                          private juce::AudioProcessorListener
{
public:
    TapeEchoProcessor();
    ~TapeEchoProcessor() override;

    const juce::String getName() const override { return "Tavilon"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    // The host's bypass switch. JUCE's LV2 wrapper would overwrite this parameter with the
    // host's "enabled" port before every block, undoing the panel's BYPASS; under LV2 the
    // host's switch arrives as processBlockBypassed instead, and "bypass" stays the panel's.
    juce::AudioProcessorParameter* getBypassParameter() const override
    {
        return wrapperType == wrapperType_LV2 ? nullptr : bypassParameter;
    }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The 24 parameters in host order.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // --- factory presets and preset bookkeeping (message thread) ---
    juce::String getCurrentPresetName() const;
    juce::File getCurrentPresetFile() const;
    bool isMixLocked() const;
    static PresetValues parseFactoryPreset (int index);
    int getFactoryPresetIndex() const;
    PresetValues getPresetReferenceValues() const;
    bool isPresetModified() const;
    void applyPresetValues (const PresetValues& values, const juce::String& name, const juce::String& file);
    void loadFactoryPreset (int index);

    // --- user preset files (message thread) ---
    bool loadPresetFile (const juce::File& file);
    bool savePresetFile (const juce::File& file);

    // --- compare slots and undo history (message thread; captureLiveSlot from any thread) ---
    SlotSnapshot captureLiveSlot() const;
    HistoryEntry captureHistoryEntry() const;
    void selectSlot (int n);
    void copyToOtherSlot();
    void undo();
    void redo();
    bool canUndo();
    bool canRedo();

    // --- what the editor shows and keeps (message thread; headDelayTimesForDisplay from any thread) ---
    // The delay of heads 1, 2 and 3 in seconds for the current "rate", "note" and "sync" and the
    // host's tempo; a value that is not finite counts as its parameter's default.
    std::array<double, 3> headDelayTimesForDisplay() const noexcept;
    // The mix lock (tree property "mixlock"): presets keep the mix while it is set.
    void setMixLocked (bool locked);
    // The editor's width as stored in the tree ("uiw", saved with the state); 0 when none is stored.
    int getEditorWidth() const;
    void setEditorWidth (int width);

    // Defers the history recording after a gesture's end to the message loop.
    class Later : public juce::AsyncUpdater
    {
    public:
        ~Later() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override
        {
            if (function)
                function();
        }

        std::function<void()> function;
    };

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int> clipCount { 0 };
    std::atomic<float> hostTempo { 120.0f };

    TapeEchoEngine engine;

    std::array<std::atomic<float>*, EngineParameters::count> rawParameterValues {};
    std::array<float, EngineParameters::count> parameterDefaults {};
    juce::AudioParameterBool* bypassParameter = nullptr;

    // The parameters that presets, compare slots and history act on, in layout order.
    std::vector<juce::RangedAudioParameter*> trackedParameters;

    std::atomic<int> currentSlot { 0 };

private:
    void processAudioBlock (juce::AudioBuffer<float>& buffer, bool active);
    void updateEngineParameters (bool active);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    bool isTrackedGesture (int parameterIndex) const;
    bool isPresetExcluded (const juce::RangedAudioParameter& parameter, bool mixLocked) const;
    void resetHistoryIfRequested();
    void pushHistory();
    void flushPendingGesture();
    void applyHistoryEntry (const HistoryEntry& entry);

    int numInputs = 0;
    int numOutputs = 0;

    // The last tempo the host's play head gave (0: none yet). Audio thread and prepareToPlay.
    double lastHostBpm = 0.0;

    PresetValues userPresetValues;

    SlotSnapshot otherSlot;
    juce::CriticalSection slotLock;
    std::vector<HistoryEntry> history;
    int historyIndex = -1;
    bool gestureOpen = false;
    bool applyingEntry = false;

    std::atomic<bool> resetDeferred { false };
    // Set by prepareToPlay: the first block settles the engine on the settings it finds if
    // they are not those it was prepared with. Audio thread (and prepareToPlay) only.
    std::atomic<bool> settleOnFirstBlock { true };
    std::array<float, EngineParameters::count> engineValues {}, preparedValues {};
    std::atomic<bool> historyResetRequested { false };

    Later gestureEndUpdater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeEchoProcessor)
};

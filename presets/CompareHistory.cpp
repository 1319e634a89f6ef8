/*
 * Takes snapshots of the tracked parameters and the preset name, keeps them in a bounded list and
 * writes them back for undo, redo and slot switches. Gesture callbacks, slot switches and copies
 * call pushHistory, which captures the whole state and drops it when it equals the entry at
 * historyIndex; undo and redo move that index and hand the entry to applyHistoryEntry. The public
 * operations run flushPendingGesture first, so that an edit still waiting for its async update
 * gets its own entry. A state load only sets historyResetRequested, and the next history call
 * empties the list.
 */
#include "TapeEchoProcessor.h"

#include "StateKeys.h"
#include "UserPresets.h"

#include <cmath>

// Compare slots A/B and the undo history of whole compare states. The history and the
// gesture bookkeeping belong to the message thread; the stored slot is shared with the
// state calls under slotLock.

namespace
{
constexpr size_t maxHistoryEntries = 64;
} // namespace

bool SlotSnapshot::operator== (const SlotSnapshot& other) const noexcept
{
    // The size test also keeps the loop below inside other.values. Its tolerance is on normalised
    // values: 0.5 equals 0.500005 but not 0.5001.
    if (values.size() != other.values.size() || preset != other.preset || presetFile != other.presetFile)
        return false;

    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - other.values[i]) > 1.0e-5f)
            return false;

    return true;
}

bool HistoryEntry::operator== (const HistoryEntry& o) const noexcept
{
    return slot == o.slot && live == o.live && other == o.other;
}

SlotSnapshot TapeEchoProcessor::captureLiveSlot() const
{
    SlotSnapshot snapshot;
    // Values carry no ids: applyHistoryEntry and getStateInformation match them to parameters by
    // their position in trackedParameters, so that order must stay the same while snapshots exist.
    snapshot.values.reserve (trackedParameters.size());
    for (const auto* parameter : trackedParameters)
        snapshot.values.push_back (parameter->getValue());

    snapshot.preset = parameters.state.getProperty (StateKeys::preset).toString();
    snapshot.presetFile = parameters.state.getProperty (StateKeys::presetFile).toString();
    return snapshot;
}

HistoryEntry TapeEchoProcessor::captureHistoryEntry() const
{
    HistoryEntry entry;
    entry.live = captureLiveSlot();

    // One lock covers both reads, so a state load cannot replace the stored slot between them and
    // leave it paired with the wrong slot number.
    const juce::ScopedLock lock (slotLock);
    entry.other = otherSlot;
    entry.slot = currentSlot.load();
    return entry;
}

bool TapeEchoProcessor::isTrackedGesture (int parameterIndex) const
{
    // applyHistoryEntry opens gestures of its own, and applyingEntry keeps those out of the
    // history. Gestures from other threads are ignored because the history has no lock.
    if (applyingEntry || juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || ! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    const auto& all = getParameters();
    if (parameterIndex < 0 || parameterIndex >= all.size())
        return false;

    const auto* parameter = all[parameterIndex];
    return std::find (trackedParameters.begin(), trackedParameters.end(), parameter) != trackedParameters.end();
}

void TapeEchoProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // While a gesture is open, further begins add no entry, so parameters moved together share one
    // starting state.
    if (gestureOpen || ! isTrackedGesture (parameterIndex))
        return;

    if (gestureEndUpdater.isUpdatePending())
    {
        gestureEndUpdater.cancelPendingUpdate();
        gestureOpen = false;
        pushHistory();
    }

    // The state before the change.
    gestureOpen = true;
    pushHistory();
}

void TapeEchoProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (isTrackedGesture (parameterIndex))
        gestureEndUpdater.triggerAsyncUpdate();
}

void TapeEchoProcessor::resetHistoryIfRequested()
{
    // The exchange reads and clears the flag in one step, so a request that arrives during the
    // clearing stays set for the next call.
    if (historyResetRequested.exchange (false))
    {
        history.clear();
        historyIndex = -1;
        gestureOpen = false;
    }
}

void TapeEchoProcessor::pushHistory()
{
    resetHistoryIfRequested();

    auto entry = captureHistoryEntry();
    // Returning before the resize keeps the redo entries when nothing has changed, which undo
    // relies on.
    if (historyIndex >= 0 && entry == history[(size_t) historyIndex])
        return;

    // Drops the redo entries: with 5 entries and historyIndex 2, 3 remain and the new one gets
    // index 3.
    history.resize ((size_t) (historyIndex + 1));
    history.push_back (std::move (entry));

    if (history.size() > maxHistoryEntries)
        history.erase (history.begin());

    historyIndex = (int) history.size() - 1;
}

void TapeEchoProcessor::flushPendingGesture()
{
    if (gestureEndUpdater.isUpdatePending())
    {
        gestureEndUpdater.cancelPendingUpdate();
        gestureOpen = false;
        pushHistory();
    }
}

// undo and redo pass a reference into history, so nothing called from here may add or remove
// entries.
void TapeEchoProcessor::applyHistoryEntry (const HistoryEntry& entry)
{
    const bool wasApplying = applyingEntry;
    applyingEntry = true;

    for (size_t i = 0; i < trackedParameters.size() && i < entry.live.values.size(); ++i)
    {
        auto* parameter = trackedParameters[i];
        const float value = entry.live.values[i];
        if (std::abs (parameter->getValue() - value) > 1.0e-6f)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
        }
    }

    parameters.state.setProperty (StateKeys::preset, entry.live.preset, nullptr);
    parameters.state.setProperty (StateKeys::presetFile, entry.live.presetFile, nullptr);

    applyingEntry = wasApplying;

    {
        const juce::ScopedLock lock (slotLock);
        otherSlot = entry.other;
        currentSlot.store (entry.slot);
    }

    // The modified marker of a user preset measures against the file's own values.
    userPresetValues.clear();
    const auto& path = entry.live.presetFile;
    // An entry that names a preset file has it read from disk again here. If it cannot be read,
    // userPresetValues stays empty and isPresetModified returns false.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        if (const auto document = readPresetDocument (juce::File (path)))
        {
            if (document->getTagName().equalsIgnoreCase ("OrvelPreset"))
                for (const auto* element : document->getChildIterator())
                    if (element->getTagName().equalsIgnoreCase ("param"))
                        userPresetValues[element->getStringAttribute ("id")] = (float) element->getDoubleAttribute ("value", 0.0);
        }
    }
}

void TapeEchoProcessor::selectSlot (int n)
{
    flushPendingGesture();

    if ((n != 0 && n != 1) || n == currentSlot.load())
        return;

    pushHistory();

    HistoryEntry entry;
    {
        // The lock is held for the copy alone, because applyHistoryEntry goes on to notify the
        // host.
        const juce::ScopedLock lock (slotLock);
        entry.live = otherSlot;
    }
    entry.other = captureLiveSlot();
    entry.slot = n;

    applyHistoryEntry (entry);
    pushHistory();
}

void TapeEchoProcessor::copyToOtherSlot()
{
    flushPendingGesture();
    // Records the stored slot that is about to be overwritten, so that undo can bring it back.
    pushHistory();

    {
        const juce::ScopedLock lock (slotLock);
        otherSlot = captureLiveSlot();
    }

    pushHistory();
}

void TapeEchoProcessor::undo()
{
    flushPendingGesture();
    // Saves unrecorded changes as the newest entry, so redo can return to them: at index 1 of 2
    // entries, a changed state becomes index 2 and undo goes back to 1.
    pushHistory();

    if (historyIndex > 0)
    {
        --historyIndex;
        applyHistoryEntry (history[(size_t) historyIndex]);
    }
}

void TapeEchoProcessor::redo()
{
    flushPendingGesture();
    resetHistoryIfRequested();

    if (historyIndex >= 0 && historyIndex + 1 < (int) history.size())
    {
        ++historyIndex;
        applyHistoryEntry (history[(size_t) historyIndex]);
    }
}

bool TapeEchoProcessor::canUndo()
{
    flushPendingGesture();
    resetHistoryIfRequested();

    if (historyIndex > 0)
        return true;
    // With a single entry, undo has somewhere to go only if the live state differs, since undo
    // would first push that state as index 1.
    if (historyIndex == 0)
        return captureHistoryEntry() != history[0];
    return false;
}

bool TapeEchoProcessor::canRedo()
{
    flushPendingGesture();
    resetHistoryIfRequested();
    return historyIndex >= 0 && historyIndex + 1 < (int) history.size();
}

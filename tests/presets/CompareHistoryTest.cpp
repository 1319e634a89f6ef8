/*
 * Exercises the undo and redo history of the processor together with its two compare slots. The
 * tests change parameters, presets or slots, step through the history, then read back values, slot
 * snapshots and the canUndo and canRedo answers. A history entry pairs the live slot with the
 * stored one and adds the live slot's number, so one undo can reverse a knob turn, a preset load,
 * a slot copy or a slot switch. Bypass and splice stay outside both slots and history. The last
 * test checks the snapshot equality that the others rely on.
 */
#include "UserPresets.h"
#include "PresetTestSupport.h"

#include <thread>

namespace
{
using CompareHistoryTest = ProcessorFixture;

TEST_F (CompareHistoryTest, StartsWithDefaultsInBothSlotsAndNothingToUndo)
{
    const auto entry = processor.captureHistoryEntry();
    EXPECT_EQ (entry.slot, 0);
    EXPECT_TRUE (entry.other == entry.live);
    // The stored name is really empty here; getCurrentPresetName is what turns a missing name into
    // "Default".
    EXPECT_EQ (entry.other.preset, "");
    EXPECT_EQ (entry.live.values.size(), processor.trackedParameters.size());
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());
}

TEST_F (CompareHistoryTest, KnobTurnsUndoInOrderAndRedoBack)
{
    turn ("feedback", 7.0f);
    turn ("echo", 2.0f);
    EXPECT_TRUE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());

    processor.undo();
    // Echo was turned last, so it goes back first, from 2 to its default of 5, while feedback
    // keeps the 7 of the older entry.
    EXPECT_FLOAT_EQ (value ("echo"), 5.0f);
    EXPECT_FLOAT_EQ (value ("feedback"), 7.0f);
    processor.undo();
    EXPECT_FLOAT_EQ (value ("feedback"), 3.0f);
    EXPECT_FALSE (processor.canUndo());
    processor.undo(); // at the oldest entry: nothing
    EXPECT_FLOAT_EQ (value ("feedback"), 3.0f);

    processor.redo();
    EXPECT_FLOAT_EQ (value ("feedback"), 7.0f);
    EXPECT_FLOAT_EQ (value ("echo"), 5.0f);
    processor.redo();
    EXPECT_FLOAT_EQ (value ("echo"), 2.0f);
    EXPECT_FALSE (processor.canRedo());
    processor.redo();
    EXPECT_FLOAT_EQ (value ("echo"), 2.0f);

    // A new change after undo drops what redo would have reached.
    processor.undo();
    turn ("rate", 1.0f);
    // The history was at feedback 7 and echo 5 with echo 2 ahead; the rate turn takes the place of
    // that echo entry, so the next undo only resets rate.
    EXPECT_FALSE (processor.canRedo());
    processor.undo();
    EXPECT_FLOAT_EQ (value ("rate"), 5.0f);
    EXPECT_FLOAT_EQ (value ("echo"), 5.0f);
}

// The recording after a gesture's end is delivered by the message loop; until then the
// pending recording is run by the next history operation.
TEST_F (CompareHistoryTest, GestureEndIsRecordedByTheMessageLoopOrTheNextOperation)
{
    auto& feedback = parameter ("feedback");
    feedback.beginChangeGesture();
    feedback.setValueNotifyingHost (0.9f);
    feedback.endChangeGesture();
    // A second turn before the loop ran: its begin records nothing, the pending
    // recording captures both.
    auto& echo = parameter ("echo");
    echo.beginChangeGesture();
    echo.setValueNotifyingHost (0.1f);
    echo.endChangeGesture();

    // One undo has to revert both knobs, because the pending recording ran once and captured the
    // two turns in a single entry.
    processor.undo();
    EXPECT_FLOAT_EQ (normalised ("feedback"), feedback.getDefaultValue());
    EXPECT_FLOAT_EQ (normalised ("echo"), echo.getDefaultValue());
    processor.redo();
    EXPECT_FLOAT_EQ (normalised ("feedback"), 0.9f);
    EXPECT_FLOAT_EQ (normalised ("echo"), 0.1f);
}

TEST_F (CompareHistoryTest, SeventyChangesKeepTheLastSixtyFourEntries)
{
    // Turn 30 lands on 3.0, the default the test started from, and must still count as a change
    // because its neighbour is 2.9.
    for (int i = 1; i <= 70; ++i)
        turn ("feedback", (float) i / 10.0f);

    int steps = 0;
    // The limit of 100 ends the loop even if canUndo never turns false.
    while (processor.canUndo() && steps < 100)
    {
        processor.undo();
        ++steps;
    }

    // 71 states (the first before any change) of which the newest 64 remain.
    EXPECT_EQ (steps, 63);
    // State k holds k / 10, so dropping states 0 to 6 leaves state 7, feedback 0.7, as the oldest
    // one.
    EXPECT_NEAR (value ("feedback"), 0.7f, 1.0e-5f);
}

TEST_F (CompareHistoryTest, SlotSwitchesAreOneUndoStepEach)
{
    processor.loadFactoryPreset (6); // "Surf Spring" in slot A
    // Wet only is not set by presets but is part of a slot, so this turn makes slot A differ from
    // the plain preset.
    turn ("wetonly", 1.0f);
    const auto slotA = processor.captureLiveSlot();

    processor.selectSlot (1);
    EXPECT_EQ (processor.currentSlot.load(), 1);
    for (const auto* p : processor.trackedParameters)
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
    EXPECT_EQ (property ("preset"), "") << "the stored slot of a new instance has no name";
    // Switching stores the live settings away first; the slot that was just left becomes the other
    // half of the entry.
    EXPECT_TRUE (processor.captureHistoryEntry().other == slotA);

    turn ("echo", 9.0f);
    const auto slotB = processor.captureLiveSlot();

    // Without the early exit for the live slot, this call would swap in the stored slot A.
    processor.selectSlot (1); // already live: nothing
    EXPECT_TRUE (processor.captureLiveSlot() == slotB);

    processor.selectSlot (0);
    EXPECT_TRUE (processor.captureLiveSlot() == slotA);
    EXPECT_EQ (processor.getCurrentPresetName(), "Surf Spring");
    EXPECT_TRUE (processor.captureHistoryEntry().other == slotB);

    // Undoing a switch restores the slot number as well as both slots' contents, so B is live
    // again with its echo turn in place.
    processor.undo(); // back to B live
    EXPECT_EQ (processor.currentSlot.load(), 1);
    EXPECT_TRUE (processor.captureLiveSlot() == slotB);
    processor.undo(); // the echo turn
    EXPECT_FLOAT_EQ (value ("echo"), 5.0f);
    processor.undo(); // back to A live before the first switch
    EXPECT_EQ (processor.currentSlot.load(), 0);
    EXPECT_TRUE (processor.captureLiveSlot() == slotA);

    // Slot numbers are 0 and 1. Anything else must be ignored, leaving both the number and the
    // live settings alone.
    for (const int bad : { -1, 2 })
    {
        processor.selectSlot (bad);
        EXPECT_EQ (processor.currentSlot.load(), 0);
        EXPECT_TRUE (processor.captureLiveSlot() == slotA);
    }
}

TEST_F (CompareHistoryTest, CopyThenSwitchChangesNothingAudible)
{
    turn ("feedback", 8.0f);
    processor.copyToOtherSlot();
    EXPECT_TRUE (processor.captureHistoryEntry().other == processor.captureLiveSlot());

    const auto live = processor.captureLiveSlot();
    // Both slots are equal now, so the entries around this switch differ in nothing but the slot
    // number.
    processor.selectSlot (1);
    EXPECT_TRUE (processor.captureLiveSlot() == live);
    processor.selectSlot (0);
    EXPECT_TRUE (processor.captureLiveSlot() == live);

    // The copy itself is one step: undo the two switches, then the copy.
    processor.undo();
    processor.undo();
    processor.undo();
    const auto tracked = processor.trackedParameters;
    // Snapshot values carry no IDs: a parameter's position in trackedParameters is its position in
    // values. Both iterators must come from the same container for the subtraction to be valid.
    const auto feedbackIndex = (size_t) (std::find (tracked.begin(), tracked.end(), &parameter ("feedback")) - tracked.begin());
    // Undoing the copy gives the other slot its old content back and leaves the live feedback at
    // 8.
    EXPECT_FLOAT_EQ (processor.captureHistoryEntry().other.values[feedbackIndex], parameter ("feedback").getDefaultValue());
    EXPECT_FLOAT_EQ (value ("feedback"), 8.0f);
}

TEST_F (CompareHistoryTest, SlotsSwitchMixAndWetOnlyButNeverBypassOrSplice)
{
    // The mix lock guards against preset loads only. With it on, slot B must still bring its own
    // mix of 50 and slot A its 90.
    processor.parameters.state.setProperty ("mixlock", true, nullptr);
    turn ("mix", 90.0f);
    turn ("wetonly", 1.0f);

    processor.selectSlot (1);
    turn ("bypass", 1.0f);
    turn ("splice", 1.0f);
    EXPECT_FLOAT_EQ (value ("mix"), 50.0f);
    EXPECT_EQ (normalised ("wetonly"), 0.0f);

    processor.selectSlot (0);
    EXPECT_FLOAT_EQ (value ("mix"), 90.0f);
    EXPECT_EQ (normalised ("wetonly"), 1.0f);
    EXPECT_EQ (normalised ("bypass"), 1.0f);
    EXPECT_EQ (normalised ("splice"), 1.0f);

    // These steps go back past both switches and the wet only turn, to entries older than the
    // bypass and splice turns, which must survive because no entry holds them.
    processor.undo();
    processor.undo();
    processor.undo();
    EXPECT_EQ (normalised ("bypass"), 1.0f);
    EXPECT_EQ (normalised ("splice"), 1.0f);
}

TEST_F (CompareHistoryTest, PresetLoadIsOneStepThatRestoresValuesAndName)
{
    processor.loadFactoryPreset (13); // "Dub Bass Echo"
    runMessageLoop (5);
    turn ("feedback", 9.0f);

    processor.loadFactoryPreset (34); // "Spring Return"
    runMessageLoop (5);
    EXPECT_EQ (processor.getCurrentPresetName(), "Spring Return");

    processor.undo();
    EXPECT_EQ (processor.getCurrentPresetName(), "Dub Bass Echo");
    EXPECT_FLOAT_EQ (value ("feedback"), 9.0f);
    EXPECT_FLOAT_EQ (value ("mode"), 2.0f);
    EXPECT_FLOAT_EQ (value ("mix"), 50.0f);
    // The modified state is worked out against the restored preset, whose feedback differs from
    // the 9 turned before the second load.
    EXPECT_TRUE (processor.isPresetModified());

    processor.redo();
    EXPECT_EQ (processor.getCurrentPresetName(), "Spring Return");
    EXPECT_FLOAT_EQ (value ("mix"), 100.0f);
    EXPECT_FALSE (processor.isPresetModified());
}

TEST_F (CompareHistoryTest, UndoBringsBackAUserPresetsReferenceValues)
{
    TemporaryFolder temp;
    turn ("feedback", 6.5f);
    const auto file = temp.folder.getChildFile ("Ref.ovpreset");
    ASSERT_TRUE (processor.savePresetFile (file));
    processor.loadFactoryPreset (0);
    runMessageLoop (5);
    ASSERT_FALSE (processor.isPresetModified());

    processor.undo();
    EXPECT_EQ (processor.getCurrentPresetName(), "Ref");
    EXPECT_EQ (processor.getCurrentPresetFile(), file);
    EXPECT_FALSE (processor.isPresetModified()) << "measured against the file again";
    // A preset without reference values also reports unmodified, so the check above proves little
    // alone. Moving 6.5 to 6.0 must be noticed, which needs the file's values to be back.
    automate ("feedback", 6.0f);
    EXPECT_TRUE (processor.isPresetModified());
}

TEST_F (CompareHistoryTest, HostAutomationIsPickedUpByUndo)
{
    // Automation is only noticed by comparison with an existing entry. Copying equal slots creates
    // that first entry without changing anything.
    processor.copyToOtherSlot(); // one entry: the defaults
    ASSERT_FALSE (processor.canUndo());

    automate ("feedback", 9.0f);
    EXPECT_TRUE (processor.canUndo());

    // Undo must record the automated 9 before stepping back, otherwise the redo below would have
    // nothing to return to.
    processor.undo();
    EXPECT_FLOAT_EQ (value ("feedback"), 3.0f);
    EXPECT_FALSE (processor.canUndo());
    processor.redo();
    EXPECT_FLOAT_EQ (value ("feedback"), 9.0f);
}

TEST_F (CompareHistoryTest, GesturesOfUntrackedParametersAndOtherThreadsAreNotRecorded)
{
    turn ("bypass", 1.0f);
    turn ("splice", 1.0f);
    EXPECT_FALSE (processor.canUndo());

    std::thread other ([this]
    {
        auto& feedback = parameter ("feedback");
        feedback.beginChangeGesture();
        feedback.setValueNotifyingHost (1.0f);
        feedback.endChangeGesture();
    });
    // The join makes sure the gesture has ended before the message loop gets its chance to deliver
    // a recording.
    other.join();
    runMessageLoop (5);
    EXPECT_FALSE (processor.canUndo()) << "history is empty: nothing counts as a change yet";
    EXPECT_FLOAT_EQ (value ("feedback"), 10.0f);
}

TEST (SnapshotEqualityTest, ComparesValuesWithinToleranceAndNamesExactly)
{
    const SlotSnapshot base { { 0.5f, 0.25f }, "Name", "/a/b.ovpreset" };

    auto nearby = base;
    nearby.values[1] += 0.9e-5f;
    EXPECT_TRUE (base == nearby);
    // The two additions sum to 1.2e-5, so the tolerance lies between 0.9e-5 and that.
    nearby.values[1] += 0.3e-5f;
    EXPECT_FALSE (base == nearby);

    auto shorter = base;
    shorter.values.pop_back();
    EXPECT_FALSE (base == shorter);

    auto renamed = base;
    // Preset names and file paths compare case-sensitively, unlike the values, which have a
    // tolerance.
    renamed.preset = "name";
    EXPECT_FALSE (base == renamed);

    auto refiled = base;
    refiled.presetFile = "/a/B.ovpreset";
    EXPECT_FALSE (base == refiled);

    HistoryEntry a { base, base, 0 };
    HistoryEntry b = a;
    EXPECT_TRUE (a == b);
    // The slot number must count even when both snapshots match, or a switch between equal slots
    // would not be a step of its own.
    b.slot = 1;
    EXPECT_FALSE (a == b);
    b = a;
    b.other = renamed;
    EXPECT_FALSE (a == b);
}
} // namespace

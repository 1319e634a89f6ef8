/*
 * Drives a real editor on a real processor and checks that what the user sees agrees with the
 * parameters. Changes enter as clicks, as knob turns inside a gesture, or as automation without
 * one; the tests then read back parameters, undo state, lamps, texts or painted pixels. Parameter
 * changes reach the controls on the editor's timer, so a tick stands between an automation change
 * and the look at the screen. Time is the fixture's `now`, which lets the 2800 ms message and the
 * meter decay run without waiting.
 */
#include "EditorTestSupport.h"
#include "Style.h"

namespace
{
using EditorBehaviour = EditorFixture;

// Column numbers of clickTable and at the same time the argument of toggleModeElement, so their
// order must match both.
constexpr int head1 = 0, head2 = 1, head3 = 2, reverbButton = 3;
// Both are negative so that `expected >= 0` tells a new mode from a refusal; mode 0 is a real mode
// and has to count as accepted.
constexpr int keep = -1, needsReverb = -2; // the two refusals

// From each mode (row), what a click on HEAD 1, HEAD 2, HEAD 3 and REVERB gives: the new
// mode, or the refusal shown instead.
constexpr int clickTable[12][4] = {
    { keep, needsReverb, needsReverb, 4 },  // 0: head 1
    { needsReverb, keep, 3, 5 },            // 1: head 2
    { needsReverb, 3, keep, 6 },            // 2: head 3
    { needsReverb, 2, 1, 8 },               // 3: heads 2+3
    { 11, 7, 9, 0 },                        // 4: head 1 + reverb
    { 7, 11, 8, 1 },                        // 5: head 2 + reverb
    { 9, 8, 11, 2 },                        // 6: head 3 + reverb
    { 5, 4, 10, needsReverb },              // 7: heads 1+2 + reverb
    { 10, 6, 5, 3 },                        // 8: heads 2+3 + reverb
    { 6, 10, 4, needsReverb },              // 9: heads 1+3 + reverb
    { 8, 9, 7, needsReverb },               // 10: all heads + reverb
    { 4, 5, 6, keep },                      // 11: reverb only
};

// Runs all 48 combinations of twelve modes and four buttons against clickTable. An accepted click
// must change the mode, show no message and cost one undo step; a refused click must leave the
// mode, show its message and record nothing.
TEST (EditorModeRule, EveryModeTimesEveryButton)
{
    for (int mode = 0; mode < 12; ++mode)
    {
        for (int button = 0; button < 4; ++button)
        {
            SCOPED_TRACE ("mode " + juce::String (mode) + ", button " + juce::String (button));
            // Built anew for each combination so that the undo history starts empty. With a shared
            // processor, a step left by an earlier case would make the canUndo check after a
            // refusal fail.
            TapeEchoProcessor processor;
            auto& modeParameter = *processor.parameters.getParameter ("mode");
            // The starting mode is set without a gesture, so it must not become an undo step; the
            // second undo below depends on that.
            modeParameter.setValueNotifyingHost (modeParameter.convertTo0to1 ((float) mode));

            TapeEchoEditor editor (processor);
            editor.toggleModeElement (button);
            // Undo steps are recorded through the message loop, so it has to run before undo or
            // canUndo is asked.
            runMessageLoop (5);

            const int expected = clickTable[mode][button];
            // getValue gives the normalised 0 to 1 value; converting it back and rounding gives
            // the mode as a whole number that can be compared with the table.
            const int after = (int) std::lround (modeParameter.convertFrom0to1 (modeParameter.getValue()));

            if (expected >= 0)
            {
                EXPECT_EQ (after, expected);
                EXPECT_TRUE (editor.getModeMessage().isEmpty());

                processor.undo();
                EXPECT_EQ ((int) std::lround (modeParameter.convertFrom0to1 (modeParameter.getValue())), mode) << "one undo step";
                // There is nothing left to undo, so the mode stays at the starting value. A click
                // recorded as two steps, or a recorded starting mode, would show up here.
                processor.undo();
                EXPECT_EQ ((int) std::lround (modeParameter.convertFrom0to1 (modeParameter.getValue())), mode);
            }
            else
            {
                // For example, HEAD 2 in mode 0 would give heads 1+2 without reverb: the mode
                // stays 0 and the second message appears.
                EXPECT_EQ (after, mode);
                EXPECT_EQ (editor.getModeMessage(), expected == keep ? "KEEP A HEAD OR THE REVERB ON"
                                                                     : "HEADS 1+2, 1+3, ALL: ONLY WITH REVERB");
                EXPECT_FALSE (processor.canUndo()) << "a refusal records nothing";
            }
        }
    }
}

TEST_F (EditorBehaviour, RefusalShowsFor2800MsAndASecondOneRestartsIt)
{
    // The snapshot paints the area at the moment of the call, so the comparisons need no repaint
    // through the message loop.
    const auto display = [this] { return snapshotOf (editor->modeDisplayArea()); };
    const auto normal = display();

    editor->toggleModeElement (head1); // mode 0: dropping the only head
    EXPECT_EQ (editor->getModeMessage(), "KEEP A HEAD OR THE REVERB ON");
    EXPECT_FALSE (samePixels (display(), normal)) << "the display shows the message";

    const double refused = now;
    // The first message is still up here, 1500 ms into its 2800 ms, so the second refusal has to
    // replace a message that is showing.
    now = refused + 1500.0;
    editor->toggleModeElement (head2); // a second refusal replaces the text and restarts the time
    EXPECT_EQ (editor->getModeMessage(), "HEADS 1+2, 1+3, ALL: ONLY WITH REVERB");

    // This is 4290 ms after the first refusal but 2790 ms after the second. If the second refusal
    // did not restart the time, the message would be gone by now.
    now = refused + 1500.0 + 2790.0;
    editor->timerCallback();
    EXPECT_FALSE (editor->getModeMessage().isEmpty()) << "still within 2800 ms of the second refusal";

    // The message is taken down by the timer callback, so moving the clock alone is not enough. At
    // 2801 ms after the second refusal the limit has just passed.
    now = refused + 1500.0 + 2801.0;
    editor->timerCallback();
    EXPECT_TRUE (editor->getModeMessage().isEmpty());
    EXPECT_TRUE (samePixels (display(), normal)) << "back to the mode";
}

// One knob serves two parameters: "rate" while sync is off and "note" while it is on. Rate 7 and
// note 2 are chosen to differ, so a knob still attached to the wrong parameter shows the wrong
// number.
TEST_F (EditorBehaviour, SyncSwitchMovesTheKnobToTheOtherParameter)
{
    automate ("rate", 7.0f);
    automate ("note", 2.0f);
    tick();
    EXPECT_EQ (editor->rateNote.label, "RATE");
    EXPECT_DOUBLE_EQ (editor->rateNote.getValue(), 7.0);
    // Zero steps marks the continuous rate; the 11 steps checked after the switch belong to the
    // note values.
    EXPECT_EQ (editor->rateNote.stepCount, 0);

    click (editor->sync);
    EXPECT_EQ (value ("sync"), 1.0f);
    tick();
    EXPECT_EQ (editor->rateNote.label, "NOTE");
    EXPECT_EQ (editor->rateNote.stepCount, 11);
    EXPECT_DOUBLE_EQ (editor->rateNote.getValue(), 2.0) << "the knob shows the note value";
    // The knob's text must be the parameter's own text. The parameter takes a normalised value, so
    // the 2 is converted first.
    EXPECT_EQ (editor->rateNote.getTextFromValue (2.0), parameter ("note").getText (parameter ("note").convertTo0to1 (2.0f), 100));

    // The synchronous notification calls the listeners before setValue returns, so the parameter
    // can be read on the next line without a tick.
    editor->rateNote.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (value ("note"), 5.0f);
    EXPECT_FLOAT_EQ (value ("rate"), 7.0f) << "rate keeps its value";

    automate ("sync", 0.0f);
    tick();
    EXPECT_EQ (editor->rateNote.label, "RATE");
    EXPECT_DOUBLE_EQ (editor->rateNote.getValue(), 7.0);
    // Switching back must not carry the rate's 7 over into "note", which keeps the 5 set through
    // the knob.
    EXPECT_EQ (value ("note"), 5.0f);
}

// Automation changes no control by itself; the next tick brings lamps, dimming and display into
// line. The test goes from reverb only, through the modes without reverb, to all heads, and then
// to the switches that dim a single knob.
TEST_F (EditorBehaviour, AutomationShowsInLampsDimmingAndTheModeDisplayWithinOneTick)
{
    const auto display = [this] { return snapshotOf (editor->modeDisplayArea()); };
    const auto mode1 = display();

    automate ("mode", 11.0f);
    EXPECT_TRUE (samePixels (display(), mode1)) << "nothing before the tick";
    tick();
    EXPECT_FALSE (editor->head1.getToggleState());
    EXPECT_FALSE (editor->head2.getToggleState());
    EXPECT_FALSE (editor->head3.getToggleState());
    EXPECT_TRUE (editor->reverbOn.getToggleState());
    // In mode 11 no head plays, so the two echo knobs are dimmed while the two reverb knobs stay
    // bright. Modes 0 to 3 below are the opposite case.
    EXPECT_TRUE (editor->echo.dimmed);
    EXPECT_TRUE (editor->echoPan.dimmed);
    EXPECT_FALSE (editor->reverb.dimmed);
    EXPECT_FALSE (editor->reverbPan.dimmed);
    EXPECT_FALSE (samePixels (display(), mode1));

    for (const int mode : { 0, 1, 2, 3 })
    {
        automate ("mode", (float) mode);
        tick();
        EXPECT_TRUE (editor->reverb.dimmed);
        EXPECT_TRUE (editor->reverbPan.dimmed);
        EXPECT_FALSE (editor->echo.dimmed);
        // Mode 3 is heads 2+3, so both lamps are lit there, while modes 1 and 2 light one of them
        // each.
        EXPECT_EQ (editor->head2.getToggleState(), mode == 1 || mode == 3);
        EXPECT_EQ (editor->head3.getToggleState(), mode == 2 || mode == 3);
        EXPECT_FALSE (editor->reverbOn.getToggleState());
    }

    automate ("mode", 10.0f);
    tick();
    EXPECT_TRUE (editor->head1.getToggleState() && editor->head2.getToggleState() && editor->head3.getToggleState());

    EXPECT_FALSE (editor->mix.dimmed);
    automate ("wetonly", 1.0f);
    tick();
    EXPECT_TRUE (editor->mix.dimmed);
    EXPECT_TRUE (editor->wetOnly.getToggleState()) << "the button follows its parameter";

    EXPECT_TRUE (editor->release.dimmed) << "duck is off by default";
    automate ("duck", 30.0f);
    tick();
    EXPECT_FALSE (editor->release.dimmed);

    automate ("sync", 1.0f);
    tick();
    EXPECT_EQ (editor->rateNote.label, "NOTE");
    EXPECT_TRUE (editor->sync.getToggleState());
}

TEST_F (EditorBehaviour, TempoShowsOnlyWhileSynced)
{
    const auto display = [this] { return snapshotOf (editor->modeDisplayArea()); };
    const auto at120 = display();

    // The host tempo is written straight into the processor, and the editor picks it up on the
    // next tick.
    processor.hostTempo = 97.0f;
    tick();
    EXPECT_TRUE (samePixels (display(), at120)) << "no tempo in the display without sync";

    automate ("sync", 1.0f);
    tick();
    const auto synced97 = display();
    EXPECT_FALSE (samePixels (synced97, at120));

    // 97.04 is 0.04 away from the 97 on display and so stays under the 0.05 threshold; the later
    // 133 is far beyond it.
    processor.hostTempo = 97.04f;
    tick();
    EXPECT_TRUE (samePixels (display(), synced97)) << "changes up to 0.05 BPM are not shown";

    processor.hostTempo = 133.0f;
    tick();
    EXPECT_FALSE (samePixels (display(), synced97));
}

TEST_F (EditorBehaviour, HeadTimesUnderThePills)
{
    // Compares the three texts with the engine's own delay times. Rate and note are passed here as
    // tenths of the knob values, so a rate of 10 becomes 1.0 and a note of 7 becomes 0.7; the
    // engine answers in seconds, hence the factor 1000.
    const auto expectTimes = [this] (double rate, double note, bool synced, double tempo)
    {
        const auto times = processor.engine.computeHeadDelayTimes (rate, note, synced, tempo);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (editor->headPills()[i]->subText, teui::formatDelayTime (times[i] * 1000.0)) << "head " << i + 1;
    };

    // The slowest tape: the longest times the heads reach.
    automate ("rate", 0.0f);
    tick();
    // A fixed text next to the computed ones: expectTimes takes its numbers from the engine, so it
    // would not notice if the engine itself changed.
    EXPECT_EQ (editor->head1.subText, "176 ms");
    expectTimes (0.0, 0.4, false, 120.0);

    automate ("rate", 10.0f);
    tick();
    expectTimes (1.0, 0.4, false, 120.0);

    // Synced: the note values at the host's tempo.
    automate ("sync", 1.0f);
    automate ("note", 7.0f);
    processor.hostTempo = 140.0f;
    tick();
    expectTimes (1.0, 0.7, true, 140.0);

    // Moves up to 0.4 ms are not rewritten.
    const auto shown = editor->head3.subText;
    // A beat lasts 428.57 ms at 140 BPM and 428.54 ms at 140.01 BPM, a shift of about 0.03 ms, so
    // the text must stay as it was.
    processor.hostTempo = 140.01f;
    tick();
    EXPECT_EQ (editor->head3.subText, shown);
}

TEST_F (EditorBehaviour, ButtonsActOnTheirParametersAndLightFromThem)
{
    // Tapes.
    click (editor->oldTape);
    // The click writes the parameter at once, but the lamps follow on the tick, as they would for
    // automation.
    EXPECT_EQ (value ("age"), 2.0f);
    tick();
    EXPECT_TRUE (editor->oldTape.getToggleState());
    EXPECT_FALSE (editor->wornTape.getToggleState());

    // Clicking the lit tape changes nothing and records nothing more.
    processor.undo();
    tick();
    EXPECT_TRUE (editor->wornTape.getToggleState());
    // The undo above left a redo step. A new gesture would discard it, so its survival shows that
    // clicking the lit tape started none.
    EXPECT_TRUE (processor.canRedo());
    click (editor->wornTape);
    EXPECT_TRUE (processor.canRedo()) << "no gesture, so the redo step survives";

    // Move splice flips "splice" on every click and never lights.
    const float splice = value ("splice");
    click (editor->moveSplice);
    EXPECT_NE (value ("splice"), splice);
    click (editor->moveSplice);
    EXPECT_EQ (value ("splice"), splice);
    tick();
    EXPECT_FALSE (editor->moveSplice.getToggleState());

    // Power flips "bypass" and is lit while the effect is on.
    EXPECT_TRUE (editor->power.getToggleState());
    click (editor->power);
    EXPECT_EQ (value ("bypass"), 1.0f);
    tick();
    EXPECT_FALSE (editor->power.getToggleState());

    // Echo in toggles its parameter.
    click (editor->echoIn);
    EXPECT_EQ (value ("echoin"), 0.0f);

    // The padlock writes the tree property and follows it.
    click (editor->mixLock);
    EXPECT_TRUE (processor.isMixLocked());
    // Written without an undo manager and past the button, as a change from outside would be; the
    // tick must then put the padlock out.
    processor.parameters.state.setProperty ("mixlock", false, nullptr);
    tick();
    EXPECT_FALSE (editor->mixLock.getToggleState());
}

// Follows one history through both slots. Turning, copying and switching slots all happen on the
// processor, and the last part shows that a slot switch is itself an undo step.
TEST_F (EditorBehaviour, CompareSlotsUndoAndRedoThroughTheProcessor)
{
    tick();
    EXPECT_TRUE (editor->slotA.getToggleState());
    EXPECT_FALSE (editor->slotB.getToggleState());
    EXPECT_FALSE (editor->undo.isEnabled());
    EXPECT_FALSE (editor->redo.isEnabled());

    turn ("feedback", 6.0f);
    tick();
    EXPECT_TRUE (editor->undo.isEnabled());

    click (editor->copy);
    click (editor->slotB);
    tick();
    // Slot numbers are 0 for A and 1 for B.
    EXPECT_EQ (processor.currentSlot.load(), 1);
    EXPECT_TRUE (editor->slotB.getToggleState());
    EXPECT_FALSE (editor->slotA.getToggleState());
    EXPECT_FLOAT_EQ (value ("feedback"), 6.0f) << "B holds the copy";

    // B now holds 2 and A still holds 6, so the value alone tells which slot is active in the
    // steps that follow.
    turn ("feedback", 2.0f);
    click (editor->slotA);
    tick();
    EXPECT_FLOAT_EQ (value ("feedback"), 6.0f);
    EXPECT_TRUE (editor->slotA.getToggleState());

    // The latest step is the switch from B to A, so undo returns to B and its 2 instead of
    // changing feedback within A.
    click (editor->undo);
    tick();
    EXPECT_EQ (processor.currentSlot.load(), 1);
    EXPECT_TRUE (editor->slotB.getToggleState());
    EXPECT_FLOAT_EQ (value ("feedback"), 2.0f);
    EXPECT_TRUE (editor->redo.isEnabled());

    click (editor->redo);
    tick();
    EXPECT_TRUE (editor->slotA.getToggleState());
    EXPECT_FALSE (editor->redo.isEnabled());
}

TEST_F (EditorBehaviour, MetersFollowThePeaksAndClipCount)
{
    tick();
    EXPECT_EQ (editor->inputMeter.litSegment, -1);

    // Peaks are linear: 20 * log10 (1.0) is 0 dB and lights segment 23, and 20 * log10 (0.1) is
    // -20 dB and lights segment 14. Without a peak the meter stands at -1.
    processor.inputPeak = 1.0f;  // 0 dB
    processor.outputPeak = 0.1f; // -20 dB
    processor.clipCount = 1;
    tick();
    EXPECT_EQ (editor->inputMeter.litSegment, 23);
    EXPECT_EQ (editor->outputMeter.litSegment, 14);
    EXPECT_TRUE (editor->outputMeter.clipLit);
    EXPECT_FALSE (editor->inputMeter.clipLit);
    // Taking the peak resets it to zero, so the next tick sees just what has arrived since this
    // one.
    EXPECT_EQ (processor.inputPeak.load(), 0.0f) << "the editor takes the peak";

    for (int i = 0; i < 50; ++i)
        tick(); // 1.65 s of silence
    EXPECT_FALSE (editor->outputMeter.clipLit);
    EXPECT_LT (editor->inputMeter.litSegment, 23);
}

TEST_F (EditorBehaviour, MakerLogoAreaFollowsTheScale)
{
    // At 2400 wide the scale is 2, so the points are written as 2 times their place on the
    // 1200-wide panel. The first lies on the logo; the others lie left of it, below it and right
    // of it.
    editor->setSize (2400, 800);
    EXPECT_TRUE (editor->isOverMakerLogo ({ 2 * 100, 2 * 286 }));
    EXPECT_FALSE (editor->isOverMakerLogo ({ 2 * 60, 2 * 286 }));
    EXPECT_FALSE (editor->isOverMakerLogo ({ 2 * 100, 2 * 330 }));
    EXPECT_FALSE (editor->isOverMakerLogo ({ 2 * 170, 2 * 286 }));

    // Without a web address the logo is plain artwork: no hand cursor over it.
    ASSERT_STREQ (TapeEchoEditor::makerWebAddress, "");
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent over (source, { 200.0f, 572.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, editor.get(), editor.get(),
                                 juce::Time::getCurrentTime(), { 200.0f, 572.0f }, juce::Time::getCurrentTime(), 0, false);
    editor->mouseMove (over);
    EXPECT_EQ (editor->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    editor->mouseDown (over); // nothing to open
}
} // namespace

/*
 * Restores saved state blocks and one preset file into the current processor and compares every
 * parameter with tables of expected values. Each table lists all 24 parameters by ID, in own units
 * and normalised. The fixture's restore feeds a block to the processor, and expectValues then
 * walks a table. The tests add what a block carries besides parameters, such as preset name, live
 * slot, mix lock and editor width. The tables are fixed expectations: when a check fails, the
 * reading code has to adapt, not the numbers.
 */
#include "PresetTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>

// State blocks and a user preset file saved by version 1.0.0 (frozen/, written once by
// frozen/WriteFrozenInputs.cpp and never again), with every parameter value that version
// restored them to: own units and the normalised value the host, slots and history see.
// People's projects and preset files hold exactly such blocks and files, so a later change
// of a range, an ID, a mapping or the format must still read them to the same settings.
namespace
{
// Both numbers are kept because a changed range or mapping moves one against the other. If
// wowdepth ran to 400 instead of 200, its 100 would sit at 0.25 and no longer at 0.5.
struct FrozenValue
{
    const char* id;
    float ownUnits;
    float normalised;
};

// What version 1.0.0 restored each input to, as the tool printed it.
const FrozenValue duckedDrumEcho[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 5.0f, 0.5f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 1.0f, 1.0f },
    { "feedback", 4.0f, 0.400000006f },
    { "echo", 5.5f, 0.550000012f },
    { "reverb", 0.0f, 0.0f },
    { "output", 5.0f, 0.5f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 1.0f, 0.0909090936f },
    { "age", 1.0f, 0.5f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 100.0f, 0.5f },
    { "mix", 50.0f, 0.5f },
    { "duck", 70.0f, 0.699999988f },
    { "duckrel", 120.000008f, 0.313434482f },
    { "lowcut", 150.0f, 0.515053988f },
    { "highcut", 20000.0f, 1.0f },
};

// Values such as 249.999985 for duckrel are what a float gives after passing through the
// normalised scale, so they are kept as they are and compared with a tolerance.
const FrozenValue dottedEighth[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 5.0f, 0.5f },
    { "note", 3.0f, 0.300000012f },
    { "sync", 1.0f, 1.0f },
    { "feedback", 4.5f, 0.449999988f },
    { "echo", 5.0f, 0.5f },
    { "reverb", 0.0f, 0.0f },
    { "output", 5.0f, 0.5f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 2.0f, 0.181818187f },
    { "age", 1.0f, 0.5f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 50.0f, 0.25f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 150.0f, 0.515053988f },
    { "highcut", 8000.00049f, 0.694134653f },
};

// The filter rows fit logarithmic scales. For lowcut from 20 to 1000, 600 gives ln(30) / ln(50) =
// 0.869; for highcut from 1000 to 20000, 3000 gives ln(3) / ln(20) = 0.367.
const FrozenValue telephoneEcho[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 5.0f, 0.5f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 3.5f, 0.349999994f },
    { "echo", 5.5f, 0.550000012f },
    { "reverb", 0.0f, 0.0f },
    { "output", 5.0f, 0.5f },
    { "bass", 1.5f, 0.150000006f },
    { "treble", 6.5f, 0.649999976f },
    { "mode", 1.0f, 0.0909090936f },
    { "age", 1.0f, 0.5f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 100.0f, 0.5f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 599.999939f, 0.869421601f },
    { "highcut", 3000.0f, 0.366725802f },
};

// Holds the upper ends of age (2) and wowdepth (200), both 1.0 normalised. Mode has twelve steps
// from 0 to 11, so 10 is 10 / 11 = 0.909.
const FrozenValue meltingTape[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 2.0f, 0.200000003f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 5.5f, 0.550000012f },
    { "echo", 5.0f, 0.5f },
    { "reverb", 3.0f, 0.300000012f },
    { "output", 5.0f, 0.5f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 10.0f, 0.909090936f },
    { "age", 2.0f, 1.0f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 200.0f, 1.0f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 20.0f, 0.0f },
    { "highcut", 4999.99951f, 0.537243545f },
};

// The two pans sit at opposite ends of a range from -100 to 100, which pins both limits: -100 is 0
// and 100 is 1.
const FrozenValue echoLSpringR[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 5.0f, 0.5f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 4.0f, 0.400000006f },
    { "echo", 4.5f, 0.449999988f },
    { "reverb", 3.5f, 0.349999994f },
    { "output", 4.5f, 0.449999988f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 7.0f, 0.636363626f },
    { "age", 1.0f, 0.5f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", -100.0f, 0.0f },
    { "revpan", 100.0f, 1.0f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 100.0f, 0.5f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 20.0f, 0.0f },
    { "highcut", 20000.0f, 1.0f },
};

// The settings that are live right after the load, with slot number 1. Compare with slotAStored:
// wetonly differs because slots carry it.
const FrozenValue slotBLive[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 2.70000005f, 0.270000011f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 3.0f, 0.300000012f },
    { "echo", 5.0f, 0.5f },
    { "reverb", 4.4000001f, 0.439999998f },
    { "output", 5.0f, 0.5f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 8.0f, 0.727272749f },
    { "age", 1.0f, 0.5f },
    { "splice", 1.0f, 1.0f },
    { "wetonly", 1.0f, 1.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 100.0f, 0.5f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 730.0f, 0.861788392f },
    { "lowcut", 20.0f, 0.0f },
    { "highcut", 5200.0f, 0.550335765f },
};

// Checked after switching to slot 0. Splice is 1 here as in slotBLive because a switch does not
// touch it. An echopan of -45 is 55 / 200 = 0.275.
const FrozenValue slotAStored[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 3.0f, 0.300000012f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 6.80000019f, 0.680000007f },
    { "echo", 5.5f, 0.550000012f },
    { "reverb", 0.0f, 0.0f },
    { "output", 5.0f, 0.5f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 3.0f, 0.272727281f },
    { "age", 1.0f, 0.5f },
    { "splice", 1.0f, 1.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", -45.0f, 0.275000006f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 120.000008f, 0.600000024f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 200.000015f, 0.588591933f },
    { "highcut", 2500.0f, 0.305865347f },
};

// Mix is 35 and not the default 50, so a preset load that ignored the lock would be visible.
const FrozenValue mixLockOn[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 4.0f, 0.400000006f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 3.5f, 0.349999994f },
    { "echo", 8.0f, 0.800000012f },
    { "reverb", 0.0f, 0.0f },
    { "output", 6.0f, 0.600000024f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 1.0f, 0.0909090936f },
    { "age", 0.0f, 0.0f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 40.0f, 0.200000003f },
    { "mix", 35.0f, 0.349999994f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 150.0f, 0.515053988f },
    { "highcut", 6999.99951f, 0.64956075f },
};

// The one table with bypass on, which shows that a state block restores bypass although slots and
// presets leave it alone.
const FrozenValue oddEditorWidth[] = {
    { "input", 5.0f, 0.5f },
    { "rate", 5.0f, 0.5f },
    { "note", 4.0f, 0.400000006f },
    { "sync", 0.0f, 0.0f },
    { "feedback", 3.0f, 0.300000012f },
    { "echo", 5.0f, 0.5f },
    { "reverb", 0.0f, 0.0f },
    { "output", 5.0f, 0.5f },
    { "bass", 5.0f, 0.5f },
    { "treble", 5.0f, 0.5f },
    { "mode", 0.0f, 0.0f },
    { "age", 1.0f, 0.5f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 1.0f, 1.0f },
    { "echopan", 0.0f, 0.5f },
    { "revpan", 0.0f, 0.5f },
    { "bypass", 1.0f, 1.0f },
    { "wowdepth", 100.0f, 0.5f },
    { "mix", 50.0f, 0.5f },
    { "duck", 0.0f, 0.0f },
    { "duckrel", 249.999985f, 0.5f },
    { "lowcut", 95.0f, 0.398296386f },
    { "highcut", 20000.0f, 1.0f },
};

// Splice, wetonly and bypass are 0 because a preset load does not set them. The table therefore
// only holds on a processor where those three have not been moved.
const FrozenValue userPreset[] = {
    { "input", 6.5f, 0.649999976f },
    { "rate", 3.19999981f, 0.319999993f },
    { "note", 7.0f, 0.699999988f },
    { "sync", 1.0f, 1.0f },
    { "feedback", 6.10000038f, 0.610000014f },
    { "echo", 7.4000001f, 0.74000001f },
    { "reverb", 2.5f, 0.25f },
    { "output", 4.19999981f, 0.419999987f },
    { "bass", 3.79999995f, 0.379999995f },
    { "treble", 6.9000001f, 0.689999998f },
    { "mode", 9.0f, 0.818181813f },
    { "age", 2.0f, 1.0f },
    { "splice", 0.0f, 0.0f },
    { "wetonly", 0.0f, 0.0f },
    { "echoin", 0.0f, 0.0f },
    { "echopan", -35.0f, 0.324999988f },
    { "revpan", 60.0f, 0.800000012f },
    { "bypass", 0.0f, 0.0f },
    { "wowdepth", 140.0f, 0.699999988f },
    { "mix", 65.0f, 0.649999976f },
    { "duck", 30.0000019f, 0.300000012f },
    { "duckrel", 480.000031f, 0.702840328f },
    { "lowcut", 120.0f, 0.458013535f },
    { "highcut", 6500.0f, 0.624822915f },
};

class FrozenInputsTest : public ProcessorFixture
{
protected:
    // The macro names the folder with the saved inputs; juce::File expects an absolute path.
    static juce::File frozen (const char* name) { return juce::File (TAVILON_FROZEN_INPUTS).getChildFile (name); }

    // Returns void because the fatal assertion needs it. A failed read leaves only this function,
    // so the calling test goes on and fails again on its values.
    void restore (const char* name)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (frozen (name).loadFileAsData (block)) << name;
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Every parameter of the processor is in the table and holds its value.
    template <size_t N>
    void expectValues (const FrozenValue (&table)[N])
    {
        // The table size is deduced from the array. Equal counts, together with every distinct ID
        // being found below, mean that no parameter goes unchecked. A new parameter needs a row in
        // each table.
        ASSERT_EQ ((size_t) processor.getParameters().size(), N) << "parameters added or removed";
        for (const auto& row : table)
        {
            auto* p = processor.parameters.getParameter (row.id);
            ASSERT_NE (p, nullptr) << "no parameter " << row.id;
            // Parameters store the normalised value, so it is converted first. The tolerance is
            // relative but never below 1e-5: 0.2 for a highcut of 20000, 1e-5 for a pan of 0.
            EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), row.ownUnits, 1e-5f * std::max (1.0f, std::abs (row.ownUnits))) << row.id;
            // Much tighter than the check in own units, and below the roughly 1e-5 within which
            // two slot snapshots count as equal.
            EXPECT_NEAR (p->getValue(), row.normalised, 2e-6f) << row.id;
        }
    }
};

TEST_F (FrozenInputsTest, FactoryPresetStatesRestoreEveryValueAndTheUnmodifiedPreset)
{
    const struct
    {
        const char* file;
        const char* preset;
        // A reference to an array of exactly 24 rows, so that expectValues can still deduce the
        // size. It has to change along with the number of parameters.
        const FrozenValue (&values)[24];
    } states[] = {
        { "factory-ducked-drum-echo.state", "Ducked Drum Echo", duckedDrumEcho },
        { "factory-dotted-eighth.state", "Dotted Eighth", dottedEighth },
        { "factory-telephone-echo.state", "Telephone Echo", telephoneEcho },
        { "factory-melting-tape.state", "Melting Tape", meltingTape },
        { "factory-echo-l-spring-r.state", "Echo L / Spring R", echoLSpringR },
    };

    // All blocks go into the same processor one after another, so each load must also replace
    // whatever the previous one left behind.
    for (const auto& state : states)
    {
        SCOPED_TRACE (state.file);
        restore (state.file);
        expectValues (state.values);
        EXPECT_EQ (processor.getCurrentPresetName(), state.preset);
        // Compares the restored values with today's factory row of that name. Editing one of these
        // five presets in the table would therefore fail here, even if the state still loads
        // correctly.
        EXPECT_FALSE (processor.isPresetModified());
        EXPECT_EQ (processor.currentSlot.load(), 0);
        EXPECT_FALSE (processor.isMixLocked());
    }
}

TEST_F (FrozenInputsTest, SlotBLiveStateRestoresBothSlotsAndAHistoryThatCanUndo)
{
    turn ("feedback", 9.5f); // a history before the load, which the load clears
    restore ("slot-b-live-with-history.state");

    EXPECT_EQ (processor.currentSlot.load(), 1);
    expectValues (slotBLive);
    EXPECT_EQ (processor.getCurrentPresetName(), "Default");
    // The feedback turn above would be undoable if the load kept the old history, and undo would
    // then lead back into settings from before the load.
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());

    processor.selectSlot (0);
    runMessageLoop (5);
    EXPECT_EQ (processor.currentSlot.load(), 0);
    expectValues (slotAStored);
    // Name and modified state belong to the slot: the stored one brings "Dub Spiral" with changed
    // values, while the live one was "Default".
    EXPECT_EQ (processor.getCurrentPresetName(), "Dub Spiral");
    EXPECT_TRUE (processor.isPresetModified());

    // The history was empty after the load, so the switch has to record the state before it as
    // well as the one after it.
    ASSERT_TRUE (processor.canUndo());
    processor.undo();
    runMessageLoop (5);
    EXPECT_EQ (processor.currentSlot.load(), 1);
    expectValues (slotBLive);
    EXPECT_TRUE (processor.canRedo());
}

TEST_F (FrozenInputsTest, MixLockStateRestoresTheLockThatKeepsTheMix)
{
    restore ("mix-lock-on.state");
    EXPECT_TRUE (processor.isMixLocked());
    expectValues (mixLockOn);
    EXPECT_EQ (processor.getCurrentPresetName(), "Echo Return");

    // Loading "Default" would otherwise set mix to 50, so 35 shows that the restored lock is in
    // effect and not merely reported.
    processor.loadFactoryPreset (0);
    EXPECT_FLOAT_EQ (value ("mix"), 35.0f) << "the lock keeps the mix through a preset load";
}

TEST_F (FrozenInputsTest, OddEditorWidthStateRestoresTheWidthTheEditorOpensAt)
{
    restore ("odd-editor-width.state");
    expectValues (oddEditorWidth);
    // The width travels as a property of the state tree, not as a parameter, which is why no table
    // covers it.
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("uiw"), 1337);

    // createEditor hands ownership to the caller. As a local, the editor is destroyed at the end
    // of the test body, before the fixture's processor that it refers to.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_EQ (editor->getWidth(), 1337);
    // Checked along with the width, so that a change to the editor's proportions shows up too.
    EXPECT_EQ (editor->getHeight(), 445);
}

TEST_F (FrozenInputsTest, UserPresetFileLoadsEveryValue)
{
    ASSERT_TRUE (processor.loadPresetFile (frozen ("Frozen User.ovpreset")));
    runMessageLoop (5);
    expectValues (userPreset);
    // The name comes from the file name without its extension, so renaming the saved file would
    // break this check.
    EXPECT_EQ (processor.getCurrentPresetName(), "Frozen User");
    // The file's own values serve as the reference here, so loading them must not count as a
    // modification.
    EXPECT_FALSE (processor.isPresetModified());
}
} // namespace

/*
 * Tests how presets are stepped through, listed in the menu, saved, loaded and shown in the preset
 * box. Factory presets and user files form one ring: factory rows 0 to 40, then the sorted user
 * files, then Default again. Menu ids carry the choice: row + 1 for a factory preset, 1000 + index
 * for a user file and 9001 to 9003 for the commands. User presets are real files in the presets
 * folder, which the fixture deletes after each test.
 */
#include "EditorTestSupport.h"
#include "FactoryPresets.h"

namespace
{
using PresetBrowser = EditorFixture;

// Index of the last row, not the number of rows; with Default at row 0 the table has 41.
constexpr int lastFactory = 40; // "Echo L / Spring R"

juce::String presetOf (TapeEchoProcessor& p) { return p.getCurrentPresetName(); }

TEST_F (PresetBrowser, StepsWrapThroughTheFactoryListWithoutUserPresets)
{
    // Ties lastFactory to the table, so a preset added at the end fails here first and not in some
    // wrapped step later.
    ASSERT_STREQ (factoryPresets[lastFactory].name, "Echo L / Spring R");

    // One step left of row 0 wraps to row 40, and the step right after it wraps back to row 0.
    editor->stepPreset (-1);
    EXPECT_EQ (presetOf (processor), "Echo L / Spring R") << "left from Default";
    editor->stepPreset (+1);
    EXPECT_EQ (presetOf (processor), "Default") << "right from the last entry";
    editor->stepPreset (+1);
    EXPECT_EQ (presetOf (processor), factoryPresets[1].name);
    editor->stepPreset (-1);
    EXPECT_EQ (presetOf (processor), "Default");
}

// The names are chosen for their case: "alpha" comes before "Beta", although a plain character
// comparison would put the capital B first.
TEST_F (PresetBrowser, StepsContinueIntoTheUserPresetsAndWrapToDefault)
{
    const auto a = writeUserPreset ("alpha");
    const auto b = writeUserPreset ("Beta");

    processor.loadFactoryPreset (lastFactory);
    editor->stepPreset (+1);
    EXPECT_EQ (processor.getCurrentPresetFile(), a);
    editor->stepPreset (+1);
    EXPECT_EQ (processor.getCurrentPresetFile(), b);
    editor->stepPreset (+1);
    EXPECT_EQ (presetOf (processor), "Default");
    editor->stepPreset (-1);
    EXPECT_EQ (processor.getCurrentPresetFile(), b) << "left from Default reaches the last user preset";
    // Two steps left from b pass a and arrive at the last factory preset, so the border is crossed
    // in this direction as well.
    editor->stepPreset (-1);
    editor->stepPreset (-1);
    EXPECT_EQ (presetOf (processor), "Echo L / Spring R");
}

// Such a file has no place in the ring, so there is no neighbour to step to. Right then starts at
// the beginning and left at the end, which is the user preset here because one exists.
TEST_F (PresetBrowser, AfterAFileFromElsewhereRightGivesDefaultAndLeftTheLastEntry)
{
    const auto user = writeUserPreset ("mine");
    // A file of a unique name outside the presets folder, deleted when the test ends.
    const juce::TemporaryFile temporary (".ovpreset");
    const auto& elsewhere = temporary.getFile();
    // The copy has valid preset content, so it is the location alone that keeps it out of the
    // list.
    ASSERT_TRUE (user.copyFileTo (elsewhere));

    ASSERT_TRUE (processor.loadPresetFile (elsewhere));
    editor->stepPreset (+1);
    EXPECT_EQ (presetOf (processor), "Default");

    ASSERT_TRUE (processor.loadPresetFile (elsewhere));
    editor->stepPreset (-1);
    EXPECT_EQ (processor.getCurrentPresetFile(), user);

    // A preset name that is neither a factory name nor a file counts the same way.
    processor.parameters.state.setProperty ("preset", "Unknown", nullptr);
    // The name was written straight into the state and matches no entry, so the step again starts
    // from the beginning.
    editor->stepPreset (+1);
    EXPECT_EQ (presetOf (processor), "Default");
}

TEST_F (PresetBrowser, UserPresetAddedWhileOpenIsReachedByTheNextStepAndMenu)
{
    processor.loadFactoryPreset (lastFactory);
    const auto added = writeUserPreset ("added later");

    // The file was written while the editor was already open, so nothing read at construction can
    // know it. The menu gets a fresh list here, and stepPreset has to find the file by itself.
    const auto menu = editor->buildPresetMenu (findUserPresets());
    // The second argument makes the iterator enter submenus; the user presets sit one level down.
    juce::PopupMenu::MenuItemIterator items (menu, true);
    bool listed = false;
    while (items.next())
        listed = listed || (items.getItem().text == "added later" && items.getItem().itemID == 1000);
    EXPECT_TRUE (listed);

    editor->stepPreset (+1);
    EXPECT_EQ (processor.getCurrentPresetFile(), added);
}

// The menu's top level as (text, id, ticked, has submenu) rows.
struct Row
{
    juce::String text;
    int id;
    bool ticked, submenu, separator;
};

// Leaves out the recursion flag, so submenus appear as single rows. The values are copied because
// getItem refers to the iterator's current item, which changes with the next step.
std::vector<Row> topLevel (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.text, item.itemID, item.isTicked, item.subMenu != nullptr, item.isSeparator });
    }
    return rows;
}

// Gives a pointer into the menu, which still owns the submenu, so the menu has to outlive it. The
// result is null when no top-level item has the name or when that item has no submenu.
const juce::PopupMenu* submenuNamed (const juce::PopupMenu& menu, const juce::String& name)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

TEST_F (PresetBrowser, MenuLayoutIdsAndTicks)
{
    processor.loadFactoryPreset (5);
    const auto menu = editor->buildPresetMenu ({});
    const auto rows = topLevel (menu);

    const juce::StringArray expected { "Default", "", "Vocals", "Guitar", "Synth", "Bass", "Drums", "Tempo Sync", "Dub",
                                       "Ambient", "Lo-Fi", "Bus", "FX", "", "User", "", "Save Preset...", "Load Preset...",
                                       "Show Presets Folder" };
    // Stops the test when the lengths differ, because the loop and the fixed row numbers below
    // index both lists.
    ASSERT_EQ ((int) rows.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (rows[(size_t) i].text, expected[i]);
        EXPECT_EQ (rows[(size_t) i].separator, expected[i].isEmpty());
    }
    EXPECT_EQ (rows[0].id, 1);
    EXPECT_EQ (rows[16].id, 9001);
    EXPECT_EQ (rows[17].id, 9002);
    EXPECT_EQ (rows[18].id, 9003);

    // Every factory row once, as id row + 1 in its category's submenu, the current one ticked
    // with its submenu.
    std::vector<int> seen;
    // Rows 2 to 12 are the eleven categories from Vocals to FX.
    for (size_t i = 2; i <= 12; ++i)
    {
        EXPECT_TRUE (rows[i].submenu);
        const auto* sub = submenuNamed (menu, rows[i].text);
        ASSERT_NE (sub, nullptr);
        bool anyTicked = false;
        juce::PopupMenu::MenuItemIterator it (*sub);
        while (it.next())
        {
            const auto& item = it.getItem();
            const int row = item.itemID - 1;
            // Row 0 is Default, which has its own place at the top level and must not turn up in a
            // category.
            ASSERT_GE (row, 1);
            // These bounds are assertions that end the test, because the row is used as an index
            // into the table right after them.
            ASSERT_LE (row, lastFactory);
            EXPECT_EQ (item.text, factoryPresets[(size_t) row].name);
            EXPECT_EQ (rows[i].text, factoryPresets[(size_t) row].category);
            EXPECT_EQ (item.isTicked, row == 5);
            anyTicked = anyTicked || item.isTicked;
            seen.push_back (row);
        }
        // A category is ticked exactly when one of its items is, so the user can find the current
        // preset from the top level.
        EXPECT_EQ (rows[i].ticked, anyTicked);
    }
    EXPECT_EQ ((int) seen.size(), 40);
    // The rows were collected category by category in menu order. That they come out ascending
    // means the table keeps its categories together and in that same order.
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_FALSE (rows[0].ticked);

    // No user presets: one disabled placeholder.
    const auto* user = submenuNamed (menu, "User");
    ASSERT_NE (user, nullptr);
    juce::PopupMenu::MenuItemIterator it (*user);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "(no saved presets yet)");
    // The id -1 matches no action, so the placeholder does nothing even if its id reaches the
    // result handler.
    EXPECT_EQ (it.getItem().itemID, -1);
    EXPECT_FALSE (it.getItem().isEnabled);
    EXPECT_FALSE (it.next());
}

TEST_F (PresetBrowser, MenuTicksTheCurrentUserPresetAndNoFactoryItem)
{
    writeUserPreset ("a");
    const auto b = writeUserPreset ("b");
    ASSERT_TRUE (processor.loadPresetFile (b));

    const auto files = findUserPresets();
    const auto menu = editor->buildPresetMenu (files);
    const auto rows = topLevel (menu);
    // "User" is the one top-level row with a tick: Default and the categories must lose theirs
    // when a file is current.
    for (const auto& row : rows)
        EXPECT_EQ (row.ticked, row.text == "User") << row.text;

    juce::PopupMenu::MenuItemIterator all (menu, true);
    // The "User" row is ticked itself, so items with a submenu are passed over. What remains is
    // the file: b is second in the list, index 1, hence id 1001.
    while (all.next())
        if (all.getItem().isTicked && all.getItem().subMenu == nullptr)
        {
            EXPECT_EQ (all.getItem().itemID, 1001);
            EXPECT_EQ (all.getItem().text, "b");
        }

    processor.loadFactoryPreset (0);
    EXPECT_TRUE (topLevel (editor->buildPresetMenu (files))[0].ticked);
}

TEST_F (PresetBrowser, MenuResultsByIdRange)
{
    const auto a = writeUserPreset ("a", "<param id=\"feedback\" value=\"7\"/>");
    const auto files = findUserPresets();

    processor.loadFactoryPreset (3);
    // JUCE gives 0 when a menu is closed without a choice.
    editor->handlePresetMenuResult (0, files);
    editor->handlePresetMenuResult (-1, files);
    EXPECT_EQ (presetOf (processor), factoryPresets[3].name) << "dismissed, or the placeholder: nothing";

    editor->handlePresetMenuResult (1, files);
    EXPECT_EQ (presetOf (processor), "Default");
    // The highest factory id: 41 stands for row 40.
    editor->handlePresetMenuResult (41, files);
    EXPECT_EQ (presetOf (processor), "Echo L / Spring R");

    editor->handlePresetMenuResult (1000, files);
    EXPECT_EQ (processor.getCurrentPresetFile(), a);
    EXPECT_FLOAT_EQ (value ("feedback"), 7.0f);

    // Ids past the menu's list, or past the factory table, change nothing.
    editor->handlePresetMenuResult (1001, files);
    editor->handlePresetMenuResult (42, files);
    editor->handlePresetMenuResult (9004, files);
    EXPECT_EQ (processor.getCurrentPresetFile(), a);

    // The list as it was when the menu opened, even if the folder changed since.
    a.deleteFile();
    const auto b = writeUserPreset ("b");
    // The handler takes the index from the list it is given, so id 1000 means b here, although the
    // same id meant a before.
    editor->handlePresetMenuResult (1000, { b });
    EXPECT_EQ (processor.getCurrentPresetFile(), b);

    // Show Presets Folder creates the folder and opens it.
    getPresetsFolder().deleteRecursively();
    juce::File revealed;
    // Replaces the step that shows the folder, so the test opens no window and can see which
    // folder was asked for. `revealed` is captured by reference, and the call follows within its
    // lifetime.
    editor->revealFolder = [&revealed] (const juce::File& folder) { revealed = folder; };
    editor->handlePresetMenuResult (9003, {});
    EXPECT_TRUE (getPresetsFolder().isDirectory());
    EXPECT_EQ (revealed, getPresetsFolder());
}

// The suggestion depends on the current preset: a neutral name for Default, the preset's name for
// another factory preset, and the file itself for a user preset, so that saving again offers the
// same file.
TEST_F (PresetBrowser, SaveSuggestsANameAndAlwaysWritesTheOwnExtension)
{
    EXPECT_EQ (editor->suggestedPresetFile(), getPresetsFolder().getChildFile ("My Preset.ovpreset")) << "Default current";

    processor.loadFactoryPreset (7);
    EXPECT_EQ (editor->suggestedPresetFile(), getPresetsFolder().getChildFile (juce::String (factoryPresets[7].name) + ".ovpreset"));

    const auto user = writeUserPreset ("Night Drive");
    ASSERT_TRUE (processor.loadPresetFile (user));
    EXPECT_EQ (editor->suggestedPresetFile(), user);

    // The typed extension is replaced, not added to: "typed.txt" becomes "typed.ovpreset". The
    // saved file also becomes the current preset.
    editor->saveChosenPresetFile (getPresetsFolder().getChildFile ("typed.txt"));
    EXPECT_TRUE (getPresetsFolder().getChildFile ("typed.ovpreset").existsAsFile());
    EXPECT_FALSE (getPresetsFolder().getChildFile ("typed.txt").exists());
    EXPECT_EQ (presetOf (processor), "typed");

    // A name without an extension gets the preset extension added.
    editor->saveChosenPresetFile (getPresetsFolder().getChildFile ("plain"));
    EXPECT_TRUE (getPresetsFolder().getChildFile ("plain.ovpreset").existsAsFile());

    // A cancelled dialog gives an empty file: nothing happens.
    editor->saveChosenPresetFile ({});
    editor->loadChosenPresetFile ({});
    editor->loadChosenPresetFile (getPresetsFolder()); // a folder is not a preset
    // None of the three calls above changed the current preset, which is still the one saved last.
    EXPECT_EQ (presetOf (processor), "plain");

    editor->loadChosenPresetFile (user);
    EXPECT_EQ (processor.getCurrentPresetFile(), user);
}

TEST_F (PresetBrowser, BoxFollowsEveryChangeOfTheCurrentPresetWithinOneTick)
{
    // Runs one tick and then compares the name and the modified mark, so a change that needs
    // longer than one timer period to show fails.
    const auto shows = [this] (const juce::String& name, bool modified)
    {
        tick();
        EXPECT_EQ (editor->presetBox.presetName, name);
        EXPECT_EQ (editor->presetBox.modified, modified);
    };

    shows ("Default", false);

    editor->stepPreset (+1); // box
    shows (factoryPresets[1].name, false);

    // Id 11 is factory row 10; the user list can be empty because a factory id does not use it.
    editor->handlePresetMenuResult (11, {}); // menu
    shows (factoryPresets[10].name, false);

    turn ("feedback", 9.5f);
    shows (factoryPresets[10].name, true);
    // Takes back the knob turn, so the values equal the preset's again and the modified mark goes
    // out while the name stays.
    processor.undo();
    shows (factoryPresets[10].name, false);
    processor.undo(); // back before the menu's load
    shows (factoryPresets[1].name, false);

    const auto file = writeUserPreset ("From Dialog");
    editor->loadChosenPresetFile (file); // dialog
    shows ("From Dialog", false);

    processor.selectSlot (1); // slot switch: B holds the defaults without a preset name
    shows ("", false);
    // Back in slot 0 the name returns, so the preset name belongs to the slot and not to the
    // editor.
    processor.selectSlot (0);
    shows ("From Dialog", false);

    juce::MemoryBlock state;
    TapeEchoProcessor other;
    other.loadFactoryPreset (20);
    other.getStateInformation (state);
    // The state comes from a second processor, so the name the box shows must have travelled
    // inside the state data.
    processor.setStateInformation (state.getData(), (int) state.getSize()); // restored state
    shows (factoryPresets[20].name, false);
}

TEST_F (PresetBrowser, BoxArrowsAndNameClick)
{
    // Sets scale 1, so the 5-pixel distances from the box's edges below are plain panel units.
    editor->setSize (1200, 400);
    const auto box = editor->presetBox.getLocalBounds();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();

    // Calls mouseUp directly with a position relative to the box, so no real pointer is moved.
    const auto releaseAt = [&] (juce::Point<float> at)
    {
        const juce::MouseEvent e (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor->presetBox, &editor->presetBox,
                                  juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        editor->presetBox.mouseUp (e);
    };

    releaseAt ({ 5.0f, 10.0f });
    EXPECT_EQ (presetOf (processor), "Echo L / Spring R");
    // 5 pixels inside the right edge is the next arrow, which leads from the last factory preset
    // back to Default; the release at the left edge before it was the previous arrow.
    releaseAt ({ (float) box.getWidth() - 5.0f, 10.0f });
    EXPECT_EQ (presetOf (processor), "Default");
    // 5 pixels past the right edge: a press that ends outside the box is dropped, otherwise the
    // preset would now be factory row 1.
    releaseAt ({ (float) box.getWidth() + 5.0f, 10.0f });
    EXPECT_EQ (presetOf (processor), "Default") << "released outside the box";
}
} // namespace

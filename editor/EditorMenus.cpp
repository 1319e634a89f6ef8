// The editor's pop-up menus (mode, window size, presets) and the preset browser's file dialogs.
#include "TapeEchoEditor.h"

#include "FactoryPresets.h"
#include "ModeTable.h"
#include "Style.h"
#include "UserPresets.h"

#include <cmath>

namespace
{
constexpr int factoryCount = (int) factoryPresets.size();
// User presets take ids from 1000 up, and factory presets use their row plus 1. The ranges stay
// apart as long as there are fewer than 1000 factory presets and no more than 8001 user files, the
// next id being saveItem.
constexpr int userItemBase = 1000;
// Negative, so handlePresetMenuResult would drop it along with a dismissed menu.
constexpr int noUserPresetsItem = -1;
constexpr int saveItem = 9001, loadItem = 9002, showFolderItem = 9003;
constexpr int windowSizes[] = { 50, 75, 100, 125, 150, 200 };
} // namespace

juce::PopupMenu TapeEchoEditor::buildModeMenu() const
{
    const int current = currentMode();
    juce::PopupMenu menu;
    // Ids start at 1 because a menu closed without a choice reports 0; showModeMenu takes the 1
    // off again.
    for (int number = 1; number <= ModeTable::numModes; ++number)
        menu.addItem (number, juce::String (number) + "    " + modeDisplayNames[(size_t) (number - 1)], true, number == current + 1);
    return menu;
}

void TapeEchoEditor::showModeMenu()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea (localAreaToGlobal (modeDisplayArea()))
                             .withStandardItemHeight (menuLook->rowHeight (22.0f));

    auto menu = buildModeMenu();
    menu.setLookAndFeel (menuLook.get());
    // The menu outlives this call. The SafePointer turns null if the editor is deleted meanwhile,
    // and the captured look keeps the menu's drawing code alive until the callback is gone.
    menu.showMenuAsync (options, [editor = SafePointer<TapeEchoEditor> (this), look = menuLook] (int result)
    {
        if (editor != nullptr && result > 0)
            editor->setParameterPlain ("mode", result - 1);
    });
}

juce::PopupMenu TapeEchoEditor::buildWindowSizeMenu() const
{
    const int current = juce::roundToInt ((float) getWidth() * 100.0f / teui::referenceWidth);
    juce::PopupMenu menu;
    int id = 1;
    // Ids follow the order of windowSizes, so id 1 is its first entry. The tick allows 1 % either
    // way: a width of 910 gives 76 and still ticks 75 %.
    for (const int percent : windowSizes)
        menu.addItem (id++, juce::String (percent) + " %", true, std::abs (current - percent) <= 1);
    return menu;
}

void TapeEchoEditor::showWindowSizeMenu()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (windowSize)
                             .withTargetScreenArea (windowSize.getScreenBounds())
                             .withStandardItemHeight (menuLook->rowHeight (22.0f));

    auto menu = buildWindowSizeMenu();
    menu.setLookAndFeel (menuLook.get());
    menu.showMenuAsync (options, [editor = SafePointer<TapeEchoEditor> (this), look = menuLook] (int result)
    {
        if (editor != nullptr && result >= 1 && result <= (int) std::size (windowSizes))
        {
            const int percent = windowSizes[result - 1];
            // Multiplies before dividing because these are whole numbers: 75 * 1200 / 100 is 900,
            // while 75 / 100 would already be 0.
            editor->setSize (percent * (int) teui::referenceWidth / 100, percent * (int) teui::referenceHeight / 100);
        }
    });
}

//==============================================================================
void TapeEchoEditor::stepPreset (int delta)
{
    const auto userFiles = findUserPresets();
    const int total = factoryCount + userFiles.size();
    const int index = echoProcessor.getFactoryPresetIndex();

    int position;
    if (index >= 0)
    {
        // Adding total keeps the left side of % from going negative on a step back: with 12
        // presets, 0 + 12 - 1 gives 11, the last one. This holds for steps of up to total places.
        position = (index + total + delta) % total;
    }
    else
    {
        const auto current = echoProcessor.getCurrentPresetFile().getFullPathName();
        // Stays -1 if the current preset has no file in the list; a step forward then starts at
        // the first factory preset and a step back at the last entry.
        int found = -1;
        for (int d = 0; d < userFiles.size(); ++d)
            if (current.isNotEmpty() && userFiles[d].getFullPathName().equalsIgnoreCase (current))
            {
                found = d;
                break;
            }

        if (found >= 0)
            position = (factoryCount + found + total + delta) % total;
        else
            position = delta <= 0 ? total - 1 : 0;
    }

    if (position < factoryCount)
        echoProcessor.loadFactoryPreset (position);
    else
        echoProcessor.loadPresetFile (userFiles[position - factoryCount]);
}

juce::PopupMenu TapeEchoEditor::buildPresetMenu (const juce::Array<juce::File>& userFiles) const
{
    const int index = echoProcessor.getFactoryPresetIndex();

    juce::PopupMenu menu;
    // Row 0 stands alone at the top, outside the category submenus, which is why the loop below
    // starts at 1.
    menu.addItem (1, factoryPresets[0].name, true, index == 0);
    menu.addSeparator();

    juce::String category;
    juce::PopupMenu submenu;
    bool submenuTicked = false;
    // Adds the rows gathered so far as one submenu, ticked if it holds the current preset, and
    // starts an empty one. The first call finds no category yet and adds nothing.
    auto closeSubmenu = [&]
    {
        if (category.isNotEmpty())
            menu.addSubMenu (category, submenu, true, nullptr, submenuTicked);
        submenu = {};
        submenuTicked = false;
    };

    for (int row = 1; row < factoryCount; ++row)
    {
        const juce::String rowCategory (factoryPresets[(size_t) row].category);
        // A new submenu starts wherever the category changes, so rows of one category must be
        // neighbours in the table or the menu would list it twice.
        if (rowCategory != category)
        {
            closeSubmenu();
            category = rowCategory;
        }
        submenu.addItem (row + 1, factoryPresets[(size_t) row].name, true, row == index);
        submenuTicked = submenuTicked || row == index;
    }
    // No further row follows to close the last category, so it is added here.
    closeSubmenu();
    menu.addSeparator();

    const auto currentFile = echoProcessor.getCurrentPresetFile().getFullPathName();
    juce::PopupMenu user;
    bool userTicked = false;
    for (int i = 0; i < userFiles.size(); ++i)
    {
        // Files are compared only when no factory preset is current, so a factory row and a user
        // file are never ticked together.
        const bool ticked = index == -1 && currentFile.isNotEmpty()
                            && userFiles[i].getFullPathName().equalsIgnoreCase (currentFile);
        user.addItem (userItemBase + i, userFiles[i].getFileNameWithoutExtension(), true, ticked);
        userTicked = userTicked || ticked;
    }
    if (userFiles.isEmpty())
        user.addItem (noUserPresetsItem, "(no saved presets yet)", false, false);
    menu.addSubMenu ("User", user, true, nullptr, userTicked);
    menu.addSeparator();

    menu.addItem (saveItem, "Save Preset...");
    menu.addItem (loadItem, "Load Preset...");
    menu.addItem (showFolderItem, "Show Presets Folder");
    return menu;
}

void TapeEchoEditor::showPresetMenu()
{
    const auto userFiles = findUserPresets();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (presetBox)
                             .withMinimumWidth (presetBox.getWidth())
                             .withStandardItemHeight (menuLook->rowHeight (24.0f));

    auto menu = buildPresetMenu (userFiles);
    menu.setLookAndFeel (menuLook.get());
    // The callback keeps its own copy of the list the menu was built from. Ids are positions in
    // that list, so files added or removed while the menu is open can't shift the choice.
    menu.showMenuAsync (options, [editor = SafePointer<TapeEchoEditor> (this), userFiles, look = menuLook] (int result)
    {
        if (editor != nullptr)
            editor->handlePresetMenuResult (result, userFiles);
    });
}

void TapeEchoEditor::handlePresetMenuResult (int itemId, const juce::Array<juce::File>& userFiles)
{
    // 0 means the menu was closed without a choice.
    if (itemId <= 0)
        return;

    if (itemId == saveItem)
    {
        openSavePresetDialog();
    }
    else if (itemId == loadItem)
    {
        openLoadPresetDialog();
    }
    else if (itemId == showFolderItem)
    {
        const auto folder = getPresetsFolder();
        // Creating the folder may fail, so its existence is checked before it is shown.
        folder.createDirectory();
        if (folder.isDirectory() && revealFolder)
            revealFolder (folder);
    }
    else if (itemId >= userItemBase && itemId < userItemBase + userFiles.size())
    {
        echoProcessor.loadPresetFile (userFiles[itemId - userItemBase]);
    }
    else
    {
        // What remains are the factory ids; taking 1 off gives the row again.
        echoProcessor.loadFactoryPreset (itemId - 1);
    }
}

juce::File TapeEchoEditor::suggestedPresetFile() const
{
    // Factory preset 0 doesn't lend its name to a new file; any other current preset does.
    const auto name = echoProcessor.getFactoryPresetIndex() == 0 ? juce::String ("My Preset") : echoProcessor.getCurrentPresetName();
    return getPresetsFolder().getChildFile (name + ".ovpreset");
}

void TapeEchoEditor::saveChosenPresetFile (const juce::File& chosen)
{
    // A cancelled dialog gives an empty path. The extension is forced, so "Slap.txt" is saved as
    // "Slap.ovpreset" and the load dialog's filter will list it.
    if (chosen.getFullPathName().isNotEmpty())
        echoProcessor.savePresetFile (chosen.withFileExtension ("ovpreset"));
}

void TapeEchoEditor::loadChosenPresetFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isNotEmpty() && chosen.existsAsFile())
        echoProcessor.loadPresetFile (chosen);
}

void TapeEchoEditor::openSavePresetDialog()
{
    getPresetsFolder().createDirectory();
    // Held as a member because launchAsync returns at once and the chooser must live until its
    // callback has run.
    fileChooser = std::make_unique<juce::FileChooser> ("Save preset", suggestedPresetFile(), "*.ovpreset", true);

    const int chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::warnAboutOverwriting;
    fileChooser->launchAsync (chooserFlags, [editor = SafePointer<TapeEchoEditor> (this)] (const juce::FileChooser& chooser)
    {
        if (editor != nullptr)
            editor->saveChosenPresetFile (chooser.getResult());
    });
}

void TapeEchoEditor::openLoadPresetDialog()
{
    const auto folder = getPresetsFolder();
    folder.createDirectory();
    fileChooser = std::make_unique<juce::FileChooser> ("Load preset", folder, "*.ovpreset", true);

    const int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The editor may be closed while the dialog is open, so the callback checks for it before
    // loading.
    fileChooser->launchAsync (chooserFlags, [editor = SafePointer<TapeEchoEditor> (this)] (const juce::FileChooser& chooser)
    {
        if (editor != nullptr)
            editor->loadChosenPresetFile (chooser.getResult());
    });
}

// Editor tests that need a window system: the editor on the desktop, its pop-up menus and file
// dialogs. They run on an X server of their own (WindowTestMain.cpp).

#include "WindowFixture.h"

namespace
{
// Picks the n-th item of the open menu with the keyboard, as a user could.
void chooseWithKeys (juce::Component& menu, int n)
{
    // n counts from 1, because a freshly opened menu has no row lit and the first down press
    // lights the first item. So n = 3 presses down three times and ends on the third row, which in
    // the mode menu is mode 2.
    for (int i = 0; i < n; ++i)
        menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The menu hands its result over through the message loop, not inside keyPressed, so the loop
    // must run before a caller can see the effect. The menu may be deleted meanwhile: don't touch
    // the reference after this call.
    runMessageLoop (100);
}

// Finds a menu by the component name "menu" among the top-level windows, since JUCE keeps its menu
// window class private. Null means none is visible, so callers wait for a menu first and then
// fetch it.
juce::Component* openMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

// Depth-first search that tests root itself before its children and returns the first match, or
// null. It reaches into JUCE's own dialogs, which give no access to their inner components.
template <typename Type>
Type* findChild (juce::Component& root)
{
    if (auto* t = dynamic_cast<Type*> (&root))
        return t;
    for (auto* child : root.getChildren())
        if (auto* t = findChild<Type> (*child))
            return t;
    return nullptr;
}

// Sees only the dialog JUCE draws itself; a native one is no component on the desktop.
juce::FileChooserDialogBox* openDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

TEST_F (EditorWindow, IdleEditorRepaintsNothing)
{
    // Counted in timer ticks, not seconds: a busy machine delivers fewer of them. The window's
    // first exposures come and go within the first ticks.
    const int opened = editor->ticks;
    ASSERT_TRUE (waitFor ([&] { return editor->ticks >= opened + 10; }, 60000));
    // Reset only after the first ten ticks, so that the paints of the opening window don't count
    // against the idle editor.
    editor->paints = 0;
    const int start = editor->ticks;
    ASSERT_TRUE (waitFor ([&] { return editor->ticks >= start + 60; }, 60000));
    EXPECT_EQ (editor->paints, 0) << "60 timer ticks with nothing changed";

    // A change shows within a tick or two: the count does see repaints.
    auto* mode = processor.parameters.getParameter ("mode");
    mode->setValueNotifyingHost (mode->convertTo0to1 (5.0f));
    EXPECT_TRUE (waitFor ([&] { return editor->paints > 0; }));
}

TEST_F (EditorWindow, ScreenReadersGetTitlesAndValues)
{
    // JUCE creates accessibility handlers only for components inside a window, so this is null
    // unless the editor is on the desktop.
    auto* knob = editor->feedback.getAccessibilityHandler();
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getTitle(), "FEEDBACK");
    ASSERT_NE (knob->getValueInterface(), nullptr);
    EXPECT_EQ (knob->getValueInterface()->getCurrentValueAsString(), editor->feedback.getTextFromValue (editor->feedback.getValue()));

    auto* head = editor->head1.getAccessibilityHandler();
    ASSERT_NE (head, nullptr);
    EXPECT_EQ (head->getTitle(), "HEAD 1");
    EXPECT_TRUE (head->getCurrentState().isCheckable());
    EXPECT_TRUE (head->getCurrentState().isChecked()) << "head 1 plays in the default mode";
    EXPECT_EQ (head->getDescription(), editor->head1.subText) << "its delay time";

    auto* box = editor->presetBox.getAccessibilityHandler();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getTitle(), "Presets");
    EXPECT_EQ (box->getDescription(), "Default");
}

TEST_F (EditorWindow, ModeMenuChoosesTheMode)
{
    editor->showModeMenu();
    ASSERT_TRUE (waitFor ([] { return openMenu() != nullptr; }));
    runMessageLoop (100);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    chooseWithKeys (*menu, 3);
    EXPECT_TRUE (waitFor ([this] { return value ("mode") == 2.0f; }));
}

TEST_F (EditorWindow, WindowSizeMenuResizesAndStoresTheWidth)
{
    editor->showWindowSizeMenu();
    ASSERT_TRUE (waitFor ([] { return openMenu() != nullptr; }));
    runMessageLoop (100);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    // The sixth row must be 200 %: 2400 wide, and 800 high at the editor's 3:1 shape.
    chooseWithKeys (*menu, 6);
    ASSERT_TRUE (waitFor ([this] { return editor->getWidth() == 2400; }));
    EXPECT_EQ (editor->getHeight(), 800);
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("uiw"), 2400);
    EXPECT_EQ (editor->windowSize.text, "200 %");
}

// A menu can outlive the editor that opened it, and its callback must then not reach the deleted
// editor. The cases share one processor, so each must leave it untouched for the next.
TEST_F (EditorWindow, ClosingWhileAMenuIsOpenThenChoosingDoesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (TapeEchoEditor&)> open;
    };
    const Case cases[] = {
        { "mode", [] (TapeEchoEditor& e) { e.showModeMenu(); } },
        { "window size", [] (TapeEchoEditor& e) { e.showWindowSizeMenu(); } },
        { "preset", [] (TapeEchoEditor& e) { e.showPresetMenu(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (editor == nullptr)
            openEditor();

        c.open (*editor);
        ASSERT_TRUE (waitFor ([] { return openMenu() != nullptr; }));
        runMessageLoop (100);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        // Turns null if the menu goes away with the editor. Both outcomes are accepted: a menu
        // that stays gets a choice made in it, one that is gone needs none.
        juce::Component::SafePointer<juce::Component> menuAlive (menu);

        editor.reset();
        runMessageLoop (50);
        if (menuAlive != nullptr)
            chooseWithKeys (*menuAlive, 2);
        runMessageLoop (100);

        // Row 2 of the mode menu would have given mode 1, and a size choice would have stored
        // "uiw".
        EXPECT_EQ (value ("mode"), 0.0f);
        EXPECT_EQ (processor.getCurrentPresetName(), "Default");
        EXPECT_FALSE (processor.parameters.state.hasProperty ("uiw"));
        // A menu left over here would be found by openMenu() in the next case.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop (50);
    }
}

TEST_F (EditorWindow, SaveDialogSuggestsANameAndSavesWithTheOwnExtension)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own dialog cannot be driven from here";

    editor->openSavePresetDialog();
    ASSERT_TRUE (waitFor ([] { return openDialog() != nullptr; }));
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), getPresetsFolder());
    auto* filename = findChild<juce::TextEditor> (*browser);
    ASSERT_NE (filename, nullptr);
    EXPECT_EQ (filename->getText(), "My Preset.ovpreset");

    // The typed extension is to be replaced, not extended: "Typed Name.txt" must end up as "Typed
    // Name.ovpreset".
    browser->setFileName ("Typed Name.txt");
    // The buttons sit two levels down, inside a child of the dialog, and are told apart by their
    // text.
    juce::TextButton* save = nullptr;
    for (auto* child : dialog->getChildren())
        for (auto* inner : child->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (inner); b != nullptr && b->getButtonText() == "Save")
                save = b;
    ASSERT_NE (save, nullptr);
    // triggerClick() only posts the click, so the file can't exist until the message loop has run.
    save->triggerClick();
    EXPECT_TRUE (waitFor ([] { return getPresetsFolder().getChildFile ("Typed Name.ovpreset").existsAsFile(); }));
    EXPECT_EQ (processor.getCurrentPresetName(), "Typed Name");
}

TEST_F (EditorWindow, ClosingWhileAFileDialogIsOpenDoesNothing)
{
    for (const bool saving : { true, false })
    {
        SCOPED_TRACE (saving ? "save" : "load");
        if (editor == nullptr)
            openEditor();

        if (saving)
            editor->openSavePresetDialog();
        else
            editor->openLoadPresetDialog();
        ASSERT_TRUE (waitFor ([] { return openDialog() != nullptr; }));
        // The editor holds the chooser while the dialog is open, so that destroying the editor
        // below also takes the dialog down.
        EXPECT_NE (editor->getFileChooser(), nullptr);

        editor.reset();
        EXPECT_TRUE (waitFor ([] { return openDialog() == nullptr; })) << "the dialog closes with its editor";
        EXPECT_EQ (processor.getCurrentPresetName(), "Default");
        // In the save round this shows that closing did not write the suggested preset.
        EXPECT_TRUE (findUserPresets().isEmpty());
    }
}
} // namespace

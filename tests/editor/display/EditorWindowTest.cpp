// Editor tests that need a window system: the editor on the desktop, its pop-up menus and file
// dialogs. Run under a virtual X server (xvfb-run).

#include "MessageLoop.h"
#include "TapeEchoEditor.h"
#include "UserPresets.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Counts every paint of the window: children are not opaque, so any repaint in the editor
// paints the editor too.
class CountingEditor : public TapeEchoEditor
{
public:
    using TapeEchoEditor::TapeEchoEditor;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        TapeEchoEditor::paint (g);
    }

    int paints = 0;
};

class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";

        editor = std::make_unique<CountingEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setTopLeftPosition (20, 20);
        editor->setVisible (true);

        // Pop-up menus close at once unless the process is in front (without a window
        // manager nothing gives the window the focus).
        if (auto* peer = editor->getPeer())
            peer->grabFocus();
        runMessageLoop (300);
    }

    void TearDown() override
    {
        editor.reset();
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop (50);
        getPresetsFolder().deleteRecursively();
    }

    float value (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    // The open pop-up menu window, if any.
    static juce::Component* openMenu()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* c = desktop.getComponent (i);
            if (c->getName() == "menu" && c->isVisible())
                return c;
        }
        return nullptr;
    }

    // Picks the n-th item of the open menu with the keyboard, as a user could.
    static void chooseWithKeys (juce::Component& menu, int n)
    {
        for (int i = 0; i < n; ++i)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoop (100);
    }

    template <typename Type>
    static Type* findChild (juce::Component& root)
    {
        if (auto* t = dynamic_cast<Type*> (&root))
            return t;
        for (auto* child : root.getChildren())
            if (auto* t = findChild<Type> (*child))
                return t;
        return nullptr;
    }

    static juce::FileChooserDialogBox* openDialog()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                return box;
        return nullptr;
    }

    TapeEchoProcessor processor;
    std::unique_ptr<CountingEditor> editor;
};

TEST_F (EditorWindow, IdleEditorRepaintsNothing)
{
    ASSERT_GT (editor->paints, 0) << "the window was painted when it opened";
    editor->paints = 0;
    runMessageLoop (3000);
    EXPECT_EQ (editor->paints, 0) << "about 90 timer ticks with nothing changed";

    // A change shows within a tick or two: the count does see repaints.
    auto* mode = processor.parameters.getParameter ("mode");
    mode->setValueNotifyingHost (mode->convertTo0to1 (5.0f));
    runMessageLoop (150);
    EXPECT_GT (editor->paints, 0);
}

TEST_F (EditorWindow, ScreenReadersGetTitlesAndValues)
{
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
    runMessageLoop (200);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    chooseWithKeys (*menu, 3);
    EXPECT_EQ (value ("mode"), 2.0f);
}

TEST_F (EditorWindow, WindowSizeMenuResizesAndStoresTheWidth)
{
    editor->showWindowSizeMenu();
    runMessageLoop (200);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    chooseWithKeys (*menu, 6);
    EXPECT_EQ (editor->getWidth(), 2400);
    EXPECT_EQ (editor->getHeight(), 800);
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("uiw"), 2400);
    EXPECT_EQ (editor->windowSize.text, "200 %");
}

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
            SetUp();

        c.open (*editor);
        runMessageLoop (200);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        juce::Component::SafePointer<juce::Component> menuAlive (menu);

        editor.reset();
        runMessageLoop (50);
        if (menuAlive != nullptr)
            chooseWithKeys (*menuAlive, 2);
        runMessageLoop (100);

        EXPECT_EQ (value ("mode"), 0.0f);
        EXPECT_EQ (processor.getCurrentPresetName(), "Default");
        EXPECT_FALSE (processor.parameters.state.hasProperty ("uiw"));
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop (50);
    }
}

TEST_F (EditorWindow, SaveDialogSuggestsANameAndSavesWithTheOwnExtension)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own dialog cannot be driven from here";

    editor->openSavePresetDialog();
    runMessageLoop (300);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), getPresetsFolder());
    auto* filename = findChild<juce::TextEditor> (*browser);
    ASSERT_NE (filename, nullptr);
    EXPECT_EQ (filename->getText(), "My Preset.ovpreset");

    browser->setFileName ("Typed Name.txt");
    juce::TextButton* save = nullptr;
    for (auto* child : dialog->getChildren())
        for (auto* inner : child->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (inner); b != nullptr && b->getButtonText() == "Save")
                save = b;
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    runMessageLoop (300);

    EXPECT_TRUE (getPresetsFolder().getChildFile ("Typed Name.ovpreset").existsAsFile());
    EXPECT_EQ (processor.getCurrentPresetName(), "Typed Name");
}

TEST_F (EditorWindow, ClosingWhileAFileDialogIsOpenDoesNothing)
{
    for (const bool saving : { true, false })
    {
        SCOPED_TRACE (saving ? "save" : "load");
        if (editor == nullptr)
            SetUp();

        if (saving)
            editor->openSavePresetDialog();
        else
            editor->openLoadPresetDialog();
        runMessageLoop (300);
        EXPECT_NE (editor->getFileChooser(), nullptr);

        editor.reset();
        runMessageLoop (300);
        EXPECT_EQ (openDialog(), nullptr) << "the dialog closes with its editor";
        EXPECT_EQ (processor.getCurrentPresetName(), "Default");
        EXPECT_TRUE (findUserPresets().isEmpty());
    }
}
} // namespace

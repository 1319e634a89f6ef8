// The editor as a user drives it: mouse clicks through the X server, so that JUCE's whole
// dispatch runs (peers, listeners, menus as windows of their own). The tests check what the
// user sees: which menus are open, what they show, what is left after a choice.

#include "FactoryPresets.h"
#include "ModeTable.h"
#include "WindowFixture.h"

#include <map>

namespace
{
// A host that offers a context menu for every parameter and records what was asked of it.
struct RecordingHost : juce::AudioProcessorEditorHostContext
{
    struct Menu : juce::HostProvidedContextMenu
    {
        explicit Menu (int& count) : shown (count) {}
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        void showNativeMenu (juce::Point<int>) const override { ++shown; }
        int& shown;
    };

    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p);
        asked.add (withId != nullptr ? withId->paramID : juce::String ("?"));
        return std::make_unique<Menu> (shown);
    }

    mutable juce::StringArray asked;
    mutable int shown = 0;
};

class EditorClicks : public EditorWindow
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (xtest::available()) << "the X server has no XTEST extension";
        EditorWindow::SetUp();
    }

    juce::Point<int> modeDisplayOnScreen() const
    {
        return editor->localPointToGlobal (editor->modeDisplayArea().getCentre());
    }

    void setMode (int mode)
    {
        auto* p = processor.parameters.getParameter ("mode");
        p->setValueNotifyingHost (p->convertTo0to1 ((float) mode));
        ASSERT_TRUE (waitFor ([&] { return editor->head1.getToggleState() == ModeTable::playsHead (mode, 0)
                                           && editor->reverbOn.getToggleState() == ModeTable::playsReverb (mode); }));
    }

    // Everything a stray click could change: every parameter, the live slot, the lock, the preset.
    juce::String settings()
    {
        juce::String s;
        for (auto* p : processor.getParameters())
            s << p->getName (32) << "=" << p->getValue() << " ";
        s << "slot=" << processor.currentSlot.load() << " lock=" << (int) processor.isMixLocked()
          << " preset=" << processor.getCurrentPresetName();
        return s;
    }

    // Chooses an item of an open menu by clicking it, once the menu has lit it under the pointer.
    void clickMenuItem (const juce::String& text)
    {
        auto* item = menuItem (text);
        ASSERT_NE (item, nullptr) << "no item \"" << text << "\" in the open menus";
        juce::Component::SafePointer<juce::Component> target (item);
        clickAt (screenCentreOf (*item), 1, [target] { return target == nullptr || isLit (*target); });
    }

    // A menu item drawn highlighted (the accent colour behind its text).
    static bool isLit (juce::Component& item)
    {
        const auto image = item.createComponentSnapshot ({ 0, 0, juce::jmin (8, item.getWidth()), item.getHeight() }, true, 1.0f);
        const auto c = image.getPixelAt (4, 2);
        return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 160 && c.getBlue() < 100;
    }

    // With TAVILON_SCREEN_GRABS set to a folder, a picture of the whole screen goes there, for
    // people to look at (ImageMagick's import).
    static void grabScreen (const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("TAVILON_SCREEN_GRABS", {});
        if (folder.isEmpty())
            return;
        juce::ChildProcess grab;
        if (grab.start (juce::StringArray { "import", "-window", "root", juce::File (folder).getChildFile (name + ".png").getFullPathName() }))
            grab.waitForProcessToFinish (20000);
    }

    // Height in pixels of the text drawn in a menu item (its light pixels), from a snapshot.
    static int inkHeight (juce::Component& item)
    {
        const auto image = item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = data.getPixelColour (x, y); c.getAlpha() > 100 && c.getBrightness() > 0.5f)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        return top < 0 ? 0 : bottom - top + 1;
    }
};

// One click on the mode display opens one menu; a choice in it sets the mode and leaves no
// menu behind. Every mode, chosen by its row.
TEST_F (EditorClicks, ModeDisplayOpensOneMenuAndEveryChoiceClosesIt)
{
    for (int mode = ModeTable::numModes; --mode >= 0;)
    {
        SCOPED_TRACE (mode);
        clickAt (modeDisplayOnScreen());
        ASSERT_EQ (menusAfterOpening(), 1u) << "one click, one menu";
        clickMenuItem (juce::String (mode + 1) + "    " + TapeEchoEditor::modeDisplayNames[(size_t) mode]);
        EXPECT_TRUE (waitFor ([&] { return value ("mode") == (float) mode; }));
        EXPECT_TRUE (menusClosed()) << "no menu left after the choice";
    }
}

// Every mode reached by clicking the head and reverb buttons, from mode 0 (head 1).
TEST_F (EditorClicks, EveryModeByTheButtons)
{
    enum Pill { H1, H2, H3, R };
    const std::map<int, std::vector<Pill>> routes = {
        { 0, { R, R } },          { 1, { R, H2, H1, R } },     { 2, { R, H3, H1, R } },
        { 3, { R, H2, H3, H1, R } }, { 4, { R } },            { 5, { R, H2, H1 } },
        { 6, { R, H3, H1 } },     { 7, { R, H2 } },            { 8, { R, H2, H3, H1 } },
        { 9, { R, H3 } },         { 10, { R, H2, H3 } },       { 11, { R, H1 } },
    };
    teui::Pill* pills[] = { &editor->head1, &editor->head2, &editor->head3, &editor->reverbOn };

    // The mode one click leads to from `mode`, by the table (the click rule's own result).
    const auto after = [] (int mode, Pill pill) {
        int heads = ModeTable::headsOf (mode);
        bool reverb = ModeTable::playsReverb (mode);
        if (pill == R)
            reverb = ! reverb;
        else
            heads ^= 1 << (int) pill;
        for (int m = 0; m < ModeTable::numModes; ++m)
            if (ModeTable::headsOf (m) == heads && ModeTable::playsReverb (m) == reverb)
                return m;
        return -1;
    };

    for (const auto& [target, route] : routes)
    {
        SCOPED_TRACE (target);
        setMode (0);
        int mode = 0;
        for (const auto pill : route)
        {
            SCOPED_TRACE (testing::Message() << "button " << (int) pill << " from mode " << mode);
            mode = after (mode, pill);
            ASSERT_GE (mode, 0) << "the route passes through modes only";
            clickOn (*pills[pill]);
            ASSERT_TRUE (waitFor ([&] { return value ("mode") == (float) mode; })) << "mode " << value ("mode");
        }
        EXPECT_EQ (mode, target);
        EXPECT_TRUE (openMenus().empty());
    }

    // A refused click leaves the mode and says why.
    setMode (0);
    clickOn (editor->head1);
    EXPECT_EQ (editor->getModeMessage(), TapeEchoEditor::refusalNoHeadOrReverb);
    EXPECT_EQ (value ("mode"), 0.0f);
}

// A press that begins on a control and ends on the display belongs to the control: no menu.
TEST_F (EditorClicks, PressFromAControlReleasedOnTheDisplayOpensNoMenu)
{
    dragFrom (screenCentreOf (editor->wetOnly), modeDisplayOnScreen());
    runMessageLoop (500);
    EXPECT_TRUE (openMenus().empty());
    EXPECT_EQ (value ("wetonly"), 0.0f) << "released elsewhere: no click on WET ONLY either";
}

// Preset box, a category, a preset in it: loaded, and no menu left.
TEST_F (EditorClicks, PresetFromItsCategory)
{
    const auto& preset = factoryPresets[7];
    clickOn (editor->presetBox);
    ASSERT_EQ (menusAfterOpening(), 1u);
    clickMenuItem (preset.category);
    ASSERT_TRUE (waitFor ([] { return openMenus().size() == 2; })) << "the category's submenu";
    // A menu ignores a release in its first 250 ms (the opening click's own); a hand is slower.
    runMessageLoop (300);
    clickMenuItem (preset.name);
    EXPECT_TRUE (waitFor ([&] { return processor.getCurrentPresetName() == preset.name; }));
    EXPECT_TRUE (menusClosed());
}

// The window-size menu from 50 % up to 200 % and back, each from one click on the pill.
TEST_F (EditorClicks, WindowSizesByTheMenu)
{
    for (const int percent : { 50, 200, 100 })
    {
        SCOPED_TRACE (percent);
        clickOn (editor->windowSize);
        ASSERT_EQ (menusAfterOpening(), 1u);
        clickMenuItem (juce::String (percent) + " %");
        EXPECT_TRUE (waitFor ([&] { return editor->getWidth() == percent * 12 && editor->getHeight() == percent * 4; }));
        EXPECT_TRUE (menusClosed());
        EXPECT_EQ (editor->windowSize.text, juce::String (percent) + " %");
    }
}

// A, B, COPY, undo and redo by clicks, with a knob turned by a drag.
TEST_F (EditorClicks, CompareSlotsAndHistory)
{
    const float before = value ("feedback");
    const auto knob = screenCentreOf (editor->feedback);
    dragFrom (knob, knob - juce::Point<int> (0, 60));
    const float turned = value ("feedback");
    ASSERT_GT (turned, before) << "dragging up turns the knob up";

    clickOn (editor->undo);
    EXPECT_TRUE (waitFor ([&] { return value ("feedback") == before; }));
    clickOn (editor->redo);
    EXPECT_TRUE (waitFor ([&] { return value ("feedback") == turned; }));

    clickOn (editor->slotB);
    EXPECT_TRUE (waitFor ([&] { return processor.currentSlot.load() == 1 && editor->slotB.getToggleState(); }));
    const float inB = value ("feedback");
    clickOn (editor->copy);
    clickOn (editor->slotA);
    EXPECT_TRUE (waitFor ([&] { return processor.currentSlot.load() == 0 && editor->slotA.getToggleState(); }));
    EXPECT_EQ (value ("feedback"), inB) << "COPY put B's settings into A";
    EXPECT_TRUE (openMenus().empty());
}

// A right-click on a control never changes anything. Over a parameter it asks the host for
// that parameter's menu; elsewhere it does nothing at all.
TEST_F (EditorClicks, RightClicksChangeNothingAndAskTheHostForItsMenu)
{
    RecordingHost host;
    editor->setHostContext (&host);
    // Settings where each toggle would show: B holds other values than A, the lock is open.
    processor.parameters.getParameter ("feedback")->setValueNotifyingHost (0.3f);
    runMessageLoop (50);

    struct Case
    {
        const char* name;
        std::function<juce::Point<int>()> where;
        const char* parameter; // the host's menu for it; null: none
    };
    const Case cases[] = {
        { "knob", [this] { return screenCentreOf (editor->feedback); }, "feedback" },
        { "rate knob", [this] { return screenCentreOf (editor->rateNote); }, "rate" },
        { "fader", [this] { return screenCentreOf (editor->echoPan); }, "echopan" },
        { "POWER", [this] { return screenCentreOf (editor->power); }, "bypass" },
        { "REVERB", [this] { return screenCentreOf (editor->reverbOn); }, "mode" },
        { "HEAD 2", [this] { return screenCentreOf (editor->head2); }, "mode" },
        { "SYNC", [this] { return screenCentreOf (editor->sync); }, "sync" },
        { "OLD TAPE", [this] { return screenCentreOf (editor->oldTape); }, "age" },
        { "MOVE SPLICE", [this] { return screenCentreOf (editor->moveSplice); }, "splice" },
        { "mode display", [this] { return modeDisplayOnScreen(); }, "mode" },
        { "B", [this] { return screenCentreOf (editor->slotB); }, nullptr },
        { "COPY", [this] { return screenCentreOf (editor->copy); }, nullptr },
        { "padlock", [this] { return screenCentreOf (editor->mixLock); }, nullptr },
        { "window size", [this] { return screenCentreOf (editor->windowSize); }, nullptr },
        { "preset name", [this] { return screenCentreOf (editor->presetBox); }, nullptr },
        { "preset arrow", [this] { return editor->presetBox.localPointToGlobal (juce::Point<int> (4, editor->presetBox.getHeight() / 2)); }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = settings();
        host.asked.clear();
        host.shown = 0;

        clickAt (c.where(), 3);
        runMessageLoop (300);

        EXPECT_EQ (settings(), before);
        EXPECT_TRUE (openMenus().empty()) << "no menu of the plug-in's own";
        if (c.parameter != nullptr)
        {
            EXPECT_EQ (host.asked.joinIntoString (","), c.parameter);
            EXPECT_EQ (host.shown, 1);
        }
        else
        {
            EXPECT_TRUE (host.asked.isEmpty()) << host.asked.joinIntoString (",");
            EXPECT_EQ (host.shown, 0);
        }
    }

    // Without a host menu (the Standalone) a right-click still changes nothing.
    editor->setHostContext (nullptr);
    const auto before = settings();
    for (auto* control : std::initializer_list<juce::Component*> { &editor->power, &editor->feedback, &editor->echoPan, &editor->slotB })
        clickOn (*control, 3);
    EXPECT_EQ (settings(), before);
}

// Every menu draws its rows and its text at the editor's scale, and stays legible at 50 %.
TEST_F (EditorClicks, MenusScaleWithTheEditor)
{
    struct Menu
    {
        const char* name;
        std::function<void (EditorClicks&)> open;
        juce::String item; // an unticked item to measure
    };
    const Menu menus[] = {
        { "mode", [] (EditorClicks& t) { t.clickAt (t.modeDisplayOnScreen()); }, juce::String ("3    ") + TapeEchoEditor::modeDisplayNames[2] },
        { "window size", [] (EditorClicks& t) { t.clickOn (t.editor->windowSize); }, "150 %" },
        { "preset", [] (EditorClicks& t) { t.clickOn (t.editor->presetBox); }, "Save Preset..." },
        { "preset category", [] (EditorClicks& t)
          {
              t.clickOn (t.editor->presetBox);
              t.menusAfterOpening();
              t.clickMenuItem (factoryPresets[1].category);
              t.waitFor ([] { return openMenus().size() == 2; });
          },
          factoryPresets[1].name },
    };

    for (const auto& menu : menus)
    {
        SCOPED_TRACE (menu.name);
        std::map<int, std::pair<int, int>> rowAndInk; // by width
        for (const int width : { 600, 900, 1200, 2400 })
        {
            SCOPED_TRACE (width);
            editor->setSize (width, width / 3);
            runMessageLoop (100);
            menu.open (*this);
            ASSERT_TRUE (waitFor ([&] { return menuItem (menu.item) != nullptr; }));
            runMessageLoop (200);
            auto* item = menuItem (menu.item);
            ASSERT_NE (item, nullptr);
            rowAndInk[width] = { item->getHeight(), inkHeight (*item) };
            grabScreen (juce::String (menu.name).replaceCharacter (' ', '-') + "-" + juce::String (width));
            juce::PopupMenu::dismissAllActiveMenus();
            ASSERT_TRUE (menusClosed());
        }

        const auto [row100, ink100] = rowAndInk[1200];
        const auto [row200, ink200] = rowAndInk[2400];
        const auto [row50, ink50] = rowAndInk[600];
        ASSERT_GT (ink100, 0);
        EXPECT_NEAR ((double) row200 / row100, 2.0, 0.2) << row100 << " -> " << row200;
        EXPECT_NEAR ((double) ink200 / ink100, 2.0, 0.3) << "text " << ink100 << " -> " << ink200;
        EXPECT_LT (row50, row100);
        EXPECT_LT (ink50, ink100);
        EXPECT_GE (ink50, 7) << "legible text at 50 %";
        EXPECT_GE (row50, ink50 + 4);
    }
}
} // namespace

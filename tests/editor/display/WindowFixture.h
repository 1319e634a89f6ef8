#pragma once

#include "MessageLoop.h"
#include "TapeEchoEditor.h"
#include "UserPresets.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Counts every paint of the window: children are not opaque, so any repaint in the editor
// paints the editor too. Counts the timer's ticks as well.
class CountingEditor : public TapeEchoEditor
{
public:
    using TapeEchoEditor::TapeEchoEditor;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        TapeEchoEditor::paint (g);
    }

    void timerCallback() override
    {
        ++ticks;
        TapeEchoEditor::timerCallback();
    }

    int paints = 0, ticks = 0;
};

// The real editor in a window of the test's own X server, driven by the server's mouse.
class EditorWindow : public ::testing::Test
{
public:
    // Generous: the machine may be busy with builds; every wait ends as soon as its condition holds.
    static constexpr int waitLimitMs = 10000;

    void SetUp() override { openEditor(); }

    void TearDown() override
    {
        releaseButtons();
        editor.reset();
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop (50);
        getPresetsFolder().deleteRecursively();
    }

    void openEditor (int width = 0)
    {
        // The pointer away from the window: hovering would light a control and open a tooltip.
        xtest::moveTo (2590, 1390);
        if (width > 0)
            processor.parameters.state.setProperty ("uiw", width, nullptr);
        editor = std::make_unique<CountingEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setTopLeftPosition (20, 20);
        editor->setVisible (true);

        // Pop-up menus close at once unless the process is in front (without a window
        // manager nothing gives the window the focus).
        if (auto* peer = editor->getPeer())
            peer->grabFocus();
        ASSERT_TRUE (waitFor ([this] { return editor->paints > 0; })) << "the window was painted";
    }

    // Runs the message loop until the condition holds, or fails after waitLimitMs.
    static bool waitFor (const std::function<bool()>& condition, int limitMs = waitLimitMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            runMessageLoop (10);
        }
        return true;
    }

    float value (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    // The open pop-up menu windows, outermost first.
    static std::vector<juce::Component*> openMenus()
    {
        std::vector<juce::Component*> menus;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                menus.push_back (c);
        return menus;
    }

    // Waits for a menu to open, then a little longer, so that a second menu opened by the same
    // click would be on screen too.
    static size_t menusAfterOpening()
    {
        if (! waitFor ([] { return ! openMenus().empty(); }))
            return 0;
        runMessageLoop (300);
        return openMenus().size();
    }

    // Waits until no menu is open.
    static bool menusClosed()
    {
        if (! waitFor ([] { return openMenus().empty(); }))
            return false;
        runMessageLoop (200);
        return openMenus().empty();
    }

    // The item of an open menu whose text is `text` (the newest menu first).
    static juce::Component* menuItem (const juce::String& text)
    {
        auto menus = openMenus();
        for (auto it = menus.rbegin(); it != menus.rend(); ++it)
            for (auto* child : (*it)->getChildren())
                if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return child;
        return nullptr;
    }

    // Every item of the newest open menu.
    static std::vector<juce::Component*> itemsOfNewestMenu()
    {
        std::vector<juce::Component*> items;
        auto menus = openMenus();
        if (! menus.empty())
            for (auto* child : menus.back()->getChildren())
                if (child->isVisible() && child->getAccessibilityHandler() != nullptr && child->getHeight() > 8)
                    items.push_back (child);
        return items;
    }

    // Whether the X server has a window of ours under the pointer, and not a tooltip: a tip left
    // from the last hover can lie over the next control until the tooltip window takes it down,
    // and would take the press.
    static bool pointerOverAWindowOfOurs()
    {
        const auto under = xtest::windowUnderPointer();
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i); (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() == under)
                return dynamic_cast<juce::TooltipWindow*> (&peer->getComponent()) == nullptr;
        return false;
    }

    // Moves the pointer and waits until JUCE has taken the move: its mouse has the component
    // there under it, in a window of ours. A press sent before that could reach JUCE first.
    static void moveAndSettle (juce::Point<int> screen)
    {
        xtest::moveTo (screen.x, screen.y);
        EXPECT_TRUE (waitUntilTaken ([screen] {
            auto* there = juce::Desktop::getInstance().findComponentAt (screen);
            return there != nullptr && pointerOverAWindowOfOurs()
                   && juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == there;
        })) << "the pointer over a window of ours at " << screen.toString();
        runMessageLoop (30);
    }

    // Waits until JUCE has taken what was just sent through the server, waking its connection
    // whenever it has not for a while (XTestInput's wake).
    static bool waitUntilTaken (const std::function<bool()>& taken)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + waitLimitMs;
        while (! waitFor (taken, 100))
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                xtest::wake ((unsigned long) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (i)->getNativeHandle());
        }
        return true;
    }

    // A button pressed, and JUCE's mouse holding it (the press taken before the release is sent).
    void pressAndSettle (int button)
    {
        xtest::button (button, true);
        pressed = button;
        EXPECT_TRUE (waitUntilTaken ([] { return juce::Desktop::getInstance().getMainMouseSource().isDragging(); })) << "the press taken";
    }

    void releaseAndSettle()
    {
        xtest::button (pressed, false);
        pressed = 0;
        EXPECT_TRUE (waitUntilTaken ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); })) << "the release taken";
    }

    static juce::Point<int> screenCentreOf (juce::Component& c)
    {
        return c.localPointToGlobal (c.getLocalBounds().getCentre());
    }

    // A click of a mouse button at a point of the screen, through the X server.
    // `ready`, when given, is waited for between moving there and pressing (a menu item lit
    // under the pointer, say).
    void clickAt (juce::Point<int> screen, int button = 1, const std::function<bool()>& ready = {})
    {
        // Two clicks on one spot in quick succession would make a double-click.
        const double sinceLast = juce::Time::getMillisecondCounterHiRes() - lastClickTime;
        if (screen.getDistanceFrom (lastClick) < 16 && sinceLast < juce::MouseEvent::getDoubleClickTimeout() + 100)
            runMessageLoop (juce::MouseEvent::getDoubleClickTimeout() + 100 - (int) sinceLast);

        moveAndSettle (screen);
        if (ready)
        {
            EXPECT_TRUE (waitFor (ready)) << "not ready for the click";
        }
        pressAndSettle (button);
        runMessageLoop (30);
        releaseAndSettle();
        runMessageLoop (60);
        lastClick = screen;
        lastClickTime = juce::Time::getMillisecondCounterHiRes();
    }

    void clickOn (juce::Component& c, int button = 1) { clickAt (screenCentreOf (c), button); }

    // A press at one point and its release at another, moving in steps between them.
    void dragFrom (juce::Point<int> from, juce::Point<int> to, int button = 1)
    {
        moveAndSettle (from);
        pressAndSettle (button);
        runMessageLoop (30);
        for (int step = 1; step <= 10; ++step)
        {
            const auto p = from + (to - from) * step / 10;
            xtest::moveTo (p.x, p.y);
            runMessageLoop (15);
        }
        releaseAndSettle();
        runMessageLoop (100);
    }

    void releaseButtons()
    {
        if (pressed != 0)
            xtest::button (pressed, false);
        pressed = 0;
    }

    TapeEchoProcessor processor;
    std::unique_ptr<CountingEditor> editor;
    int pressed = 0;
    juce::Point<int> lastClick { -100, -100 };
    double lastClickTime = 0.0;
};

#pragma once

#include <JuceHeader.h>

#include <functional>

namespace teui
{
// The context click (right button, or the platform's equivalent) on a control. It never
// presses, toggles, turns or steps the control: the press calls `onContextMenu`, where the
// owner may show a menu for it (a host's menu for the control's parameter), and the drag,
// double-click and release that belong to that press do nothing.
// Each widget asks it first in its mouse handlers. Message thread only.
class ContextClick
{
public:
    std::function<void()> onContextMenu;

    // Mouse-down: true when this press is a context click (the menu has been asked for).
    bool pressBegins (const juce::MouseEvent& e)
    {
        active = e.mods.isPopupMenu();
        if (active && onContextMenu)
            onContextMenu();
        return active;
    }

    // Drag or double-click: true when it belongs to a context click.
    bool duringPress (const juce::MouseEvent& e) const { return active || e.mods.isPopupMenu(); }

    // Mouse-up: true when the press was a context click; the press ends here.
    bool pressEnds (const juce::MouseEvent& e)
    {
        const bool wasContext = active || e.mods.isPopupMenu();
        active = false;
        return wasContext;
    }

private:
    bool active = false;
};
} // namespace teui

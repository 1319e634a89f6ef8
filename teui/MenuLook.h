#pragma once

#include <JuceHeader.h>

namespace teui
{
// The look of the editor's pop-up menus (and their submenus): text, ticks, submenu arrows,
// separators, borders and rows drawn at the editor's scale, so a menu matches the panel
// from the smallest to the largest window. Text never goes below a legible minimum.
// Message thread only.
class MenuLook : public juce::LookAndFeel_V4
{
public:
    MenuLook();

    // The editor's scale (width / reference width).
    float scale = 1.0f;

    // Row height of an item for a height in reference pixels (a menu's standard item height).
    int rowHeight (float height) const;

    // Height of the menu text in pixels.
    float textHeight() const;

    static constexpr float referenceTextSize = 18.0f; // panel font size at scale 1
    static constexpr float minimumTextHeight = 10.5f; // legible on a small window

    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
};
} // namespace teui

/*
 * Sizes and paints pop-up menu rows from one public scale factor. The text height follows that
 * scale down to a fixed minimum; the row height and the font derive from it, and both measuring
 * and drawing use the same font, so the measured width fits the drawn text. Changing scale alters
 * the result of the next measurement and paint without any other call.
 */
#include "MenuLook.h"

#include "FontSupport.h"
#include "Style.h"

namespace teui
{
MenuLook::MenuLook()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1b1d22));
    setColour (juce::PopupMenu::textColourId, juce::Colour (colours::label));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (colours::accent).withAlpha (0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (colours::shadow));
}

float MenuLook::textHeight() const
{
    return juce::jmax (minimumTextHeight, fontHeightFor (referenceTextSize * scale));
}

int MenuLook::rowHeight (float height) const
{
    // The second term keeps a row tall enough for its text once the minimum text height applies:
    // at 10.5 px text a row is at least round (14.175) = 14 px, however small height * scale gets.
    return juce::jmax (juce::roundToInt (height * scale), juce::roundToInt (textHeight() * 1.35f));
}

juce::Font MenuLook::getPopupMenuFont()
{
    // Dividing by the height of size 1 turns pixels back into a panelFont size, which relies on
    // fontHeightFor being proportional to its argument.
    return panelFont (textHeight() / fontHeightFor (1.0f));
}

int MenuLook::getPopupMenuBorderSize()
{
    return juce::jmax (1, juce::roundToInt (3.0f * scale));
}

void MenuLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                          int& idealWidth, int& idealHeight)
{
    // A positive height is taken as pixels and not scaled again; zero or less falls back to a 22
    // px reference row.
    const int row = standardMenuItemHeight > 0 ? standardMenuItemHeight : rowHeight (22.0f);
    if (isSeparator)
    {
        idealWidth = juce::roundToInt (40.0f * scale);
        idealHeight = juce::jmax (3, row / 3);
        return;
    }

    const auto font = getPopupMenuFont();
    // With a 22 px row at scale 1 the extra is 44 px, of which drawPopupMenuItem uses 22 for the
    // tick column, 13.2 for the arrow and 8 for the side insets. Widening any of those needs more
    // room here.
    idealHeight = row;
    // Room for the tick on the left and the submenu arrow on the right.
    idealWidth = juce::roundToInt (fonts::textWidth (font, text)) + row * 2;
}

void MenuLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                  bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                  const juce::String& text, const juce::String& shortcutKeyText,
                                  const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto r = area.toFloat();
    const float row = r.getHeight();
    const float line = juce::jmax (1.0f, scale);
    const auto base = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);

    if (isSeparator)
    {
        g.setColour (base.withAlpha (0.3f));
        // withHeight keeps the top edge, so withCentre is needed to move the line to the middle of
        // the row.
        g.fillRect (r.reduced (row * 0.5f, 0.0f).withHeight (line).withCentre (r.getCentre()));
        return;
    }

    auto colour = base.withMultipliedAlpha (isActive ? 1.0f : 0.5f);
    // An inactive item gets no highlight bar and stays at half opacity under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r.reduced (line, 0.0f));
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    g.setColour (colour);

    const auto font = getPopupMenuFont();
    auto content = r.reduced (juce::jmax (2.0f, 4.0f * scale), 0.0f);
    // The tick column is cut off even when empty, so texts line up across rows.
    const auto iconArea = content.removeFromLeft (row);

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea.reduced (row * 0.2f), juce::RectanglePlacement::centred, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        const float size = juce::jmin (font.getHeight() * 0.9f, row * 0.7f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.withSizeKeepingCentre (size, size), true));
    }

    if (hasSubMenu)
    {
        const float h = font.getAscent() * 0.6f;
        const auto arrowArea = content.removeFromRight (row * 0.6f);
        const float x = arrowArea.getX() + (arrowArea.getWidth() - h * 0.6f) * 0.5f, y = arrowArea.getCentreY();
        juce::Path arrow;
        arrow.startNewSubPath (x, y - h * 0.5f);
        arrow.lineTo (x + h * 0.6f, y);
        arrow.lineTo (x, y + h * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (juce::jmax (1.0f, 1.8f * scale), juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }

    g.setFont (font);
    g.drawText (text, content, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont (font.withHeight (font.getHeight() * 0.8f));
        g.drawText (shortcutKeyText, content, juce::Justification::centredRight, true);
    }
}
} // namespace teui

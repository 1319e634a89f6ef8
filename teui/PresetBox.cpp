/*
 * Splits the box into three click zones, each as wide as the box is high at the two ends, and
 * draws an arrow in each end with the preset name between them. A release inside the box runs one
 * of the owner's callbacks; paint only reads the public fields and changes none of them. The zones
 * and the drawing both derive from the height, so they must be changed together.
 */
#include "PresetBox.h"

#include "Style.h"

namespace teui
{
PresetBox::PresetBox() = default;
PresetBox::~PresetBox() = default;

void PresetBox::mouseUp (const juce::MouseEvent& e)
{
    if (contextClick.pressEnds (e))
        return;

    const int x = e.getPosition().x, y = e.getPosition().y;
    const int w = getWidth(), h = getHeight();
    if (x < 0 || x >= w || y < 0 || y >= h)
        return;

    // In a box 442 wide and 31 high, x 0 to 30 steps back, 412 to 441 steps forward and 31 to 411
    // opens the menu.
    if (x < h)
    {
        if (onStep)
            onStep (-1);
    }
    else if (x > w - h)
    {
        if (onStep)
            onStep (+1);
    }
    else if (onClick)
    {
        onClick();
    }
}

void PresetBox::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (0, getWidth() - 1), h = (float) juce::jmax (0, getHeight() - 1);
    const float s = scale, a = 6.0f * s, cy = 0.5f * h + 0.5f;

    juce::Path arrows;
    const float left = 0.6f * h + 0.5f;
    arrows.addTriangle (left + 0.6f * a, cy - a, left + 0.6f * a, cy + a, left - 0.7f * a, cy);
    const float right = w + 0.5f - 0.6f * h;
    arrows.addTriangle (right - 0.6f * a, cy - a, right - 0.6f * a, cy + a, right + 0.7f * a, cy);

    g.setColour (juce::Colour (0x80000000));
    g.fillPath (arrows, juce::AffineTransform::translation (0.0f, 1.2f * s));
    g.setColour (juce::Colour (colours::label));
    g.fillPath (arrows);

    g.setFont (panelFont (16.0f * s));
    drawShadowText (g, modified ? presetName + " *" : presetName,
                    { h + 0.5f, 0.5f, juce::jmax (0.0f, w - 2.0f * h), juce::jmax (0.0f, h) },
                    juce::Justification::centred, juce::Colour (colours::title), s);
}
} // namespace teui

/*
 * Draws a slider whose bar grows from the middle of the range to the thumb. Positions come from
 * the slider's own value mapping, so the picture agrees with dragging. The layers go from back to
 * front: groove, lower highlight, centre mark, value bar, thumb.
 */
#include "Fader.h"

#include "Style.h"

namespace teui
{
Fader::Fader()
{
    setSliderStyle (LinearHorizontal);
    setTextBoxStyle (NoTextBox, true, 0, 0);
    // A double-click returns the value to 0, and so does a single click with Alt held.
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

Fader::~Fader() = default;

void Fader::paint (juce::Graphics& g)
{
    const float s = scale;
    const float f = alphaFactor (*this, dimmed);
    const double lo = getMinimum(), hi = getMaximum();
    const float x0 = getPositionOfValue (lo), x1 = getPositionOfValue (hi);
    const float xv = getPositionOfValue (getValue()), xc = getPositionOfValue ((lo + hi) * 0.5);
    const float cy = (float) getHeight() * 0.5f, th = 5.0f * s;
    const juce::Colour white (colours::white), black (colours::shadow);

    g.setColour (black.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (x0 - 4.0f * s, cy - th * 0.5f - 2.0f * s, (x1 - x0) + 8.0f * s, th + 4.0f * s, th * 0.5f + 2.0f * s);

    g.setColour (white.withAlpha ((juce::uint8) 0x1f));
    g.drawLine (x0, cy + th * 0.5f + 2.8f * s, x1, cy + th * 0.5f + 2.8f * s, 0.8f * s);

    g.setColour (atAlpha (white, 0.45f * f));
    // Starts 7.5 units above the middle and is 15 units high, so it is centred on the track.
    g.fillRect (xc - 0.6f * s, cy - th * 0.5f - th, 1.2f * s, 10.0f * s + th);

    g.setColour (withAlphaMultiplied (colour, f));
    // The value may lie on either side of the centre: with xc = 100 and xv = 60 the bar starts at
    // 60 and is 40 wide.
    g.fillRoundedRectangle (juce::jmin (xv, xc), cy - th * 0.5f, std::abs (xv - xc), th, th * 0.5f);

    const float r = 8.0f * s;
    g.setColour (black.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (xv - r, cy - r + 2.0f * s, 2.0f * r, 2.0f * r);

    g.setGradientFill (juce::ColourGradient (atAlpha (juce::Colour (0xfff8f9fa), f), xv - 0.35f * r, cy - 0.45f * r,
                                             atAlpha (juce::Colour (0xff7d8188), f), xv + 0.7f * r, cy + r, true));
    g.fillEllipse (xv - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (juce::Colour (0xff2b2d31));
    g.drawEllipse (xv - r, cy - r, 2.0f * r, 2.0f * r, s);
}
} // namespace teui

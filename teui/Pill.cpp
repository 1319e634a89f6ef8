/*
 * Paints two toggle controls in code: a pill-shaped button with an optional lamp and second text
 * line, and a small padlock. Both take their on state from the button's toggle state and multiply
 * their fixed dimensions by scale. For the pill, innerBounds gives the body, getTextArea takes the
 * lamp zone out of it, and paintButton draws body, lamp and texts in that order, so later layers
 * cover earlier ones.
 */
#include "Pill.h"

#include "FontSupport.h"
#include "Style.h"

namespace teui
{
Pill::Pill() : juce::Button ({}) {}
Pill::~Pill() = default;

juce::Rectangle<float> Pill::innerBounds() const
{
    const float s = scale;
    // The half-pixel offset and the size less one keep the outline inside the component; jmax
    // stops a component of zero size from giving a negative rectangle.
    const juce::Rectangle<float> outer (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1),
                                        (float) juce::jmax (0, getHeight() - 1));
    // The 1.2 * scale margin is where the lit glow shows. A 100 x 30 pill at scale 1 gets a body
    // of 96.6 x 26.6 at (1.7, 1.7).
    return { outer.getX() + 1.2f * s, outer.getY() + 1.2f * s, juce::jmax (0.0f, outer.getWidth() - 2.4f * s),
             juce::jmax (0.0f, outer.getHeight() - 2.4f * s) };
}

juce::Rectangle<float> Pill::getTextArea() const
{
    const auto i = innerBounds();
    if (! hasLamp)
        return i;
    // The lamp zone is a square as high as the body, or narrower if the pill is. paintButton
    // computes the same zone to place the lamp, so change both together.
    const float zone = juce::jmin (i.getWidth(), i.getHeight());
    const float rest = i.getWidth() - zone;
    // Half the body height stays free on the right, limited to what is left so the width never
    // goes below zero. For a 96.6 x 26.6 body: 70 remains after the zone, less 13.3, giving 56.7
    // for the text.
    return { i.getX() + zone, i.getY(), rest - juce::jmin (rest, i.getHeight() * 0.5f), i.getHeight() };
}

void Pill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float s = scale, r = 4.5f * s;
    // A momentary pill uses the unlit drawing even while its toggle state is on.
    const bool lit = getToggleState() && ! momentary;
    const bool enabled = isEnabled();
    const juce::Rectangle<float> o (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1));
    const auto i = innerBounds();
    const juce::Colour white (colours::white), black (colours::shadow);

    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        // The glow fills the outer rectangle with a radius larger by the same 1.2 * scale margin,
        // so its corners run parallel to the body's.
        g.fillRoundedRectangle (o, r + 1.2f * s);
        g.setGradientFill (juce::ColourGradient (brighter (colour, 0.12f), 0.0f, i.getY(),
                                                 darker (colour, 0.12f), 0.0f, i.getBottom(), false));
        g.fillRoundedRectangle (i, r);
        g.setColour (white.withAlpha ((juce::uint8) 0x73));
        // The highlight line starts and ends one corner radius in, which keeps it off the rounded
        // corners.
        g.drawLine (i.getX() + r, i.getY() + s, i.getRight() - r, i.getY() + s, s);
        g.setColour (darker (colour, 0.7f));
        g.drawRoundedRectangle (i, r, s);
    }
    else
    {
        // Pressed takes precedence over hover, and hover has no effect on a disabled pill. The lit
        // branch uses neither.
        const float d = down ? -0.1f : (highlighted && enabled ? 0.12f : 0.0f);
        g.setGradientFill (juce::ColourGradient (brighter (juce::Colour (0xff40434a), d), 0.0f, i.getY(),
                                                 brighter (juce::Colour (0xff1d1f23), d), 0.0f, i.getBottom(), false));
        g.fillRoundedRectangle (i, r);
        g.setColour (white.withAlpha ((juce::uint8) 0x1f));
        g.drawLine (i.getX() + r, i.getY() + s, i.getRight() - r, i.getY() + s, s);
        g.setColour (black.withAlpha ((juce::uint8) 0xbf));
        g.drawRoundedRectangle (i, r, s);
    }

    if (hasLamp)
    {
        const float L = 9.0f * s;
        const float zone = juce::jmin (i.getWidth(), i.getHeight());
        const juce::Rectangle<float> lamp (i.getX() + (zone - L) * 0.5f, i.getY() + (i.getHeight() - L) * 0.5f, L, L);
        const auto m = lamp.getCentre();
        const juce::Colour led (colours::led);
        if (lit)
        {
            g.setColour (juce::Colour (0xff0d0e10));
            // The lit lamp is built from the back: dark rim, translucent glow spilling past it,
            // the lens, then a small reflection. Another order would let the glow tint the lens.
            g.fillEllipse (lamp.expanded (s));
            g.setColour (led.withAlpha ((juce::uint8) 0x73));
            g.fillEllipse (lamp.expanded (3.5f * s));
            // The last argument makes the gradient radial: it starts just above the lamp's centre
            // and its radius reaches one scaled pixel past the bottom, 1.35 + 4.5 + 1 = 6.85 px at
            // scale 1.
            g.setGradientFill (juce::ColourGradient (brighter (led, 0.6f), m.x, m.y - 0.15f * L,
                                                     darker (led, 0.5f), m.x, lamp.getBottom() + s, true));
            g.fillEllipse (lamp);
            g.setColour (white.withAlpha ((juce::uint8) 0xcc));
            g.fillEllipse (m.x - 1.4f * s, lamp.getY() + 1.4f * s, 2.8f * s, 2.0f * s);
        }
        else
        {
            g.setColour (juce::Colour (0xff0d0e10));
            g.fillEllipse (lamp);
            g.setColour (white.withAlpha ((juce::uint8) 0x2e));
            g.drawEllipse (lamp, s);
        }
    }

    const auto textArea = getTextArea();
    auto captionArea = textArea;
    juce::Rectangle<float> subArea;
    if (subText.isNotEmpty())
    {
        // The second line takes 44 % of the height. In a 26.6 px area at scale 1 that is 11.7,
        // leaving 13.4 for the caption; the boxes overlap by one pixel.
        const float sh = 0.44f * textArea.getHeight();
        captionArea = { textArea.getX(), textArea.getY() + 1.5f * s, textArea.getWidth(),
                        juce::jmax (0.0f, textArea.getHeight() - 1.5f * s - sh) };
        subArea = { textArea.getX(), textArea.getBottom() - sh - s, textArea.getWidth(), sh };
    }

    g.setFont (panelFont (textSize * s, 0.04f));
    if (lit)
    {
        g.setColour (darker (colour, 3.0f));
        // fontForText starts from the font currently set, so the panel font must be set before
        // this line.
        g.setFont (fonts::fontForText (g.getCurrentFont(), text));
        g.drawText (text, captionArea, juce::Justification::centred, false);
    }
    else
    {
        drawShadowText (g, text, captionArea, juce::Justification::centred,
                        enabled ? juce::Colour (0xffe6eaef) : juce::Colour (colours::steel).withAlpha ((juce::uint8) 0xbf), s);
    }

    if (subText.isNotEmpty())
    {
        g.setFont (panelFont (0.88f * textSize * s));
        if (lit)
        {
            g.setColour (darker (colour, 2.4f));
            g.drawText (subText, subArea, juce::Justification::centred, false);
        }
        else
        {
            drawShadowText (g, subText, subArea, juce::Justification::centred,
                            enabled ? juce::Colour (colours::label).withAlpha ((juce::uint8) 0xcc)
                                    : juce::Colour (colours::steel).withAlpha ((juce::uint8) 0x99),
                            s);
        }
    }
}

Lock::Lock() : juce::Button ({}) {}
Lock::~Lock() = default;

void Lock::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float s = scale;
    const float cx = (float) getWidth() * 0.5f;
    // y0 is both the top of the lock's body and the base line of the shackle, so the two stay
    // joined when it moves.
    const float y0 = (float) getHeight() * 0.5f - s;
    const bool locked = getToggleState();

    const juce::Colour colour = locked ? juce::Colour (colours::display)
                                       : (highlighted ? juce::Colour (colours::title)
                                                      : juce::Colour (colours::label).withAlpha ((juce::uint8) 0xbf));
    g.setColour (colour);
    g.fillRoundedRectangle (cx - 6.0f * s, y0, 12.0f * s, 9.0f * s, 2.0f * s);

    // Unlocked, the shackle shifts right by 3 units: its left leg stands at cx - 0.6 and its right
    // leg at cx + 6.6, just past the body's edge at cx + 6.
    const float u = locked ? 0.0f : 3.0f * s;
    juce::Path shackle;
    // Angles run clockwise from 12 o'clock, so -90 to +90 degrees draws the upper half of the
    // ellipse.
    shackle.addCentredArc (cx + u, y0, 3.6f * s, 3.6f * s * 1.15f, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (1.8f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (juce::Colour (colours::panel));
    // Drawn last in the panel colour, the dot reads as a keyhole cut through the body.
    g.fillEllipse (cx - 1.3f * s, y0 + 9.0f * s * 0.35f, 2.6f * s, 2.6f * s);
}
} // namespace teui

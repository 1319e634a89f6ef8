/*
 * Holds the drawing helpers the widgets share: font sizing, shadowed text, delay time text, and
 * colour and opacity arithmetic. The functions keep no state and pull extreme input into a usable
 * range, so callers can pass computed values on. The text path runs from fontHeightFor through the
 * font makers to drawShadowText, which takes its shadow opacity from atAlpha.
 */
#include "Style.h"

#include "FontSupport.h"

#include <cmath>

namespace teui
{
float fontHeightFor (float size) noexcept
{
    const float h = size * 0.82f;
    if (! (h >= 0.1f)) // also catches NaN
        return 0.1f;
    return juce::jmin (h, 10000.0f);
}

juce::Font panelFont (float size, float kerning)
{
    return fonts::makeFont (fonts::panelTypeface(), fontHeightFor (size), kerning);
}

juce::Font plainFont (float size)
{
    return fonts::makeFont (nullptr, fontHeightFor (size), 0.0f);
}

// The shadow gets 0.6 of the text's own alpha, so text at 0.4 casts a shadow at 0.24 and both fade
// together. The font is put back afterwards, but the context's colour stays at the text colour.
void drawShadowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, juce::Colour colour, float scale)
{
    const auto font = g.getCurrentFont();
    g.setFont (fonts::fontForText (font, text));
    g.setColour (atAlpha (juce::Colour (colours::shadow), colour.getFloatAlpha() * 0.6f));
    g.drawText (text, area.translated (0.0f, 1.2f * scale), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
    g.setFont (font);
}

juce::String formatDelayTime (double milliseconds)
{
    if (! std::isfinite (milliseconds))
        return {};
    if (milliseconds >= 1000.0)
        return juce::String (milliseconds / 1000.0, 2) + " s";
    return juce::String (juce::roundToInt (milliseconds)) + " ms";
}

namespace
{
juce::uint8 channelByte (double value)
{
    return (juce::uint8) juce::jlimit (0.0, 255.0, std::trunc (value));
}
} // namespace

juce::Colour brighter (juce::Colour c, float amount)
{
    // Moves each channel towards 255: with amount 0.5, 100 becomes 255 - 155 / 1.5 = 151.67, cut
    // to 151. With -0.5 the result is -55, which channelByte raises to 0.
    const double k = 1.0 + (double) amount;
    auto up = [k] (juce::uint8 ch) { return channelByte (255.0 - (255.0 - ch) / k); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

juce::Colour darker (juce::Colour c, float amount)
{
    const double k = 1.0 + (double) amount;
    auto down = [k] (juce::uint8 ch) { return channelByte (ch / k); };
    return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
}

juce::Colour withAlphaMultiplied (juce::Colour c, float f)
{
    const int a = juce::roundToInt ((float) c.getAlpha() * juce::jmax (0.0f, f));
    return c.withAlpha ((juce::uint8) juce::jmin (255, a));
}

juce::Colour atAlpha (juce::Colour c, float a)
{
    // Written as a negated comparison so that NaN also ends up fully transparent.
    if (! (a > 0.0f))
        return c.withAlpha ((juce::uint8) 0);
    if (a >= 1.0f)
        return c.withAlpha ((juce::uint8) 255);
    return c.withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f));
}

float alphaFactor (bool enabled, bool dimmed) noexcept
{
    if (! enabled)
        return 0.4f;
    return dimmed ? 0.45f : 1.0f;
}

float alphaFactor (const juce::Component& widget, bool dimmed)
{
    // isEnabled is also false when a parent is disabled, so a whole group fades at once.
    return alphaFactor (widget.isEnabled(), dimmed);
}

float physicalPixelScale (juce::Graphics& g)
{
    const float p = g.getInternalContext().getPhysicalPixelScaleFactor();
    return p > 0.0f && std::isfinite (p) ? p : 1.0f;
}
} // namespace teui

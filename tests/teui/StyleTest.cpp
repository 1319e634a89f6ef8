/*
 * Checks the shared style helpers for text, colour, alpha and fonts. Most tests compare returned
 * values with results worked out by hand. The shadowed text test instead renders a glyph and
 * measures pixels, since the opacity of the shadow shows up only in the drawn result; two small
 * scans over the image's alpha channel supply its numbers.
 */
#include "Style.h"
#include "TeuiTestSupport.h"

#include <gtest/gtest.h>

TEST (Style, DelayTimeText)
{
    // 999.6 gives "1000 ms" and not "1.00 s": the unit is chosen from the unrounded value, and
    // rounding comes after.
    const struct { double ms; const char* text; } cases[] = {
        { 350.4, "350 ms" }, { 999.4, "999 ms" }, { 999.6, "1000 ms" }, { 1000.0, "1.00 s" },
        { 1250.0, "1.25 s" }, { 2000.0, "2.00 s" }, { 0.0, "0 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (teui::formatDelayTime (c.ms), juce::String (c.text)) << c.ms;
}

TEST (Style, BrighterAndDarkerFollowTheChannelRules)
{
    // The three channels differ (64, 67, 74), so a mix-up between them would show. Darkening
    // divides by 1 + amount: with 3.0, 64 / 4 = 16 (0x10) and 74 / 4 = 18.5, cut to 18 (0x12).
    const juce::Colour top (0xff40434a);
    const struct { float amount; bool bright; juce::uint32 expected; } cases[] = {
        { 0.0f, true, 0xff40434a },
        { 0.12f, true, 0xff54575d },  // 255 - 191 / 1.12 = 84.5, truncated
        { -0.1f, true, 0xff2a2e35 },  // pressed pill: 255 - (255 - c) / 0.9, truncated
        { 0.5f, false, 0xff2a2c31 },  // c / 1.5, truncated
        { -0.5f, false, 0xff808694 }, // c / 0.5
        { 3.0f, false, 0xff101012 },
    };
    for (const auto& c : cases)
    {
        const auto got = c.bright ? teui::brighter (top, c.amount) : teui::darker (top, c.amount);
        EXPECT_EQ (got.getARGB(), c.expected) << c.amount << (c.bright ? " brighter" : " darker");
    }
    // Channels stay within a byte whatever the amount; alpha is kept.
    EXPECT_EQ (teui::brighter (juce::Colour (0x80000000), -0.5f).getARGB(), 0x80000000u);
    // 255 / 0.1 is 2550, which has to stop at 255 instead of wrapping round.
    EXPECT_EQ (teui::darker (juce::Colour (0x80ffffff), -0.9f).getARGB(), 0x80ffffffu);
}

TEST (Style, AlphaRules)
{
    // The product is rounded to the nearest step, not truncated as in the channel rules above.
    EXPECT_EQ (teui::withAlphaMultiplied (juce::Colour (0xffff7418), 0.45f).getAlpha(), 115); // 114.75
    EXPECT_EQ (teui::withAlphaMultiplied (juce::Colour (0xccff7418), 0.4f).getAlpha(), 82);   // 81.6
    EXPECT_EQ (teui::withAlphaMultiplied (juce::Colour (0x80ff7418), 3.0f).getAlpha(), 255);
    EXPECT_EQ (teui::atAlpha (juce::Colours::black, 0.45f).getAlpha(), 115);
    EXPECT_EQ (teui::atAlpha (juce::Colours::black, -1.0f).getAlpha(), 0);
    EXPECT_EQ (teui::atAlpha (juce::Colours::black, 1.5f).getAlpha(), 255);
    // 0.48 * 255 = 122.4, so 122. ShadowTextAlpha expects the same number from the shadow of text
    // with alpha 0xcc.
    EXPECT_EQ (teui::atAlpha (juce::Colours::black, 0.8f * 0.6f).getAlpha(), 122);

    // The arguments are enabled, then dimmed. Disabled wins over dimmed, and the two factors are
    // not multiplied: the last case is 0.4, not 0.18.
    EXPECT_FLOAT_EQ (teui::alphaFactor (true, false), 1.0f);
    EXPECT_FLOAT_EQ (teui::alphaFactor (true, true), 0.45f);
    EXPECT_FLOAT_EQ (teui::alphaFactor (false, false), 0.4f);
    EXPECT_FLOAT_EQ (teui::alphaFactor (false, true), 0.4f);

    // A widget inside a disabled parent counts as disabled.
    juce::Component parent, child;
    // The child's own enabled flag stays set; Component::isEnabled also asks the parents.
    parent.addAndMakeVisible (child);
    parent.setEnabled (false);
    EXPECT_FLOAT_EQ (teui::alphaFactor (child, true), 0.4f);
}

TEST (Style, FontHeights)
{
    // The height is 0.82 of the given size, held between 0.1 and 10000: a size of 0.1 would give
    // 0.082 and is raised to 0.1.
    EXPECT_FLOAT_EQ (teui::fontHeightFor (10.0f), 8.2f);
    EXPECT_FLOAT_EQ (teui::fontHeightFor (0.1f), 0.1f);
    EXPECT_FLOAT_EQ (teui::fontHeightFor (0.0f), 0.1f);
    EXPECT_FLOAT_EQ (teui::fontHeightFor (1.0e9f), 10000.0f);
    EXPECT_FLOAT_EQ (teui::panelFont (20.0f).getHeight(), 16.4f);
    EXPECT_FLOAT_EQ (teui::plainFont (11.0f).getHeight(), 9.02f);
    EXPECT_FLOAT_EQ (teui::panelFont (12.0f, 0.06f).getExtraKerningFactor(), 0.06f);
}

TEST (Style, PanelFontIsTheEmbeddedTypeface)
{
    const auto font = teui::panelFont (16.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::String ("Inter"));
    EXPECT_GT (font.getStringWidthFloat ("TAVILON"), 20.0f);
}

namespace
{
// Paints a large "I" with shadowed text on a transparent image; the shadow alone shows
// in the rows just below the glyph's stem.
juce::Image shadowTextImage (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    g.setFont (teui::panelFont (150.0f));
    teui::drawShadowText (g, "I", { 0.0f, 0.0f, 200.0f, 150.0f }, juce::Justification::centred, colour, 40.0f);
    return image;
}

int maxAlphaInRows (const juce::Image& image, int y0, int y1)
{
    int maxAlpha = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());
    return maxAlpha;
}

// Searches upwards from the bottom and returns the first row holding a pixel with alpha strictly
// above the limit, or -1 when there is none, which is how the invisible text is recognised.
int lowestOpaqueRow (const juce::Image& image, int alphaAbove)
{
    for (int y = image.getHeight() - 1; y >= 0; --y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaAbove)
                return y;
    return -1;
}
} // namespace

TEST (Style, ShadowTextAlpha)
{
    // Scale 40 puts the shadow 48 px below the text: the rows under the glyph show it alone.
    const auto image = shadowTextImage (juce::Colour (0xccffffff));
    // The lowest inked row belongs to the shadow, so taking off its 48 px offset gives the bottom
    // of the glyph itself.
    const int textBottom = lowestOpaqueRow (image, 0) - 48;
    ASSERT_GT (textBottom, 0);
    // Starting 4 rows below the glyph and ending 8 rows before the shadow does keeps the soft
    // edges of both out of the measurement.
    const int shadowAlpha = maxAlphaInRows (image, textBottom + 4, textBottom + 40);
    EXPECT_NEAR (shadowAlpha, 122, 1);
    const auto shadowPixel = image.getPixelAt (100, textBottom + 20);
    EXPECT_EQ (shadowPixel.getRed(), 0);

    // The shadow takes its strength from the text colour's alpha, so fully transparent text must
    // leave no ink at all.
    const auto invisible = shadowTextImage (juce::Colour (0x00ffffff));
    EXPECT_EQ (lowestOpaqueRow (invisible, 0), -1);
}

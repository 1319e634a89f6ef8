/*
 * Checks the embedded pictures against the numbers in the artwork namespace, so that a picture
 * replaced by one with another crop or size fails here. Each test decodes what it needs from the
 * bytes in TavilonResources and shares no state with the others. The two geometry tests scan every
 * pixel for the region that passes a test of alpha or brightness, then compare that region's size
 * and centre with the constants. Single pixels placed from those same constants then check the
 * pointer and the direction of the shadow.
 */
#include "ArtworkGeometry.h"
#include "TavilonResources.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
juce::Image decode (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Bounds of the pixels that pass a test.
template <typename Predicate>
juce::Rectangle<int> extentOf (const juce::Image& image, Predicate wanted)
{
    // The bounds start inside out, so the first wanted pixel sets all four; with none, x1 stays at
    // -1 and the result is an empty rectangle.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (wanted (image.getPixelAt (x, y)))
            {
                x0 = juce::jmin (x0, x);
                x1 = juce::jmax (x1, x);
                y0 = juce::jmin (y0, y);
                y1 = juce::jmax (y1, y);
            }
    // x1 and y1 are the last wanted pixels themselves, hence the + 1: columns 3 to 7 are 5 wide.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}
} // namespace

TEST (Artwork, ImagesDecodeAtTheirSizes)
{
    const struct { const void* data; int size; int w, h; const char* name; } images[] = {
        { TavilonResources::panel_bg_jpg, TavilonResources::panel_bg_jpgSize, 2000, 667, "panel" },
        { TavilonResources::name_logo_png, TavilonResources::name_logo_pngSize, 1080, 196, "name" },
        { TavilonResources::logo_yellow_png, TavilonResources::logo_yellow_pngSize, 727, 253, "logo" },
        { TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize, 608, 608, "knob" },
        { TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize, 1109, 1119, "shadow" },
    };
    for (const auto& i : images)
    {
        const auto image = decode (i.data, i.size);
        // Must stop the test: a null image reads as transparent everywhere, so the corner checks
        // below would pass on it.
        ASSERT_TRUE (image.isValid()) << i.name;
        EXPECT_EQ (image.getWidth(), i.w) << i.name;
        EXPECT_EQ (image.getHeight(), i.h) << i.name;
    }
    // The lettering and the logo are cut out: transparent in their corners.
    EXPECT_EQ (decode (TavilonResources::name_logo_png, TavilonResources::name_logo_pngSize).getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (decode (TavilonResources::logo_yellow_png, TavilonResources::logo_yellow_pngSize).getPixelAt (0, 0).getAlpha(), 0);
}

TEST (Artwork, KnobCapGeometryMatchesTheImage)
{
    const auto cap = decode (TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize);
    ASSERT_TRUE (cap.isValid());
    // Half alpha marks the edge, so the faint outer pixels of a smoothed rim don't widen the
    // extent.
    const auto extent = extentOf (cap, [] (juce::Colour c) { return c.getAlpha() >= 128; });
    EXPECT_NEAR (extent.getWidth(), artwork::capDiameter, 3.0);
    EXPECT_NEAR (extent.getHeight(), artwork::capDiameter, 3.0);
    // Halved in float, since an integer centre drops the half pixel: x 10 and width 5 give 12.5,
    // not 12.
    EXPECT_NEAR ((float) extent.getX() + (float) extent.getWidth() * 0.5f, artwork::capCentreX, 2.0);
    EXPECT_NEAR ((float) extent.getY() + (float) extent.getHeight() * 0.5f, artwork::capCentreY, 2.0);

    // The pointer: white straight above the centre, a dark top straight below it.
    const float r = artwork::capDiameter * 0.5f;
    const auto above = cap.getPixelAt (juce::roundToInt (artwork::capCentreX), juce::roundToInt (artwork::capCentreY - 0.6f * r));
    const auto below = cap.getPixelAt (juce::roundToInt (artwork::capCentreX), juce::roundToInt (artwork::capCentreY + 0.6f * r));
    EXPECT_GT (above.getBrightness(), 0.7f);
    EXPECT_LT (below.getBrightness(), 0.35f);
    // A transparent pixel would read as dark too; full alpha shows that the cap itself is dark
    // here.
    EXPECT_EQ (below.getAlpha(), 255);
}

TEST (Artwork, ShadowFallsToTheLowerRight)
{
    const auto shadow = decode (TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize);
    ASSERT_TRUE (shadow.isValid());
    // Brightness separates the light disc from the dark shadow around it, which alpha alone could
    // not do where the shadow is dense.
    const auto disc = extentOf (shadow, [] (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() > 0.55f; });
    EXPECT_NEAR (disc.getWidth(), 980, 40);
    EXPECT_NEAR ((float) disc.getCentreX(), artwork::shadowCentreX, 4.0);
    EXPECT_NEAR ((float) disc.getCentreY(), artwork::shadowCentreY, 4.0);

    // Just outside the disc, the shadow is darker (more opaque) to the lower right.
    const float d = (float) disc.getWidth() * 0.5f * 1.06f / std::sqrt (2.0f);
    // An offset of d on both axes lies 1.06 radii from the centre: a disc 980 wide gives 490 *
    // 1.06 / 1.414, about 367 pixels each way.
    const auto lowerRight = shadow.getPixelAt (juce::roundToInt (artwork::shadowCentreX + d), juce::roundToInt (artwork::shadowCentreY + d));
    const auto upperLeft = shadow.getPixelAt (juce::roundToInt (artwork::shadowCentreX - d), juce::roundToInt (artwork::shadowCentreY - d));
    EXPECT_GT ((int) lowerRight.getAlpha(), (int) upperLeft.getAlpha() + 30);
}

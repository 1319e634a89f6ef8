#include "ArtworkGeometry.h"
#include "Knob.h"
#include "PanelLayout.h"
#include "Style.h"
#include "TavilonResources.h"
#include "TeuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

struct KnobFixture : ::testing::Test
{
    KnobFixture()
    {
        knob.setRange (0.0, 10.0);
        knob.setBounds (0, 0, 132, 132);
        knob.tickColour = juce::Colour (teui::colours::amber);
        knob.label = "ECHO";
    }

    // Pixel of the knob at an angle (0 = 12 o'clock, clockwise) and radius from its centre.
    juce::Colour probe (const juce::Image& image, float angle, float radius) const
    {
        const auto c = knob.getGeometry().centre;
        return pixelAt (image, c.x + radius * std::sin (angle), c.y - radius * std::cos (angle));
    }

    teui::Knob knob;
};

// A round test picture: an opaque disc on a transparent square.
juce::Image discImage (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::darkgrey);
    g.fillEllipse (0.0f, 0.0f, (float) side, (float) side);
    return image;
}
} // namespace

TEST (Knob, TickCounts)
{
    const struct { int steps, ticks; } cases[] = { { 0, 11 }, { 1, 11 }, { 2, 2 }, { 11, 11 }, { 17, 17 }, { 18, 9 }, { 20, 9 } };
    for (const auto& c : cases)
        EXPECT_EQ (teui::Knob::tickCountFor (c.steps), c.ticks) << c.steps;
}

TEST_F (KnobFixture, GeometryOfTheStack)
{
    auto geo = knob.getGeometry();
    EXPECT_FLOAT_EQ (geo.faceDiameter, 80.0f); // 132 - 18 - 22 - 6 - 6
    EXPECT_FLOAT_EQ (geo.centre.y, 64.0f);
    EXPECT_FLOAT_EQ (geo.radius, 39.5f);

    // A tall knob takes its width as the face and centres the stack; negative gaps overlap.
    knob.setBounds (0, 0, 90, 300);
    knob.gapAbove = -5.0f;
    knob.gapBelow = -12.0f;
    geo = knob.getGeometry();
    EXPECT_FLOAT_EQ (geo.faceDiameter, 90.0f);
    EXPECT_FLOAT_EQ (geo.labelArea.getY(), (300.0f - (-5.0f + 18.0f + 90.0f - 12.0f + 22.0f)) / 2.0f);
    EXPECT_LT (geo.labelArea.getBottom(), geo.centre.y - 45.0f + 6.0f); // label reaches into the face's square
}

TEST_F (KnobFixture, NoArcOrGlowWhenTheValueSitsAtTheArcOrigin)
{
    const float ra = knob.getGeometry().arcRadius;
    knob.arcOrigin = 0.5f;

    knob.setValue (5.0);
    auto image = paintToImage (knob);
    for (float angle : { 0.075f * pi, 0.225f * pi, -0.225f * pi }) // between the ticks
    {
        EXPECT_FALSE (isOrange (probe (image, angle, ra))) << angle;
        EXPECT_EQ (probe (image, angle, ra + 2.0f).getAlpha(), 0) << "glow at " << angle;
    }
    EXPECT_NEAR (probe (image, 0.075f * pi, ra).getAlpha(), 115, 2); // the bare track

    knob.setValue (10.0);
    image = paintToImage (knob);
    EXPECT_TRUE (isOrange (probe (image, 0.25f * pi, ra)));
    EXPECT_GT (probe (image, 0.25f * pi, ra + 2.0f).getAlpha(), 0); // glow around the arc
    EXPECT_FALSE (isOrange (probe (image, -0.25f * pi, ra)));     // left of the origin stays bare
}

TEST_F (KnobFixture, ArcFromTheRightEnd)
{
    knob.arcOrigin = 1.0f;
    knob.setValue (5.0);
    const auto image = paintToImage (knob);
    const float ra = knob.getGeometry().arcRadius;
    EXPECT_TRUE (isOrange (probe (image, 0.5f * pi, ra)));
    EXPECT_FALSE (isOrange (probe (image, -0.5f * pi, ra)));
}

TEST_F (KnobFixture, DisabledAndDimmedKnobsFadeAllButTheTrack)
{
    knob.setValue (0.0); // no arc: the track is bare everywhere
    const float tickRadius = 0.955f * knob.getGeometry().radius;
    const float ra = knob.getGeometry().arcRadius;

    const auto normal = paintToImage (knob);
    knob.setEnabled (false);
    knob.dimmed = true;
    const auto disabled = paintToImage (knob);
    knob.setEnabled (true);
    const auto dimmed = paintToImage (knob);

    const int tickAlpha = probe (normal, 0.0f, tickRadius).getAlpha();
    ASSERT_GT (tickAlpha, 100);
    EXPECT_NEAR (probe (disabled, 0.0f, tickRadius).getAlpha(), tickAlpha * 0.4, 3);
    EXPECT_NEAR (probe (dimmed, 0.0f, tickRadius).getAlpha(), tickAlpha * 0.45, 3);
    for (const auto* image : { &normal, &disabled, &dimmed })
        EXPECT_NEAR (probe (*image, 0.1f * pi, ra).getAlpha(), 115, 2);
}

TEST_F (KnobFixture, ImageCachesFollowSizeAndScaleNotValue)
{
    knob.capImage = discImage (300);
    knob.capDiameter = 300.0f;
    knob.capCentre = { 150.0f, 150.0f };
    knob.shadowImage = discImage (400);
    knob.shadowDiameter = 360.0f;
    knob.shadowCentre = { 200.0f, 200.0f };

    for (double v : { 0.0, 3.0, 7.5, 10.0 })
    {
        knob.setValue (v);
        paintToImage (knob);
    }
    EXPECT_EQ (knob.getCacheRebuildCount(), 2); // cap and shadow, once

    knob.setBounds (0, 0, 160, 160);
    paintToImage (knob);
    paintToImage (knob);
    EXPECT_EQ (knob.getCacheRebuildCount(), 4);

    paintToImage (knob, 2.0f);
    paintToImage (knob, 2.0f);
    EXPECT_EQ (knob.getCacheRebuildCount(), 6);
    EXPECT_EQ (knob.capCache.image.getWidth(), juce::roundToInt (300.0f * 2.0f * knob.getGeometry().capRadius / 300.0f * 2.0f));
}

// Made smaller or larger for the cache, a flat disc keeps its colour and its area.
TEST_F (KnobFixture, CapCacheKeepsColourAndArea)
{
    for (int side : { 300, 40 })
    {
        knob.capImage = discImage (side);
        knob.capDiameter = (float) side;
        knob.capCentre = { (float) side * 0.5f, (float) side * 0.5f };
        knob.capCache = {};
        paintToImage (knob);

        const auto& cache = knob.capCache.image;
        const int n = cache.getWidth();
        ASSERT_EQ (n, juce::roundToInt (2.0f * knob.getGeometry().capRadius)) << side;
        const auto centre = cache.getPixelAt (n / 2, n / 2);
        const auto grey = juce::Colours::darkgrey;
        EXPECT_EQ (centre.getAlpha(), 255) << side;
        EXPECT_NEAR (centre.getRed(), grey.getRed(), 1) << side;
        EXPECT_NEAR (centre.getBlue(), grey.getBlue(), 1) << side;

        double covered = 0.0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                covered += cache.getPixelAt (x, y).getAlpha() / 255.0;
        EXPECT_NEAR (covered, pi * n * n / 4.0, 0.02 * n * n) << side;
    }
}

TEST_F (KnobFixture, DrawnCapWithoutAnImage)
{
    knob.setValue (10.0);
    const auto image = paintToImage (knob);
    EXPECT_EQ (knob.getCacheRebuildCount(), 1);
    const float rc = knob.getGeometry().capRadius;
    // The pointer (near white) at the value's angle, the dark body elsewhere.
    const auto pointer = probe (image, 0.75f * pi, 0.6f * rc);
    EXPECT_GT (pointer.getBrightness(), 0.8f);
    const auto body = probe (image, -0.25f * pi, 0.6f * rc);
    EXPECT_LT (body.getBrightness(), 0.35f);
    EXPECT_EQ (body.getAlpha(), 255);
    knob.setValue (2.0);
    paintToImage (knob);
    EXPECT_EQ (knob.getCacheRebuildCount(), 1);
}

namespace
{
// What the eye reads of a pixel: the mean of its channels, 0 to 255.
float lightness (juce::Colour c)
{
    return ((float) c.getRed() + (float) c.getGreen() + (float) c.getBlue()) / 3.0f;
}

struct PointerReading
{
    float pointer;   // the line's typical brightness along its length
    float weakest;   // its dimmest point
    float capBeside; // the brightest of the cap next to it
};

// Reads the pointer of a painted knob. Along the pointer, from 30 to 85 % of the cap's radius,
// the brightest pixel across the line (within a pixel of its middle); beside it, the cap at the
// same radii a quarter of that radius (at least 3 pixels) to either side.
PointerReading readPointer (const juce::Image& image, teui::Knob& knob)
{
    const auto geo = knob.getGeometry();
    const float angle = 1.25f * pi + 1.5f * pi * (float) knob.valueToProportionOfLength (knob.getValue());
    const juce::Point<float> along (std::sin (angle), -std::cos (angle)), across (std::cos (angle), std::sin (angle));
    const float rc = geo.capRadius, aside = std::max (3.0f, 0.25f * rc);
    auto at = [&] (float r, float off)
    {
        const auto p = geo.centre + along * r + across * off;
        return lightness (pixelAt (image, p.x, p.y));
    };

    std::vector<float> line;
    PointerReading reading { 0.0f, 255.0f, 0.0f };
    for (int i = 0; i < 12; ++i)
    {
        const float r = rc * (0.3f + 0.55f * (float) i / 11.0f);
        float peak = 0.0f;
        for (float off : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
            peak = std::max (peak, at (r, off));
        line.push_back (peak);
        reading.weakest = std::min (reading.weakest, peak);
        reading.capBeside = std::max ({ reading.capBeside, at (r, -aside), at (r, aside) });
    }
    std::nth_element (line.begin(), line.begin() + 6, line.end());
    reading.pointer = line[6];
    return reading;
}
} // namespace

// A musician reads every knob at every window size: the pointer of the photographed cap stands
// out from the cap along its whole length, and looks the same from one size to the next. The
// knobs as the editor shows them: bounds from the panel table at each width, the gaps the editor
// gives that row, the cap and shadow photographs with their measured geometry, and the pointer
// at two slants.
TEST (KnobPointer, ReadsAtEveryWindowWidth)
{
    const struct { panel::Control control; float gapAbove, gapBelow; const char* name; } knobs[] = {
        { panel::Control::feedback, -1.0f, -7.0f, "FEEDBACK" }, // the big knobs
        { panel::Control::lowCut, -4.0f, -11.0f, "LOW CUT" },   // the tone row's lower pair
        { panel::Control::input, -5.0f, -12.0f, "INPUT" },      // the small knobs of the bottom strip
    };
    const int widths[] = { 600, 750, 900, 999, 1020, 1050, 1080, 1200, 1800, 2400 };
    const double values[] = { 2.3, 7.1 }; // up and to the left, up and to the right

    const auto cap = juce::ImageFileFormat::loadFrom (TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize);
    const auto shadow = juce::ImageFileFormat::loadFrom (TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize);
    ASSERT_TRUE (cap.isValid() && shadow.isValid());

    for (const auto& k : knobs)
        for (double value : values)
        {
            float brightest = 0.0f, dimmest = 255.0f;
            for (int width : widths)
            {
                const float s = (float) width / panel::referenceWidth;
                const auto bounds = panel::placementOf (k.control).bounds;
                teui::Knob knob;
                knob.setRange (0.0, 10.0);
                knob.setSize (juce::roundToInt (bounds.w * s), juce::roundToInt (bounds.h * s));
                knob.scale = s;
                knob.gapAbove = k.gapAbove;
                knob.gapBelow = k.gapBelow;
                knob.capImage = cap;
                knob.capDiameter = artwork::capDiameter;
                knob.capCentre = { artwork::capCentreX, artwork::capCentreY };
                knob.shadowImage = shadow;
                knob.shadowDiameter = artwork::shadowDiameter;
                knob.shadowCentre = { artwork::shadowCentreX, artwork::shadowCentreY };
                knob.setValue (value);

                const auto r = readPointer (paintToImage (knob), knob);
                SCOPED_TRACE (juce::String (k.name) + " at " + juce::String (width) + " wide, value " + juce::String (value)
                              + ": pointer " + juce::String (r.pointer) + ", weakest " + juce::String (r.weakest)
                              + ", cap beside " + juce::String (r.capBeside));
                EXPECT_GE (r.pointer, r.capBeside + 90.0f);
                EXPECT_GE (r.weakest, r.capBeside + 60.0f);
                brightest = std::max (brightest, r.pointer);
                dimmest = std::min (dimmest, r.pointer);
            }
            EXPECT_GE (dimmest, 0.75f * brightest) << k.name << " at value " << value << ": the pointer's brightness jumps with the window width";
        }
}

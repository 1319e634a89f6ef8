#include "Knob.h"
#include "Style.h"
#include "TeuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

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

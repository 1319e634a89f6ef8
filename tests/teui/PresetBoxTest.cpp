/*
 * Drives a preset box without a window. One test hands synthetic mouse releases straight to
 * mouseUp and lets the callbacks record which region was hit; the other paints the box into images
 * and reads their pixels. Both use a 442 x 31 box, and the expected coordinates hold for that size
 * alone.
 */
#include "PresetBox.h"
#include "TeuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The press position is fixed at (200, 15), in the middle region, whatever the release position
// is. A result of "left" or "right" therefore shows that the release decides.
juce::MouseEvent releaseAt (juce::Component& c, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, now, { 200.0f, 15.0f }, now, 1, false };
}
} // namespace

TEST (PresetBox, PressRegions)
{
    teui::PresetBox box;
    box.setBounds (0, 0, 442, 31);
    juce::String what;
    box.onStep = [&] (int delta) { what = delta < 0 ? "left" : "right"; };
    box.onClick = [&] { what = "menu"; };

    // The side regions are about as wide as the box is high: x = 30 still steps left and 31 opens
    // the menu, while 411 is menu and 412 steps right.
    const struct { float x, y; const char* expected; } cases[] = {
        { 0.0f, 0.0f, "left" }, { 30.0f, 15.0f, "left" }, { 31.0f, 15.0f, "menu" }, { 221.0f, 15.0f, "menu" },
        { 411.0f, 15.0f, "menu" }, { 412.0f, 15.0f, "right" }, { 441.0f, 30.0f, "right" },
        { 442.0f, 15.0f, "" }, { -1.0f, 15.0f, "" }, { 200.0f, 31.0f, "" }, { 200.0f, -3.0f, "" }, // released outside
    };
    for (const auto& c : cases)
    {
        // Without this reset, a release outside the box would show the previous case's answer
        // instead of an empty string.
        what = {};
        box.mouseUp (releaseAt (box, { c.x, c.y }));
        EXPECT_EQ (what, juce::String (c.expected)) << c.x << ", " << c.y;
    }

    // Callbacks that are not set are skipped.
    box.onStep = nullptr;
    box.onClick = nullptr;
    box.mouseUp (releaseAt (box, { 5.0f, 5.0f }));
    box.mouseUp (releaseAt (box, { 200.0f, 5.0f }));
}

TEST (PresetBox, PaintsNameArrowsAndModifiedMarker)
{
    teui::PresetBox box;
    box.setBounds (0, 0, 442, 31);
    box.presetName = "Dub Spiral";
    const auto plain = paintToImage (box);
    box.modified = true;
    const auto modified = paintToImage (box);

    // The box paints no background of its own.
    EXPECT_EQ (pixelAt (plain, 100.0f, 3.0f).getAlpha(), 0);
    // Left arrow in the label colour at its centre.
    EXPECT_GT (pixelAt (plain, 18.0f, 15.5f).getBrightness(), 0.8f);
    EXPECT_GT (pixelAt (plain, 424.0f, 15.5f).getBrightness(), 0.8f);

    // " *" widens the text: some column right of the plain text is now drawn.
    auto rightmostInk = [] (const juce::Image& image)
    {
        // Stopping at 400 and 40 keeps both arrows, near 424 and 18, out of the search.
        for (int x = 400; x > 40; --x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                    return x;
        return 0;
    };
    EXPECT_GT (rightmostInk (modified), rightmostInk (plain) + 3);
}

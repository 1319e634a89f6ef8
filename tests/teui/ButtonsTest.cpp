/*
 * Paints a pill and a fader into images and reads single pixels to check what their state looks
 * like. A painted image keeps the state it was painted in, so the tests paint again after each
 * change. The fader's probe points come from its own value positions, the pill's from fixed
 * coordinates that hold only for the fixture's size.
 */
#include "Fader.h"
#include "Pill.h"
#include "Style.h"
#include "TeuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct HeadPill : ::testing::Test
{
    HeadPill()
    {
        pill.colour = juce::Colour (teui::colours::accent);
        pill.hasLamp = true;
        // The tests' numbers follow from this size: less 1.7 on each side, the inner rectangle is
        // 170.6 by 22.6.
        pill.setBounds (0, 0, 174, 26);
    }

    // The lamp's centre: the inner rectangle starts 1.7 px in, the lamp sits in a square zone
    // as tall as it, 4.5 px below the glint.
    juce::Colour lampCentre (const juce::Image& image) const { return pixelAt (image, 13.0f, 13.5f); }

    teui::Pill pill;
};
} // namespace

TEST_F (HeadPill, LitLampIsGreenUnlitLampIsDark)
{
    pill.setToggleState (true, juce::dontSendNotification);
    const auto lit = lampCentre (paintToImage (pill));
    EXPECT_GT (lit.getGreen(), 200);
    // The lead over red and blue rules out a white or yellow lamp, which would pass the check on
    // green alone.
    EXPECT_GT (lit.getGreen(), lit.getRed() + 60);
    EXPECT_GT (lit.getGreen(), lit.getBlue() + 60);

    pill.setToggleState (false, juce::dontSendNotification);
    const auto unlit = lampCentre (paintToImage (pill));
    EXPECT_LT (unlit.getBrightness(), 0.1f);
    EXPECT_EQ (unlit.getAlpha(), 255);
}

TEST_F (HeadPill, LitBodyTakesItsColourMomentaryNever)
{
    pill.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (isOrange (pixelAt (paintToImage (pill), 150.0f, 20.0f)));

    // The toggle state is still on from above, so only the momentary flag can account for the
    // difference.
    pill.momentary = true;
    const auto image = paintToImage (pill);
    EXPECT_FALSE (isOrange (pixelAt (image, 150.0f, 20.0f)));
    EXPECT_LT (lampCentre (image).getBrightness(), 0.1f);
}

TEST_F (HeadPill, TextAreaAfterTheLamp)
{
    const auto area = pill.getTextArea();
    // The lamp's zone is as wide as the inner height, so the text starts at 24.3; the 11.3 taken
    // off the width is half that height.
    EXPECT_FLOAT_EQ (area.getX(), 1.7f + 22.6f);
    EXPECT_FLOAT_EQ (area.getWidth(), (170.6f - 22.6f) - 11.3f);
    pill.hasLamp = false;
    EXPECT_FLOAT_EQ (pill.getTextArea().getX(), 1.7f);
    EXPECT_FLOAT_EQ (pill.getTextArea().getWidth(), 170.6f);
}

TEST (Fader, ValueBarRunsFromTheCentre)
{
    teui::Fader fader;
    fader.colour = juce::Colour (teui::colours::amber);
    fader.setRange (-100.0, 100.0);
    fader.setBounds (0, 0, 120, 28);
    // Read after setBounds, as the positions depend on the fader's size.
    const float x0 = (float) fader.getPositionOfValue (-100.0), xc = (float) fader.getPositionOfValue (0.0);
    const float between = (x0 + xc) * 0.5f, cy = 14.0f;

    auto isAmber = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 140 && c.getBlue() < 60; };

    fader.setValue (-100.0);
    EXPECT_TRUE (isAmber (pixelAt (paintToImage (fader), between, cy)));

    // At the centre value the bar has no length, so both halves are bare; a bar drawn from the
    // left end would still cover the first probe.
    fader.setValue (0.0);
    EXPECT_FALSE (isAmber (pixelAt (paintToImage (fader), between, cy)));
    EXPECT_FALSE (isAmber (pixelAt (paintToImage (fader), (xc + (float) fader.getPositionOfValue (100.0)) * 0.5f, cy)));
}

/*
 * Checks how the editor chooses, limits and stores its size, and how everything on it scales from
 * that. The width is the leading value: it is kept in the state property "uiw", the height follows
 * as a third of it, and the scale is the width divided by 1200. The tests set a size or a stored
 * width and then compare bounds, component scales, the percent text and the number of background
 * rebuilds. The last two look at the painted panel and at the accessibility texts.
 */
#include "EditorTestSupport.h"
#include "PanelLayout.h"

namespace
{
using EditorSize = EditorFixture;

// The limits 600 and 2400 are themselves accepted. A width outside them is not clamped but
// replaced by the default: 599 opens at 1200, not at 600. A missing property gives the default as
// well.
TEST_F (EditorSize, OpensAtTheStoredWidthWhenItIsWithinTheLimits)
{
    const struct
    {
        juce::var stored;
        int width, height;
    } cases[] = { { 1500, 1500, 500 }, { 599, 1200, 400 }, { 2401, 1200, 400 }, { juce::var(), 1200, 400 },
                  { 600, 600, 200 }, { 2400, 2400, 800 } };

    for (const auto& c : cases)
    {
        // The old editor goes first, so the property is in place before openEditor builds the one
        // that has to pick it up.
        editor.reset();
        if (c.stored.isVoid())
            processor.parameters.state.removeProperty ("uiw", nullptr);
        else
            processor.parameters.state.setProperty ("uiw", c.stored, nullptr);

        openEditor();
        SCOPED_TRACE (c.stored.toString());
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (editor->getScale(), (float) c.width / 1200.0f);
    }
}

TEST_F (EditorSize, ConstructionDoesNotStoreAWidth)
{
    // The fixture has already opened an editor at this point, so the property would exist if
    // opening had stored one.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("uiw"));
}

TEST_F (EditorSize, EveryResizeKeepsThreeToOneWithinTheLimitsAndStoresTheWidth)
{
    const struct
    {
        juce::Rectangle<int> asked;
        const char* percent;
    } cases[] = { { { 1000, 333 }, "83 %" }, { { 1500, 200 }, nullptr }, { { 3000, 1000 }, "200 %" },
                  { { 100, 50 }, "50 %" }, { { 1800, 600 }, "150 %" }, { { 700, 700 }, nullptr } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked.toString());
        // This goes through the editor's constrainer, as a drag by the host or the user would,
        // whereas setSize would bypass it.
        editor->setBoundsConstrained (c.asked);
        const int w = editor->getWidth(), h = editor->getHeight();

        EXPECT_GE (w, 600);
        EXPECT_LE (w, 2400);
        EXPECT_GE (h, 200);
        EXPECT_LE (h, 800);
        // Whole pixels cannot hold the ratio exactly: 1000 by 333 gives 3.003, which is why there
        // is a tolerance.
        EXPECT_NEAR ((double) w / (double) h, 3.0, 0.01);
        EXPECT_EQ ((int) processor.parameters.state.getProperty ("uiw"), w);
        // 12 pixels of width are one percent, so 1000 gives 83.3 and shows as "83 %". The requests
        // that are far from 3:1 have no fixed percent, as their final width is left open, but the
        // text must still match it.
        EXPECT_EQ (editor->windowSize.text, juce::String (juce::roundToInt ((float) w / 12.0f)) + " %");
        if (c.percent != nullptr)
        {
            EXPECT_EQ (editor->windowSize.text, c.percent);
        }
    }
}

TEST_F (EditorSize, SavedAndRestoredStateReopensAtTheStoredWidth)
{
    editor->setSize (1500, 500);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    editor.reset();

    TapeEchoProcessor restored;
    // The state is restored before the editor is built, since the stored width counts at opening.
    // `reopened` is declared after `restored` and so is destroyed before the processor it refers
    // to.
    restored.setStateInformation (state.getData(), (int) state.getSize());
    TapeEchoEditor reopened (restored);
    EXPECT_EQ (reopened.getWidth(), 1500);
    EXPECT_EQ (reopened.getHeight(), 500);
}

// The children and panel::placements are matched by index, so a new control has to take the same
// position in both.
TEST_F (EditorSize, ChildrenFollowTheLayoutTableAtEveryScale)
{
    for (const int width : { 600, 1000, 1200, 2400 })
    {
        editor->setSize (width, width / 3);
        const float s = (float) width / 1200.0f;
        const auto children = editor->children();

        for (size_t i = 0; i < panel::controlCount; ++i)
        {
            const auto& r = panel::placements[i].bounds;
            SCOPED_TRACE (juce::String (panel::placements[i].name) + " at " + juce::String (width));
            // Position and size are rounded separately. For the mode display at 600 wide, scale
            // 0.5, x 841.2 becomes 421 and width 317.4 becomes 159.
            EXPECT_EQ (children[i]->getBounds(), juce::Rectangle<int> (juce::roundToInt (r.x * s), juce::roundToInt (r.y * s),
                                                                       juce::roundToInt (r.w * s), juce::roundToInt (r.h * s)));
            EXPECT_EQ (children[i]->getParentComponent(), editor.get());
            EXPECT_TRUE (children[i]->isVisible());
        }

        for (auto* knob : editor->knobs())
            EXPECT_FLOAT_EQ (knob->scale, s);
        for (auto* pill : editor->pills())
            EXPECT_FLOAT_EQ (pill->scale, s);
        EXPECT_FLOAT_EQ (editor->presetBox.scale, s);
        EXPECT_FLOAT_EQ (editor->outputMeter.scale, s);
        EXPECT_FLOAT_EQ (editor->mixLock.scale, s);
        EXPECT_FLOAT_EQ (editor->reverbPan.scale, s);
        EXPECT_EQ (editor->modeDisplayArea(), juce::Rectangle<int> (juce::roundToInt (841.2f * s), juce::roundToInt (85.7571f * s),
                                                                     juce::roundToInt (317.4f * s), juce::roundToInt (26.3868f * s)));
    }
}

TEST_F (EditorSize, ChildrenAreAddedInDeclarationOrderAboveTheTooltipWindow)
{
    const auto children = editor->children();
    // getIndexOfChildComponent gives -1 for a component that is not a child, so starting from -1
    // catches a missing first control too. Gaps between the indices are allowed; going backwards
    // is not.
    int previous = -1;
    for (auto* child : children)
    {
        const int z = editor->getIndexOfChildComponent (child);
        EXPECT_GT (z, previous);
        previous = z;
    }
}

TEST_F (EditorSize, BackgroundIsCachedPerWidthAndPixelScale)
{
    const auto paintAt = [this] (float pixelScale)
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt ((float) editor->getWidth() * pixelScale),
                           juce::roundToInt ((float) editor->getHeight() * pixelScale), true);
        juce::Graphics g (image);
        // Paints as on a display with this many pixels per unit: the image grows by the factor and
        // the transform carries it into the graphics context.
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        editor->paint (g);
        return image;
    };

    paintAt (1.0f);
    // Counted after the first paint, which may have to build the cache, so that the later numbers
    // are differences from a filled cache.
    const int first = editor->getBackgroundRebuildCount();
    paintAt (1.0f);
    paintAt (1.0f);
    EXPECT_EQ (editor->getBackgroundRebuildCount(), first) << "a repaint at the same size is a blit";

    paintAt (2.0f);
    EXPECT_EQ (editor->getBackgroundRebuildCount(), first + 1) << "another display scale rebuilds once";
    paintAt (2.0f);
    EXPECT_EQ (editor->getBackgroundRebuildCount(), first + 1);

    editor->setSize (900, 300);
    paintAt (2.0f);
    EXPECT_EQ (editor->getBackgroundRebuildCount(), first + 2) << "a new size rebuilds once";
}

TEST_F (EditorSize, PanelArtworkIsDrawn)
{
    // The panel photograph's metal frame is yellow; without the artwork only the dark ground shows.
    const auto image = snapshotOf (editor->getLocalBounds());
    // A point close to the left edge, halfway down the panel at its default 1200 by 400.
    const auto frame = image.getPixelAt (4, 200);
    EXPECT_GT (frame.getRed(), 120) << frame.toDisplayString (true);
    EXPECT_GT (frame.getGreen(), 90) << frame.toDisplayString (true);
    // Yellow means strong red and green with little blue. A plain grey would pass the first two
    // checks but not this one.
    EXPECT_LT (frame.getBlue(), frame.getRed() / 2) << frame.toDisplayString (true);
}

TEST_F (EditorSize, EveryControlHasAnAccessibleTitleAndHelp)
{
    for (auto* child : editor->children())
    {
        SCOPED_TRACE (child->getTitle());
        EXPECT_TRUE (child->getTitle().isNotEmpty());
        EXPECT_TRUE (child->getHelpText().isNotEmpty());
        // Not every component has to be a tooltip client; for those that are, the tooltip and the
        // help text must be the same words.
        if (auto* tooltipClient = dynamic_cast<juce::TooltipClient*> (child))
        {
            EXPECT_EQ (tooltipClient->getTooltip(), child->getHelpText());
        }
    }
}
} // namespace

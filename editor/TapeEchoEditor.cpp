// The editor's construction from the control table, its layout and the static panel.
#include "TapeEchoEditor.h"

#include "ArtworkGeometry.h"
#include "ControlTable.h"
#include "PanelLayout.h"
#include "Style.h"
#include "TavilonResources.h"

const char* const TapeEchoEditor::makerWebAddress = "";

namespace
{
// ImageCache keys an entry by the address of the data, so asking again for the same resource while
// it is cached returns the decoded image instead of decoding it anew. Data that cannot be decoded
// gives an invalid image, which the painting code tests for.
juce::Image imageFrom (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Position and size are rounded separately, so a right edge can land a pixel away from the rounded
// x + w: at s = 1.3, x = 1 and w = 1 give 1 and 1, an edge at 2, where 2.6 would round to 3.
juce::Rectangle<int> scaled (const panel::Rect& r, float s)
{
    return { juce::roundToInt (r.x * s), juce::roundToInt (r.y * s), juce::roundToInt (r.w * s),
             juce::roundToInt (r.h * s) };
}

// A juce::String made straight from a char pointer expects plain ASCII; the UTF-8 wrapper lets the
// table's texts hold other characters.
juce::String fromUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Sets the words a screen reader and the tooltip give for a control.
void describe (juce::Component& c, const juce::String& title, const juce::String& tooltip)
{
    c.setTitle (title);
    c.setHelpText (tooltip);
    // Whether a component can hold a tooltip depends on its class, so the cast decides; one that
    // cannot still gets its title and help text.
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tooltip);
}

// The context-click handler of a control that has one.
teui::ContextClick* contextClickOf (juce::Component& c)
{
    // The returned pointer refers to a member of the control itself and lives exactly as long as
    // the control.
    if (auto* knob = dynamic_cast<teui::Knob*> (&c))
        return &knob->contextClick;
    if (auto* fader = dynamic_cast<teui::Fader*> (&c))
        return &fader->contextClick;
    if (auto* pill = dynamic_cast<teui::Pill*> (&c))
        return &pill->contextClick;
    return nullptr;
}

// Being constexpr lets the static_assert below count the table's rows at compile time.
constexpr size_t countRows (bool (*has) (const controls::Row&))
{
    size_t n = 0;
    for (const auto& row : controls::rows)
        n += has (row) ? 1u : 0u;
    return n;
}

// The non-null style pointer is what marks a row's kind. knobs() and pills() cast on the strength
// of it, so a style must sit on a row whose child has the matching class.
constexpr bool isKnob (const controls::Row& row) { return row.style.knob != nullptr; }
constexpr bool isPill (const controls::Row& row) { return row.style.pill != nullptr; }

// These counts are the array sizes in knobs() and pills(), which fill their results without a
// bounds check. A new knob or pill in the table needs both arrays and this line changed together.
static_assert (countRows (isKnob) == 14 && countRows (isPill) == 18, "fourteen knobs and eighteen pills");
} // namespace

TapeEchoEditor::TapeEchoEditor (TapeEchoProcessor& p)
    : AudioProcessorEditor (p), echoProcessor (p)
{
    // Read before anything below can resize the window.
    const int storedWidth = echoProcessor.getEditorWidth();

    // Keeps resized() from storing the sizes passed through during construction as if the user had
    // chosen them.
    constructing = true;
    // The cached background fills the whole editor, so JUCE need not paint whatever lies behind
    // it.
    setOpaque (true);

    // Every control from its row of the table: caption, tooltip, widget settings, attachment;
    // added in declaration order, so later ones lie on top.
    const auto capImage = imageFrom (TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize);
    const auto shadowImage = imageFrom (TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize);
    auto& tree = echoProcessor.parameters;
    const auto all = children();

    // The index alone ties a child to its row, so children() and controls::rows must keep the same
    // order.
    for (size_t i = 0; i < panel::controlCount; ++i)
    {
        const auto& row = controls::rows[i];
        auto& child = *all[i];
        describe (child, fromUtf8 (row.title), fromUtf8 (row.tooltip));

        if (const auto* style = row.style.knob)
        {
            // The cast on the next line is unchecked in release builds; this catches a table row
            // out of step with children() in debug builds.
            jassert (dynamic_cast<teui::Knob*> (&child) != nullptr);
            auto& knob = static_cast<teui::Knob&> (child);
            knob.label = fromUtf8 (row.caption);
            knob.tickColour = juce::Colour (teui::colours::amber);
            // juce::Image is a counted reference, so the knobs share one set of pixels.
            knob.capImage = capImage;
            knob.capDiameter = artwork::capDiameter;
            knob.capCentre = { artwork::capCentreX, artwork::capCentreY };
            knob.shadowImage = shadowImage;
            knob.shadowDiameter = artwork::shadowDiameter;
            knob.shadowCentre = { artwork::shadowCentreX, artwork::shadowCentreY };
            knob.gapAbove = style->gapAbove;
            knob.gapBelow = style->gapBelow;
            knob.labelSize = style->labelSize;
            knob.valueSize = style->valueSize;
            knob.valueOffset = style->valueOffset;
            knob.arcOrigin = style->arcOrigin;
        }
        else if (const auto* pillStyle = row.style.pill)
        {
            jassert (dynamic_cast<teui::Pill*> (&child) != nullptr);
            auto& pill = static_cast<teui::Pill&> (child);
            pill.text = fromUtf8 (row.caption);
            pill.colour = juce::Colour (pillStyle->colour);
            pill.textSize = pillStyle->textSize;
            pill.hasLamp = pillStyle->hasLamp;
            pill.momentary = pillStyle->momentary;
            if (pillStyle->toggleable)
                pill.setToggleable (true);
            // JUCE then flips the toggle state before the click callbacks run; without it, a click
            // leaves the state for other code to set.
            if (pillStyle->clickingToggles)
                pill.setClickingTogglesState (true);
        }
        else if (const auto* meterStyle = row.style.meter)
        {
            jassert (dynamic_cast<teui::Meter*> (&child) != nullptr);
            auto& meter = static_cast<teui::Meter&> (child);
            meter.label = fromUtf8 (row.caption);
            meter.minDb = meterStyle->minDb;
            meter.showClip = meterStyle->showClip;
            meter.labelWidth = meterStyle->labelWidth;
            meter.clipWidth = meterStyle->clipWidth;
            meter.clipGap = meterStyle->clipGap;
        }
        else if (auto* fader = dynamic_cast<teui::Fader*> (&child))
        {
            // Faders carry none of the three styles, so they are recognised by class; a child that
            // fails this cast too gets just its title and tooltip here.
            fader->colour = juce::Colour (teui::colours::amber);
            // The value bubble shows while dragging and on hover, as a child of the editor, and a
            // hover bubble goes after 2000 ms.
            fader->setPopupDisplayEnabled (true, true, this, 2000);
        }

        // The parameter ID must exist in the tree, as the result is dereferenced unchecked. The
        // attachment vectors are declared after the controls, so they are destroyed first and
        // never outlive a control they listen to.
        if (row.attachment == controls::Attachment::slider)
            sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (
                *tree.getParameter (row.parameterId), static_cast<juce::Slider&> (child), nullptr));
        else if (row.attachment == controls::Attachment::button)
            buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (
                *tree.getParameter (row.parameterId), static_cast<juce::Button&> (child), nullptr));

        // A context click asks the host for the parameter's menu; the controls without a
        // parameter (A, B, COPY, undo, redo, window size, padlock, preset box) ignore it.
        if (row.parameterId != nullptr)
            if (auto* click = contextClickOf (child))
                click->onContextMenu = [this, parameterId = juce::String (row.parameterId)] { showHostMenu (parameterId); };

        addAndMakeVisible (child);
    }

    // What the controls without an attachment do.
    for (int i = 0; i < 3; ++i)
        headPills()[(size_t) i]->onClick = [this, i] { toggleModeElement (i); };
    reverbOn.onClick = [this] { toggleModeElement (3); };
    moveSplice.onClick = [this] { flipParameter ("splice"); };
    // The position in tapePills() is the stored value: new is 0, worn 1, old 2. Reordering that
    // array would change what the buttons set.
    for (int j = 0; j < 3; ++j)
        tapePills()[(size_t) j]->onClick = [this, j] { setParameterPlain ("age", j); };
    power.onClick = [this] { flipParameter ("bypass"); };
    slotA.onClick = [this] { echoProcessor.selectSlot (0); };
    slotB.onClick = [this] { echoProcessor.selectSlot (1); };
    copy.onClick = [this] { echoProcessor.copyToOtherSlot(); };
    undo.onClick = [this] { echoProcessor.undo(); };
    redo.onClick = [this] { echoProcessor.redo(); };
    windowSize.onClick = [this] { showWindowSizeMenu(); };

    mixLock.setClickingTogglesState (true);
    mixLock.setToggleState (echoProcessor.isMixLocked(), juce::dontSendNotification);
    // The click has already flipped the lock when this runs, so getToggleState() is the new state.
    mixLock.onClick = [this] { echoProcessor.setMixLocked (mixLock.getToggleState()); };

    presetBox.onStep = [this] (int delta) { stepPreset (delta); };
    presetBox.onClick = [this] { showPresetMenu(); };

    // The rate/note knob's menu is for the parameter it shows.
    rateNote.contextClick.onContextMenu = [this] { showHostMenu (syncShown == 1 ? "note" : "rate"); };

    makerLogo = imageFrom (TavilonResources::logo_yellow_png, TavilonResources::logo_yellow_pngSize);

    // Size: 3 : 1 between 600 x 200 and 2400 x 800, at the stored width.
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumWidth / 3, maximumWidth, maximumWidth / 3);
    getConstrainer()->setFixedAspectRatio (3.0);
    // A stored width outside the limits is replaced by the default, not clamped: 599 opens at
    // defaultWidth, 600 is kept.
    const int width = storedWidth >= minimumWidth && storedWidth <= maximumWidth ? storedWidth : defaultWidth;
    // Multiplying first matters in integer arithmetic, since height / width alone would be 0. A
    // width of 600 gives a height of 200.
    setSize (width, width * (int) teui::referenceHeight / (int) teui::referenceWidth);

    // From here on, each resize is stored in the processor.
    constructing = false;

    // One tick by hand brings the display up to date before the first paint, including the
    // rate/note attachment, which the timer sets up.
    timerCallback();
    startTimer (timerIntervalMs);

    // The flag extends the listening to components nested inside the controls.
    addMouseListener (&childMouseEvents, true);
}

TapeEchoEditor::~TapeEchoEditor()
{
    // No tick may arrive while the members are being destroyed.
    stopTimer();
    // The listener is a member and dies before the Component base that holds a pointer to it.
    removeMouseListener (&childMouseEvents);
}

// The order here must match panel::placements and controls::rows, which are read with the same
// index. The compiler rejects too many entries, but too few would leave null pointers at the end,
// and two swapped ones would take each other's place and settings.
std::array<juce::Component*, panel::controlCount> TapeEchoEditor::children() noexcept
{
    return { &rateNote, &feedback, &echo, &reverb, &bass, &treble, &wow, &lowCut, &highCut,
             &input, &output, &mix, &duck, &release, &echoPan, &reverbPan,
             &head1, &head2, &head3, &reverbOn, &sync, &moveSplice, &newTape, &wornTape, &oldTape,
             &echoIn, &wetOnly, &power, &slotA, &slotB, &copy, &undo, &redo, &windowSize,
             &mixLock, &inputMeter, &outputMeter, &presetBox };
}

// Picks the knobs out of children() by their rows, keeping the order, so rateNote is first and
// release last.
std::array<teui::Knob*, 14> TapeEchoEditor::knobs() noexcept
{
    std::array<teui::Knob*, 14> result {};
    const auto all = children();
    size_t n = 0;
    for (size_t i = 0; i < panel::controlCount; ++i)
        if (isKnob (controls::rows[i]))
            result[n++] = static_cast<teui::Knob*> (all[i]);
    return result;
}

// Works as knobs() does: head1, entry 16 of children(), becomes entry 0 and windowSize, entry 33,
// becomes entry 17.
std::array<teui::Pill*, 18> TapeEchoEditor::pills() noexcept
{
    std::array<teui::Pill*, 18> result {};
    const auto all = children();
    size_t n = 0;
    for (size_t i = 0; i < panel::controlCount; ++i)
        if (isPill (controls::rows[i]))
            result[n++] = static_cast<teui::Pill*> (all[i]);
    return result;
}

//==============================================================================
void TapeEchoEditor::resized()
{
    // The width alone sets the scale; the constrainer's fixed 3 : 1 proportions make the height
    // follow.
    const float s = (float) getWidth() / teui::referenceWidth;
    scale = s;

    if (! constructing)
        echoProcessor.setEditorWidth (getWidth());

    for (auto* knob : knobs())
        knob->scale = s;
    for (auto* pill : pills())
        pill->scale = s;
    echoPan.scale = reverbPan.scale = s;
    inputMeter.scale = outputMeter.scale = s;
    mixLock.scale = s;
    presetBox.scale = s;
    menuLook->scale = s;

    // At defaultWidth the scale is 1 and the button reads "100 %".
    windowSize.text = juce::String (juce::roundToInt (s * 100.0f)) + " %";

    const auto all = children();
    static_assert (std::tuple_size<decltype (all)>::value == panel::controlCount, "one child per placement");
    for (size_t i = 0; i < panel::controlCount; ++i)
        all[i]->setBounds (scaled (panel::placements[i].bounds, s));

    // paint() compares just the width and the pixel scale, so dropping the image here is what
    // forces a redraw after a change of height alone.
    backgroundCache = {};
    repaint();
}

juce::Rectangle<int> TapeEchoEditor::modeDisplayArea() const
{
    // Uses the scale left by the last resized(), so it lines up with the children placed there.
    return scaled (panel::modeDisplay, scale);
}

//==============================================================================
void TapeEchoEditor::paint (juce::Graphics& g)
{
    const float p = teui::physicalPixelScale (g);

    // The exact float comparison is sound because p is compared with its own earlier value; it
    // differs when the window moves to a display of another density.
    if (backgroundCache.isNull() || p != backgroundScale || getWidth() != backgroundWidth)
    {
        // The image is sized in physical pixels: a 600 x 200 editor at p = 2 gets 1200 x 400. jmax
        // keeps an editor of zero size from asking for an empty image.
        backgroundCache = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * p)),
                                       juce::jmax (1, juce::roundToInt ((float) getHeight() * p)), true,
                                       juce::NativeImageType());
        backgroundScale = p;
        backgroundWidth = getWidth();
        ++backgroundRebuilds;

        juce::Graphics cacheGraphics (backgroundCache);
        // Lets paintBackground() draw in editor coordinates whatever the pixel density.
        cacheGraphics.addTransform (juce::AffineTransform::scale (p));
        paintBackground (cacheGraphics);
    }

    g.drawImage (backgroundCache, getLocalBounds().toFloat());
    // Drawn afresh over the cache on each paint, so a change of mode or message costs no
    // background rebuild.
    paintModeDisplay (g);
}

void TapeEchoEditor::paintBackground (juce::Graphics& g)
{
    const float s = scale;

    // Remains visible as a plain panel if the artwork cannot be decoded.
    g.fillAll (juce::Colour (teui::colours::panel));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto panelImage = imageFrom (TavilonResources::panel_bg_jpg, TavilonResources::panel_bg_jpgSize);
    if (panelImage.isValid())
        g.drawImage (panelImage, { 0.0f, 0.0f, teui::referenceWidth * s, teui::referenceHeight * s });

    const auto nameImage = imageFrom (TavilonResources::name_logo_png, TavilonResources::name_logo_pngSize);
    if (nameImage.isValid())
    {
        // The height is fixed and the width follows from the image's proportions, so stretchToFit
        // does not distort it. The rectangle is built in reference units and scaled once at the
        // end.
        const float h = panel::nameLogoHeight;
        const float w = h * (float) nameImage.getWidth() / (float) nameImage.getHeight();
        g.drawImage (nameImage, juce::Rectangle<float> (panel::nameLogoCentreX - w * 0.5f, panel::nameLogoTop, w, h) * s,
                     juce::RectanglePlacement::stretchToFit);
    }

    if (makerLogo.isValid())
    {
        // The other way round from the name: the width is fixed, and the height follows, centred
        // on makerLogoCentreY.
        const float w = panel::makerLogoWidth;
        const float h = w * (float) makerLogo.getHeight() / (float) makerLogo.getWidth();
        g.drawImage (makerLogo, juce::Rectangle<float> (panel::makerLogoLeft, panel::makerLogoCentreY - h * 0.5f, w, h) * s,
                     juce::RectanglePlacement::stretchToFit);
    }

    const auto title = juce::Colour (teui::colours::title);
    const auto label = juce::Colour (teui::colours::label);

    g.setFont (teui::panelFont (15.0f * s, 0.06f));
    teui::drawShadowText (g, "ECHO", scaled (panel::echoTitle, s).toFloat(), juce::Justification::centredLeft, title, s);
    teui::drawShadowText (g, "TONE", scaled (panel::toneTitle, s).toFloat(), juce::Justification::centredLeft, title, s);

    const struct
    {
        float centreX;
        const char* caption;
    } faderCaptions[] = { { panel::echoPanCentreX, "ECHO PAN" }, { panel::reverbPanCentreX, "REVERB PAN" } };

    for (const auto& fader : faderCaptions)
    {
        // The caption box spans cx - 60 to cx + 60; the L and R boxes, each 12 wide, adjoin it
        // from cx - 72 and from cx + 60.
        const float cx = fader.centreX;
        g.setFont (teui::panelFont (11.5f * s, 0.08f));
        teui::drawShadowText (g, fader.caption, scaled ({ cx - 60.0f, 271.0f, 120.0f, 16.0f }, s).toFloat(),
                              juce::Justification::centred, label, s);
        g.setFont (teui::panelFont (11.0f * s));
        // 0xcc is 204 of 255, or 80 % opacity. The cast picks the 8-bit overload of withAlpha; a
        // bare int would be ambiguous with the float one.
        const auto ends = label.withAlpha ((juce::uint8) 0xcc);
        teui::drawShadowText (g, "L", scaled ({ cx - 72.0f, 282.0f, 12.0f, 28.0f }, s).toFloat(), juce::Justification::centred, ends, s);
        teui::drawShadowText (g, "R", scaled ({ cx + 60.0f, 282.0f, 12.0f, 28.0f }, s).toFloat(), juce::Justification::centred, ends, s);
    }

    g.setFont (teui::plainFont (11.0f * s));
    teui::drawShadowText (g, "on / bypass", scaled (panel::powerCaption, s).toFloat(), juce::Justification::centred,
                          label.withAlpha ((juce::uint8) 0xcc), s);
}

#include "TapeEchoEditor.h"

#include "ArtworkGeometry.h"
#include "FactoryPresets.h"
#include "ModeTable.h"
#include "PanelLayout.h"
#include "Style.h"
#include "TavilonResources.h"
#include "UserPresets.h"

#include <cmath>

const char* const TapeEchoEditor::makerWebAddress = "";

const char* const TapeEchoEditor::modeDisplayNames[12] = {
    "HEAD 1", "HEAD 2", "HEAD 3", "HEADS 2+3",
    "HEAD 1 + REVERB", "HEAD 2 + REVERB", "HEAD 3 + REVERB", "HEADS 1+2 + REVERB",
    "HEADS 2+3 + REVERB", "HEADS 1+3 + REVERB", "ALL HEADS + REVERB", "REVERB ONLY"
};

namespace
{
constexpr int factoryCount = (int) factoryPresets.size();
constexpr int userItemBase = 1000;
constexpr int noUserPresetsItem = -1;
constexpr int saveItem = 9001, loadItem = 9002, showFolderItem = 9003;
constexpr int windowSizes[] = { 50, 75, 100, 125, 150, 200 };

int modeFrom (float plainValue)
{
    return juce::jlimit (0, ModeTable::numModes - 1, (int) std::lround (plainValue));
}

juce::Image imageFrom (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

juce::Rectangle<int> scaled (const panel::Rect& r, float s)
{
    return { juce::roundToInt (r.x * s), juce::roundToInt (r.y * s), juce::roundToInt (r.w * s),
             juce::roundToInt (r.h * s) };
}

// Sets the words a screen reader and the tooltip give for a control.
void describe (juce::Component& c, const juce::String& title, const juce::String& tooltip)
{
    c.setTitle (title);
    c.setHelpText (tooltip);
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tooltip);
}
} // namespace

TapeEchoEditor::TapeEchoEditor (TapeEchoProcessor& p)
    : AudioProcessorEditor (p), echoProcessor (p)
{
    const int storedWidth = echoProcessor.getEditorWidth();

    constructing = true;
    setOpaque (true);

    // Knobs.
    struct KnobSetup
    {
        teui::Knob& knob;
        const char* label;
        const char* tooltip;
    };
    const KnobSetup knobSetups[] = {
        { rateNote, "RATE", "Rate: the tape speed, so the time of every head (each head button shows its time). With SYNC: NOTE, the note values of heads 1 / 2 / 3." },
        { feedback, "FEEDBACK", "Feedback: how much of the echo goes back onto the tape. High settings run away into oscillation, as on the machine." },
        { echo, "ECHO", "Echo level." },
        { reverb, "REVERB", "Reverb level (in the modes with the reverb)." },
        { bass, "BASS", "Bass of the echo (the machine's tone control; middle = flat)." },
        { treble, "TREBLE", "Treble of the echo (the machine's tone control; middle = flat)." },
        { wow, "WOW / FLUTTER", "Wow and flutter of the tape: 0 = steady, 100 % = as the machine, 200 % = a worn transport." },
        { lowCut, "LOW CUT", "Low cut inside the loop: every repeat gets thinner than the one before (Off at the left)." },
        { highCut, "HIGH CUT", "High cut inside the loop: every repeat gets darker than the one before (Off at the right)." },
        { input, "INPUT", "Input level into the machine: higher drives the tape harder." },
        { output, "OUTPUT", "Output level." },
        { mix, "MIX", "Mix: 50 % = the dry signal and the echo both full (as the machine), 100 % = the echo only, 0 = dry only." },
        { duck, "DUCK", "Duck: the echo dips while you play and comes back in the gaps (0 = off)." },
        { release, "RELEASE", "Duck release: how fast the echo comes back after ducking." },
    };

    const auto capImage = imageFrom (TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize);
    const auto shadowImage = imageFrom (TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize);

    for (const auto& setup : knobSetups)
    {
        auto& knob = setup.knob;
        knob.label = setup.label;
        describe (knob, setup.label, setup.tooltip);
        knob.tickColour = juce::Colour (teui::colours::amber);
        addAndMakeVisible (knob);

        knob.capImage = capImage;
        knob.capDiameter = artwork::capDiameter;
        knob.capCentre = { artwork::capCentreX, artwork::capCentreY };
        knob.shadowImage = shadowImage;
        knob.shadowDiameter = artwork::shadowDiameter;
        knob.shadowCentre = { artwork::shadowCentreX, artwork::shadowCentreY };
    }

    for (auto* knob : { &rateNote, &feedback, &echo, &reverb })
    {
        knob->gapAbove = -1.0f;
        knob->gapBelow = -7.0f;
    }
    for (auto* knob : { &bass, &treble, &wow })
    {
        knob->gapAbove = -3.0f;
        knob->gapBelow = -6.0f;
        knob->labelSize = 11.0f;
    }
    for (auto* knob : { &lowCut, &highCut })
    {
        knob->gapAbove = -4.0f;
        knob->gapBelow = -11.0f;
        knob->labelSize = 11.0f;
        knob->valueSize = 11.0f;
        knob->valueOffset = 0.5f;
    }
    for (auto* knob : { &input, &output, &mix, &duck, &release })
    {
        knob->gapAbove = -5.0f;
        knob->gapBelow = -12.0f;
        knob->labelSize = 10.5f;
        knob->valueSize = 11.0f;
        knob->valueOffset = 3.0f;
    }
    for (auto* knob : { &bass, &treble, &wow, &input, &output, &mix })
        knob->arcOrigin = 0.5f;
    highCut.arcOrigin = 1.0f;

    auto& tree = echoProcessor.parameters;
    auto attach = [&tree] (juce::Slider& slider, const char* id)
    {
        return std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (id), slider, nullptr);
    };
    feedbackAttachment = attach (feedback, "feedback");
    echoAttachment = attach (echo, "echo");
    reverbAttachment = attach (reverb, "reverb");
    bassAttachment = attach (bass, "bass");
    trebleAttachment = attach (treble, "treble");
    wowAttachment = attach (wow, "wowdepth");
    lowCutAttachment = attach (lowCut, "lowcut");
    highCutAttachment = attach (highCut, "highcut");
    inputAttachment = attach (input, "input");
    outputAttachment = attach (output, "output");
    mixAttachment = attach (mix, "mix");
    duckAttachment = attach (duck, "duck");
    releaseAttachment = attach (release, "duckrel");

    // Faders.
    for (auto* fader : { &echoPan, &reverbPan })
    {
        fader->colour = juce::Colour (teui::colours::amber);
        fader->setPopupDisplayEnabled (true, true, this, 2000);
        addAndMakeVisible (*fader);
    }
    describe (echoPan, "ECHO PAN", "Echo pan: where the echo sits, left to right (middle = as the machine).");
    describe (reverbPan, "REVERB PAN", "Reverb pan: where the reverb sits, left to right (middle = as the machine).");
    echoPanAttachment = attach (echoPan, "echopan");
    reverbPanAttachment = attach (reverbPan, "revpan");

    auto setupPill = [this] (teui::Pill& pill, const juce::String& text, juce::uint32 colour, float textSize,
                             const juce::String& tooltip, const juce::String& title)
    {
        pill.text = text;
        pill.colour = juce::Colour (colour);
        pill.textSize = textSize;
        describe (pill, title, tooltip);
        addAndMakeVisible (pill);
    };

    // Head and reverb buttons.
    const char* headTooltips[] = {
        "Head 1, the shortest echo. Lit = it plays in this mode; the time under it is its delay now. A click adds or drops it (only as the machine's modes allow).",
        "Head 2, the middle echo. Lit = it plays in this mode; the time under it is its delay now. A click adds or drops it (only as the machine's modes allow).",
        "Head 3, the longest echo. Lit = it plays in this mode; the time under it is its delay now. A click adds or drops it (only as the machine's modes allow).",
    };
    for (int i = 0; i < 3; ++i)
    {
        auto& pill = *headPills()[(size_t) i];
        const auto caption = "HEAD " + juce::String (i + 1);
        setupPill (pill, caption, teui::colours::accent, 12.0f, headTooltips[i], caption);
        pill.hasLamp = true;
        pill.setToggleable (true);
        pill.onClick = [this, i] { toggleModeElement (i); };
    }
    setupPill (reverbOn, "REVERB", teui::colours::accent, 12.0f,
               "Reverb (the spring). Lit = it plays in this mode. A click adds or drops it (only as the machine's modes allow).", "REVERB");
    reverbOn.hasLamp = true;
    reverbOn.setToggleable (true);
    reverbOn.onClick = [this] { toggleModeElement (3); };

    // Tape and routing buttons.
    setupPill (sync, "SYNC", teui::colours::accent, 12.5f,
               "Sync: the heads in time with the song (RATE becomes NOTE: the note values of heads 1 / 2 / 3, in quarter notes).", "SYNC");
    setupPill (moveSplice, "MOVE SPLICE", teui::colours::title, 12.5f,
               "Move splice: puts the tape's splice just before the heads (the loop's join passes at another moment).", "MOVE SPLICE");
    moveSplice.momentary = true;
    moveSplice.onClick = [this] { flipParameter ("splice"); };

    const char* tapeCaptions[] = { "NEW TAPE", "WORN TAPE", "OLD TAPE" };
    const char* tapeTooltips[] = { "Tape: new.", "Tape: worn (the default).", "Tape: old." };
    for (int j = 0; j < 3; ++j)
    {
        auto& pill = *tapePills()[(size_t) j];
        setupPill (pill, tapeCaptions[j], teui::colours::accent, 12.5f, tapeTooltips[j], tapeCaptions[j]);
        pill.setToggleable (true);
        pill.onClick = [this, j] { setParameterPlain ("age", j); };
    }

    setupPill (echoIn, "ECHO IN", teui::colours::accent, 12.5f,
               "Echo in: off = nothing new goes onto the tape; the repeats already on it play on.", "ECHO IN");
    setupPill (wetOnly, "WET ONLY", teui::colours::accent, 12.5f,
               "Wet only: the echo and the reverb alone, for a send / aux.", "WET ONLY");
    for (auto* pill : { &sync, &echoIn, &wetOnly })
        pill->setClickingTogglesState (true);
    auto attachButton = [&tree] (juce::Button& button, const char* id)
    {
        return std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (id), button, nullptr);
    };
    syncAttachment = attachButton (sync, "sync");
    echoInAttachment = attachButton (echoIn, "echoin");
    wetOnlyAttachment = attachButton (wetOnly, "wetonly");

    // Power, compare slots, undo and window size.
    setupPill (power, "POWER", teui::colours::power, 13.0f, "Power: off = the input passes untouched.", "POWER");
    power.setToggleable (true);
    power.onClick = [this] { flipParameter ("bypass"); };

    setupPill (slotA, "A", teui::colours::accent, 11.5f, "Settings A", "Settings A");
    setupPill (slotB, "B", teui::colours::accent, 11.5f, "Settings B", "Settings B");
    slotA.setToggleable (true);
    slotB.setToggleable (true);
    slotA.onClick = [this] { echoProcessor.selectSlot (0); };
    slotB.onClick = [this] { echoProcessor.selectSlot (1); };

    setupPill (copy, "COPY", teui::colours::title, 11.5f, "Copy these settings into the other slot (A to B or B to A).", "COPY");
    copy.onClick = [this] { echoProcessor.copyToOtherSlot(); };
    setupPill (undo, juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb6")), teui::colours::title, 20.0f, "Undo the last change", "Undo");
    undo.onClick = [this] { echoProcessor.undo(); };
    setupPill (redo, juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb7")), teui::colours::title, 20.0f, "Redo", "Redo");
    redo.onClick = [this] { echoProcessor.redo(); };
    setupPill (windowSize, "100 %", teui::colours::title, 11.0f, "Window size", "Window size");
    windowSize.onClick = [this] { showWindowSizeMenu(); };
    for (auto* pill : { &copy, &undo, &redo, &windowSize })
        pill->momentary = true;

    // Mix lock.
    mixLock.setClickingTogglesState (true);
    mixLock.setToggleState (echoProcessor.isMixLocked(), juce::dontSendNotification);
    mixLock.onClick = [this] { echoProcessor.setMixLocked (mixLock.getToggleState()); };
    describe (mixLock, "MIX LOCK", "MIX LOCK: presets keep this mix");
    addAndMakeVisible (mixLock);

    // Meters.
    inputMeter.label = "INPUT";
    inputMeter.minDb = -48.0f;
    inputMeter.labelWidth = 74.0f;
    inputMeter.clipWidth = 69.0f;
    inputMeter.clipGap = 18.4f;
    describe (inputMeter, "INPUT", "Input level (0 dB = full scale).");
    addAndMakeVisible (inputMeter);

    outputMeter.label = "OUTPUT";
    outputMeter.minDb = -48.0f;
    outputMeter.showClip = true;
    outputMeter.labelWidth = 74.0f;
    outputMeter.clipWidth = 75.0f;
    outputMeter.clipGap = 18.4f;
    describe (outputMeter, "OUTPUT", "Output level (0 dB = full scale; CLIP lights when the output goes over it).");
    addAndMakeVisible (outputMeter);

    // Preset box.
    presetBox.onStep = [this] (int delta) { stepPreset (delta); };
    presetBox.onClick = [this] { showPresetMenu(); };
    describe (presetBox, "Presets", "Presets: click for the list, arrows step through them");
    addAndMakeVisible (presetBox);

    makerLogo = imageFrom (TavilonResources::logo_yellow_png, TavilonResources::logo_yellow_pngSize);

    // Size: 3 : 1 between 600 x 200 and 2400 x 800, at the stored width.
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumWidth / 3, maximumWidth, maximumWidth / 3);
    getConstrainer()->setFixedAspectRatio (3.0);
    const int width = storedWidth >= minimumWidth && storedWidth <= maximumWidth ? storedWidth : defaultWidth;
    setSize (width, width * 400 / 1200);

    constructing = false;

    // A context click on a control asks the host for that parameter's menu; the rest (A, B,
    // COPY, undo, redo, window size, padlock, preset box) have no parameter and ignore it.
    const std::pair<teui::ContextClick*, const char*> parameterControls[] = {
        { &feedback.contextClick, "feedback" }, { &echo.contextClick, "echo" }, { &reverb.contextClick, "reverb" },
        { &bass.contextClick, "bass" }, { &treble.contextClick, "treble" }, { &wow.contextClick, "wowdepth" },
        { &lowCut.contextClick, "lowcut" }, { &highCut.contextClick, "highcut" }, { &input.contextClick, "input" },
        { &output.contextClick, "output" }, { &mix.contextClick, "mix" }, { &duck.contextClick, "duck" },
        { &release.contextClick, "duckrel" }, { &echoPan.contextClick, "echopan" }, { &reverbPan.contextClick, "revpan" },
        { &head1.contextClick, "mode" }, { &head2.contextClick, "mode" }, { &head3.contextClick, "mode" },
        { &reverbOn.contextClick, "mode" }, { &sync.contextClick, "sync" }, { &moveSplice.contextClick, "splice" },
        { &newTape.contextClick, "age" }, { &wornTape.contextClick, "age" }, { &oldTape.contextClick, "age" },
        { &echoIn.contextClick, "echoin" }, { &wetOnly.contextClick, "wetonly" }, { &power.contextClick, "bypass" },
    };
    for (const auto& [click, id] : parameterControls)
        click->onContextMenu = [this, parameterId = juce::String (id)] { showHostMenu (parameterId); };
    rateNote.contextClick.onContextMenu = [this] { showHostMenu (syncShown == 1 ? "note" : "rate"); };

    timerCallback();
    startTimer (timerIntervalMs);

    addMouseListener (&childMouseEvents, true);
}

TapeEchoEditor::~TapeEchoEditor()
{
    stopTimer();
    removeMouseListener (&childMouseEvents);
}

std::array<juce::Component*, 38> TapeEchoEditor::children() noexcept
{
    return { &rateNote, &feedback, &echo, &reverb, &bass, &treble, &wow, &lowCut, &highCut,
             &input, &output, &mix, &duck, &release, &echoPan, &reverbPan,
             &head1, &head2, &head3, &reverbOn, &sync, &moveSplice, &newTape, &wornTape, &oldTape,
             &echoIn, &wetOnly, &power, &slotA, &slotB, &copy, &undo, &redo, &windowSize,
             &mixLock, &inputMeter, &outputMeter, &presetBox };
}

std::array<teui::Knob*, 14> TapeEchoEditor::knobs() noexcept
{
    return { &rateNote, &feedback, &echo, &reverb, &bass, &treble, &wow, &lowCut, &highCut,
             &input, &output, &mix, &duck, &release };
}

std::array<teui::Pill*, 18> TapeEchoEditor::pills() noexcept
{
    return { &head1, &head2, &head3, &reverbOn, &sync, &moveSplice, &newTape, &wornTape, &oldTape,
             &echoIn, &wetOnly, &power, &slotA, &slotB, &copy, &undo, &redo, &windowSize };
}

//==============================================================================
void TapeEchoEditor::resized()
{
    const float s = (float) getWidth() / 1200.0f;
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

    windowSize.text = juce::String (juce::roundToInt (s * 100.0f)) + " %";

    const auto all = children();
    static_assert (std::tuple_size<decltype (all)>::value == panel::controlCount, "one child per placement");
    for (size_t i = 0; i < panel::controlCount; ++i)
        all[i]->setBounds (scaled (panel::placements[i].bounds, s));

    backgroundCache = {};
    repaint();
}

juce::Rectangle<int> TapeEchoEditor::modeDisplayArea() const
{
    return scaled (panel::modeDisplay, scale);
}

//==============================================================================
void TapeEchoEditor::paint (juce::Graphics& g)
{
    const float p = teui::physicalPixelScale (g);

    if (backgroundCache.isNull() || p != backgroundScale || getWidth() != backgroundWidth)
    {
        backgroundCache = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * p)),
                                       juce::jmax (1, juce::roundToInt ((float) getHeight() * p)), true,
                                       juce::NativeImageType());
        backgroundScale = p;
        backgroundWidth = getWidth();
        ++backgroundRebuilds;

        juce::Graphics cacheGraphics (backgroundCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (p));
        paintBackground (cacheGraphics);
    }

    g.drawImage (backgroundCache, getLocalBounds().toFloat());
    paintModeDisplay (g);
}

void TapeEchoEditor::paintBackground (juce::Graphics& g)
{
    const float s = scale;

    g.fillAll (juce::Colour (teui::colours::panel));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto panelImage = imageFrom (TavilonResources::panel_bg_jpg, TavilonResources::panel_bg_jpgSize);
    if (panelImage.isValid())
        g.drawImage (panelImage, { 0.0f, 0.0f, 1200.0f * s, 400.0f * s });

    const auto nameImage = imageFrom (TavilonResources::name_logo_png, TavilonResources::name_logo_pngSize);
    if (nameImage.isValid())
    {
        const float h = panel::nameLogoHeight;
        const float w = h * (float) nameImage.getWidth() / (float) nameImage.getHeight();
        g.drawImage (nameImage, juce::Rectangle<float> (panel::nameLogoCentreX - w * 0.5f, panel::nameLogoTop, w, h) * s,
                     juce::RectanglePlacement::stretchToFit);
    }

    if (makerLogo.isValid())
    {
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
        const float cx = fader.centreX;
        g.setFont (teui::panelFont (11.5f * s, 0.08f));
        teui::drawShadowText (g, fader.caption, scaled ({ cx - 60.0f, 271.0f, 120.0f, 16.0f }, s).toFloat(),
                              juce::Justification::centred, label, s);
        g.setFont (teui::panelFont (11.0f * s));
        const auto ends = label.withAlpha ((juce::uint8) 0xcc);
        teui::drawShadowText (g, "L", scaled ({ cx - 72.0f, 282.0f, 12.0f, 28.0f }, s).toFloat(), juce::Justification::centred, ends, s);
        teui::drawShadowText (g, "R", scaled ({ cx + 60.0f, 282.0f, 12.0f, 28.0f }, s).toFloat(), juce::Justification::centred, ends, s);
    }

    g.setFont (teui::plainFont (11.0f * s));
    teui::drawShadowText (g, "on / bypass", scaled (panel::powerCaption, s).toFloat(), juce::Justification::centred,
                          label.withAlpha ((juce::uint8) 0xcc), s);
}

void TapeEchoEditor::paintModeDisplay (juce::Graphics& g)
{
    const float s = scale;
    auto a = modeDisplayArea().toFloat();
    a = a.withTrimmedLeft (12.0f * s).withTrimmedRight (12.0f * s);

    if (message.isNotEmpty())
    {
        g.setFont (teui::panelFont (12.5f * s, 0.04f));
        teui::drawShadowText (g, message, a, juce::Justification::centred, juce::Colour (teui::colours::display), s);
        return;
    }

    const auto mode = juce::jlimit (0, ModeTable::numModes - 1, modeShown);

    g.setFont (teui::panelFont (11.5f * s, 0.1f));
    teui::drawShadowText (g, "MODE", a.removeFromLeft (juce::jmin (42.0f * s, a.getWidth())),
                          juce::Justification::centredLeft, juce::Colour (teui::colours::label).withAlpha ((juce::uint8) 0xcc), s);

    g.setFont (teui::panelFont (21.0f * s));
    teui::drawShadowText (g, juce::String (mode + 1), a.removeFromLeft (juce::jmin (34.0f * s, a.getWidth())),
                          juce::Justification::centredLeft, juce::Colour (teui::colours::display), s);

    if (syncShown == 1)
    {
        g.setFont (teui::panelFont (11.5f * s));
        teui::drawShadowText (g, juce::String (bpmShown, 1) + " BPM", a.removeFromRight (juce::jmin (72.0f * s, a.getWidth())),
                              juce::Justification::centredRight, juce::Colour (teui::colours::display), s);
    }

    g.setFont (teui::panelFont (12.5f * s, 0.03f));
    teui::drawShadowText (g, modeDisplayNames[mode], a, juce::Justification::centredLeft, juce::Colour (teui::colours::title), s);
}

//==============================================================================
float TapeEchoEditor::getPlainValue (const juce::String& parameterId) const
{
    auto* parameter = echoProcessor.parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return 0.0f;

    const float plain = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    return parameter->getNormalisableRange().snapToLegalValue (plain);
}

void TapeEchoEditor::setParameterPlain (const juce::String& parameterId, int value)
{
    auto* parameter = echoProcessor.parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    const float target = parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue ((float) value));
    if (std::abs (parameter->getValue() - target) < 1.0e-6f)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (target);
    parameter->endChangeGesture();
}

void TapeEchoEditor::flipParameter (const juce::String& parameterId)
{
    auto* parameter = echoProcessor.parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

//==============================================================================
void TapeEchoEditor::attachRateOrNote (bool syncOn)
{
    rateNoteAttachment.reset();
    rateNote.label = syncOn ? "NOTE" : "RATE";
    rateNote.setTitle (rateNote.label);
    rateNote.stepCount = syncOn ? 11 : 0;
    rateNote.tickColour = juce::Colour (teui::colours::amber);
    rateNoteAttachment = std::make_unique<juce::SliderParameterAttachment> (
        *echoProcessor.parameters.getParameter (syncOn ? "note" : "rate"), rateNote, nullptr);
    rateNote.repaint();
}

void TapeEchoEditor::setDimmed (teui::Knob& knob, bool dimmed)
{
    if (knob.dimmed != dimmed)
    {
        knob.dimmed = dimmed;
        knob.repaint();
    }
}

void TapeEchoEditor::setDimmed (teui::Fader& fader, bool dimmed)
{
    if (fader.dimmed != dimmed)
    {
        fader.dimmed = dimmed;
        fader.repaint();
    }
}

void TapeEchoEditor::setLit (juce::Button& button, bool lit)
{
    if (button.getToggleState() != lit)
        button.setToggleState (lit, juce::dontSendNotification);
}

void TapeEchoEditor::repaintModeDisplay()
{
    const auto area = modeDisplayArea().getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void TapeEchoEditor::timerCallback()
{
    // 1. RATE / NOTE.
    const int syncOn = getPlainValue ("sync") >= 0.5f ? 1 : 0;
    if (syncOn != syncShown)
    {
        attachRateOrNote (syncOn == 1);
        syncShown = syncOn;
        repaintModeDisplay();
    }

    // 2. Head and reverb lamps.
    const int mode = modeFrom (getPlainValue ("mode"));
    for (int i = 0; i < 3; ++i)
        setLit (*headPills()[(size_t) i], ModeTable::playsHead (mode, i));
    setLit (reverbOn, ModeTable::playsReverb (mode));

    // 3. Head delay times.
    const auto times = echoProcessor.headDelayTimesForDisplay();
    for (size_t i = 0; i < 3; ++i)
    {
        const double ms = times[i] * 1000.0;
        if (std::abs (ms - headTimeShown[i]) > 0.4)
        {
            headTimeShown[i] = ms;
            auto& pill = *headPills()[i];
            pill.subText = teui::formatDelayTime (ms);
            pill.setDescription (pill.subText);
            pill.repaint();
        }
    }

    // 4. Mode display.
    const float tempo = echoProcessor.hostTempo.load();
    if (mode != modeShown || (syncOn == 1 && std::abs (tempo - bpmShown) > 0.05f))
    {
        modeShown = mode;
        bpmShown = tempo;
        repaintModeDisplay();
    }

    // 5. Dimming.
    setDimmed (reverb, ! ModeTable::playsReverb (mode));
    setDimmed (reverbPan, ! ModeTable::playsReverb (mode));
    setDimmed (echo, ModeTable::headsOf (mode) == 0);
    setDimmed (echoPan, ModeTable::headsOf (mode) == 0);
    setDimmed (mix, getPlainValue ("wetonly") >= 0.5f);
    setDimmed (release, getPlainValue ("duck") <= 0.0f);

    // 6. Tapes.
    const long age = std::lround (getPlainValue ("age"));
    for (int j = 0; j < 3; ++j)
        setLit (*tapePills()[(size_t) j], age == j);

    // 7. Power.
    setLit (power, getPlainValue ("bypass") < 0.5f);

    // 8. Compare slots, undo and redo.
    const int slot = echoProcessor.currentSlot.load();
    setLit (slotA, slot == 0);
    setLit (slotB, slot == 1);
    undo.setEnabled (echoProcessor.canUndo());
    redo.setEnabled (echoProcessor.canRedo());

    // 9. Mix lock.
    if (mixLock.getToggleState() != echoProcessor.isMixLocked())
        mixLock.setToggleState (echoProcessor.isMixLocked(), juce::dontSendNotification);

    // 10. Preset box.
    const auto presetName = echoProcessor.getCurrentPresetName();
    const bool modified = echoProcessor.isPresetModified();
    if (presetName != presetBox.presetName || modified != presetBox.modified)
    {
        presetBox.presetName = presetName;
        presetBox.modified = modified;
        presetBox.setDescription (presetName + (modified ? " *" : ""));
        presetBox.repaint();
    }

    // 11. Refusal message.
    if (message.isNotEmpty() && clock() > messageUntil)
    {
        message.clear();
        repaintModeDisplay();
    }

    // 12. Meters.
    updateMeters();
}

void TapeEchoEditor::updateMeters()
{
    const double now = clock();
    const double dt = meterClock.tick (now);

    inputBallistics.update (teui::peakToDb (echoProcessor.inputPeak.exchange (0.0f)), now, dt);
    outputBallistics.update (teui::peakToDb (echoProcessor.outputPeak.exchange (0.0f)), now, dt);
    clipHold.update (echoProcessor.clipCount.load(), now);

    inputMeter.setLevel (inputBallistics.level, inputBallistics.hold, false);
    outputMeter.setLevel (outputBallistics.level, outputBallistics.hold, clipHold.isLit (now));
}

//==============================================================================
void TapeEchoEditor::showMessage (const juce::String& text)
{
    message = text;
    messageUntil = clock() + messageDurationMs;
    repaintModeDisplay();
}

void TapeEchoEditor::toggleModeElement (int index)
{
    const int mode = modeFrom (getPlainValue ("mode"));
    int heads = ModeTable::headsOf (mode);
    bool withReverb = ModeTable::playsReverb (mode);

    if (index >= 0 && index < 3)
        heads ^= 1 << index;
    else if (index == 3)
        withReverb = ! withReverb;
    else
        return;

    for (int m = 0; m < ModeTable::numModes; ++m)
    {
        if (ModeTable::headsOf (m) == heads && ModeTable::playsReverb (m) == withReverb)
        {
            setParameterPlain ("mode", m);
            return;
        }
    }

    showMessage (heads == 0 ? refusalNoHeadOrReverb : refusalNeedsReverb);
}

juce::PopupMenu TapeEchoEditor::buildModeMenu() const
{
    const int current = modeFrom (getPlainValue ("mode"));
    juce::PopupMenu menu;
    for (int number = 1; number <= ModeTable::numModes; ++number)
        menu.addItem (number, juce::String (number) + "    " + modeDisplayNames[number - 1], true, number == current + 1);
    return menu;
}

void TapeEchoEditor::showModeMenu()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea (localAreaToGlobal (modeDisplayArea()))
                             .withStandardItemHeight (menuLook->rowHeight (22.0f));

    auto menu = buildModeMenu();
    menu.setLookAndFeel (menuLook.get());
    menu.showMenuAsync (options, [editor = SafePointer<TapeEchoEditor> (this), look = menuLook] (int result)
    {
        if (editor != nullptr && result > 0)
            editor->setParameterPlain ("mode", result - 1);
    });
}

juce::PopupMenu TapeEchoEditor::buildWindowSizeMenu() const
{
    const int current = juce::roundToInt ((float) getWidth() * 100.0f / 1200.0f);
    juce::PopupMenu menu;
    int id = 1;
    for (const int percent : windowSizes)
        menu.addItem (id++, juce::String (percent) + " %", true, std::abs (current - percent) <= 1);
    return menu;
}

void TapeEchoEditor::showWindowSizeMenu()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (windowSize)
                             .withTargetScreenArea (windowSize.getScreenBounds())
                             .withStandardItemHeight (menuLook->rowHeight (22.0f));

    auto menu = buildWindowSizeMenu();
    menu.setLookAndFeel (menuLook.get());
    menu.showMenuAsync (options, [editor = SafePointer<TapeEchoEditor> (this), look = menuLook] (int result)
    {
        if (editor != nullptr && result >= 1 && result <= (int) std::size (windowSizes))
        {
            const int percent = windowSizes[result - 1];
            editor->setSize (percent * 12, percent * 4);
        }
    });
}

//==============================================================================
bool TapeEchoEditor::isOverMakerLogo (juce::Point<int> position) const
{
    if (! makerLogo.isValid())
        return false;

    const float s = (float) getWidth() / 1200.0f;
    const float h = panel::makerLogoWidth * (float) makerLogo.getHeight() / (float) makerLogo.getWidth();
    const float x = (float) position.x, y = (float) position.y;
    return x >= panel::makerLogoLeft * s && x < (panel::makerLogoLeft + panel::makerLogoWidth) * s
           && y >= (panel::makerLogoCentreY - h * 0.5f) * s && y < (panel::makerLogoCentreY + h * 0.5f) * s;
}

void TapeEchoEditor::mouseMove (const juce::MouseEvent& e)
{
    const bool overLink = juce::String (makerWebAddress).isNotEmpty()
                          && isOverMakerLogo (e.getEventRelativeTo (this).getPosition());
    setMouseCursor (overLink ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TapeEchoEditor::mouseDown (const juce::MouseEvent& e)
{
    // A context click on the mode display is one on the mode's control.
    if (e.mods.isPopupMenu() && e.originalComponent == this
        && modeDisplayArea().contains (e.getEventRelativeTo (this).getPosition()))
    {
        showHostMenu ("mode");
        return;
    }

    if (e.mods.isRightButtonDown() || e.mods.isPopupMenu() || juce::String (makerWebAddress).isEmpty())
        return;

    if (isOverMakerLogo (e.getEventRelativeTo (this).getPosition()))
        juce::URL (makerWebAddress).launchInDefaultBrowser();
}

void TapeEchoEditor::mouseUp (const juce::MouseEvent& e)
{
    // Only a click on the panel itself: a press on a control that is released over the
    // display is that control's.
    if (e.originalComponent != this || e.mods.isPopupMenu())
        return;

    if (modeDisplayArea().contains (e.getEventRelativeTo (this).getPosition()))
        showModeMenu();
}

void TapeEchoEditor::ChildMouseEvents::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent != &editor)
        editor.mouseMove (e);
}

void TapeEchoEditor::ChildMouseEvents::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != &editor)
        editor.mouseDown (e);
}

void TapeEchoEditor::ChildMouseEvents::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != &editor)
        editor.mouseUp (e);
}

void TapeEchoEditor::showHostMenu (const juce::String& parameterId)
{
    auto* context = getHostContext();
    auto* parameter = echoProcessor.parameters.getParameter (parameterId);
    if (context == nullptr || parameter == nullptr)
        return;

    if (auto menu = context->getContextMenuForParameter (parameter))
        menu->showNativeMenu (getMouseXYRelative());
}

//==============================================================================
void TapeEchoEditor::stepPreset (int delta)
{
    const auto userFiles = findUserPresets();
    const int total = factoryCount + userFiles.size();
    const int index = echoProcessor.getFactoryPresetIndex();

    int position;
    if (index >= 0)
    {
        position = (index + total + delta) % total;
    }
    else
    {
        const auto current = echoProcessor.getCurrentPresetFile().getFullPathName();
        int found = -1;
        for (int d = 0; d < userFiles.size(); ++d)
            if (current.isNotEmpty() && userFiles[d].getFullPathName().equalsIgnoreCase (current))
            {
                found = d;
                break;
            }

        if (found >= 0)
            position = (factoryCount + found + total + delta) % total;
        else
            position = delta <= 0 ? total - 1 : 0;
    }

    if (position < factoryCount)
        echoProcessor.loadFactoryPreset (position);
    else
        echoProcessor.loadPresetFile (userFiles[position - factoryCount]);
}

juce::PopupMenu TapeEchoEditor::buildPresetMenu (const juce::Array<juce::File>& userFiles) const
{
    const int index = echoProcessor.getFactoryPresetIndex();

    juce::PopupMenu menu;
    menu.addItem (1, factoryPresets[0].name, true, index == 0);
    menu.addSeparator();

    juce::String category;
    juce::PopupMenu submenu;
    bool submenuTicked = false;
    auto closeSubmenu = [&]
    {
        if (category.isNotEmpty())
            menu.addSubMenu (category, submenu, true, nullptr, submenuTicked);
        submenu = {};
        submenuTicked = false;
    };

    for (int row = 1; row < factoryCount; ++row)
    {
        const juce::String rowCategory (factoryPresets[(size_t) row].category);
        if (rowCategory != category)
        {
            closeSubmenu();
            category = rowCategory;
        }
        submenu.addItem (row + 1, factoryPresets[(size_t) row].name, true, row == index);
        submenuTicked = submenuTicked || row == index;
    }
    closeSubmenu();
    menu.addSeparator();

    const auto currentFile = echoProcessor.getCurrentPresetFile().getFullPathName();
    juce::PopupMenu user;
    bool userTicked = false;
    for (int i = 0; i < userFiles.size(); ++i)
    {
        const bool ticked = index == -1 && currentFile.isNotEmpty()
                            && userFiles[i].getFullPathName().equalsIgnoreCase (currentFile);
        user.addItem (userItemBase + i, userFiles[i].getFileNameWithoutExtension(), true, ticked);
        userTicked = userTicked || ticked;
    }
    if (userFiles.isEmpty())
        user.addItem (noUserPresetsItem, "(no saved presets yet)", false, false);
    menu.addSubMenu ("User", user, true, nullptr, userTicked);
    menu.addSeparator();

    menu.addItem (saveItem, "Save Preset...");
    menu.addItem (loadItem, "Load Preset...");
    menu.addItem (showFolderItem, "Show Presets Folder");
    return menu;
}

void TapeEchoEditor::showPresetMenu()
{
    const auto userFiles = findUserPresets();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (presetBox)
                             .withMinimumWidth (presetBox.getWidth())
                             .withStandardItemHeight (menuLook->rowHeight (24.0f));

    auto menu = buildPresetMenu (userFiles);
    menu.setLookAndFeel (menuLook.get());
    menu.showMenuAsync (options, [editor = SafePointer<TapeEchoEditor> (this), userFiles, look = menuLook] (int result)
    {
        if (editor != nullptr)
            editor->handlePresetMenuResult (result, userFiles);
    });
}

void TapeEchoEditor::handlePresetMenuResult (int itemId, const juce::Array<juce::File>& userFiles)
{
    if (itemId <= 0)
        return;

    if (itemId == saveItem)
    {
        openSavePresetDialog();
    }
    else if (itemId == loadItem)
    {
        openLoadPresetDialog();
    }
    else if (itemId == showFolderItem)
    {
        const auto folder = getPresetsFolder();
        folder.createDirectory();
        if (folder.isDirectory() && revealFolder)
            revealFolder (folder);
    }
    else if (itemId >= userItemBase && itemId < userItemBase + userFiles.size())
    {
        echoProcessor.loadPresetFile (userFiles[itemId - userItemBase]);
    }
    else
    {
        echoProcessor.loadFactoryPreset (itemId - 1);
    }
}

juce::File TapeEchoEditor::suggestedPresetFile() const
{
    const auto name = echoProcessor.getFactoryPresetIndex() == 0 ? juce::String ("My Preset") : echoProcessor.getCurrentPresetName();
    return getPresetsFolder().getChildFile (name + ".ovpreset");
}

void TapeEchoEditor::saveChosenPresetFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isNotEmpty())
        echoProcessor.savePresetFile (chosen.withFileExtension ("ovpreset"));
}

void TapeEchoEditor::loadChosenPresetFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isNotEmpty() && chosen.existsAsFile())
        echoProcessor.loadPresetFile (chosen);
}

void TapeEchoEditor::openSavePresetDialog()
{
    getPresetsFolder().createDirectory();
    fileChooser = std::make_unique<juce::FileChooser> ("Save preset", suggestedPresetFile(), "*.ovpreset", true);

    const int chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::warnAboutOverwriting;
    fileChooser->launchAsync (chooserFlags, [editor = SafePointer<TapeEchoEditor> (this)] (const juce::FileChooser& chooser)
    {
        if (editor != nullptr)
            editor->saveChosenPresetFile (chooser.getResult());
    });
}

void TapeEchoEditor::openLoadPresetDialog()
{
    const auto folder = getPresetsFolder();
    folder.createDirectory();
    fileChooser = std::make_unique<juce::FileChooser> ("Load preset", folder, "*.ovpreset", true);

    const int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser->launchAsync (chooserFlags, [editor = SafePointer<TapeEchoEditor> (this)] (const juce::FileChooser& chooser)
    {
        if (editor != nullptr)
            editor->loadChosenPresetFile (chooser.getResult());
    });
}

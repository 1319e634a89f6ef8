// The editor's timer (every display kept in step with the processor) and the mode display.
#include "TapeEchoEditor.h"

#include "ModeTable.h"
#include "Style.h"

#include <cmath>

// The modes' own names (those the host shows for "mode"), in capitals.
const std::array<juce::String, ModeTable::numModes> TapeEchoEditor::modeDisplayNames = []
{
    std::array<juce::String, ModeTable::numModes> names;
    for (size_t m = 0; m < names.size(); ++m)
        names[m] = juce::String (ModeTable::names[m]).toUpperCase();
    return names;
}();

// Converts the stored 0 to 1 value to the parameter's own units, snapped to a legal step. An
// unknown id reads as 0, which callers can't tell from a real zero.
float TapeEchoEditor::getPlainValue (const juce::String& parameterId) const
{
    auto* parameter = echoProcessor.parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return 0.0f;

    const float plain = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    return parameter->getNormalisableRange().snapToLegalValue (plain);
}

int TapeEchoEditor::currentMode() const
{
    // Rounding keeps a value such as 2.9999 from being cut down to 2, and the limits make the
    // result a valid index into ModeTable and modeDisplayNames.
    return juce::jlimit (0, ModeTable::numModes - 1, (int) std::lround (getPlainValue ("mode")));
}

//==============================================================================
void TapeEchoEditor::timerCallback()
{
    // 1. RATE / NOTE.
    const int syncOn = getPlainValue ("sync") >= 0.5f ? 1 : 0;
    // Done only on a change, because attaching replaces the link between the knob and its
    // parameter and should not happen at every tick.
    if (syncOn != syncShown)
    {
        attachRateOrNote (syncOn == 1);
        syncShown = syncOn;
        repaintModeDisplay();
    }

    // 2. Head and reverb lamps.
    const int mode = currentMode();
    for (int i = 0; i < 3; ++i)
        setLit (*headPills()[(size_t) i], ModeTable::playsHead (mode, i));
    setLit (reverbOn, ModeTable::playsReverb (mode));

    // 3. Head delay times.
    const auto times = echoProcessor.headDelayTimesForDisplay();
    for (size_t i = 0; i < 3; ++i)
    {
        const double ms = times[i] * 1000.0;
        // headTimeShown holds the time last drawn, not the last one read, so slow drift adds up
        // until it shows: after 100.0 ms, 100.3 is skipped and 100.5 is drawn.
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
    // The tempo matters only with sync on, since it is drawn only then. The threshold of 0.05 is
    // half of the last digit shown, so smaller wobbles cause no repaint.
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
    // The tape pills act as one choice: age, rounded to a whole number, lights the pill with the
    // same index and puts out the other two.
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
        // An empty text is what makes paintModeDisplay go back to showing the mode.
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

    // Reading the peak and setting it to zero is one step, so each tick takes what was stored
    // since the last one. A second reader of these values would steal peaks from the meters.
    inputBallistics.update (teui::peakToDb (echoProcessor.inputPeak.exchange (0.0f)), now, dt);
    outputBallistics.update (teui::peakToDb (echoProcessor.outputPeak.exchange (0.0f)), now, dt);
    // Unlike the peaks, the clip count is only read here and never reset.
    clipHold.update (echoProcessor.clipCount.load(), now);

    inputMeter.setLevel (inputBallistics.level, inputBallistics.hold, false);
    outputMeter.setLevel (outputBallistics.level, outputBallistics.hold, clipHold.isLit (now));
}

void TapeEchoEditor::attachRateOrNote (bool syncOn)
{
    // The old attachment must go before the new one is built. The assignment below would otherwise
    // destroy it only after the new one had set up the knob, and the new parameter's value could
    // be written into the old parameter.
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
    // The timer calls this at every tick, so an unchanged state must not cause a repaint.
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
    // The lamp only mirrors a state. Sending a notification would run the button's listeners as
    // though the user had changed it.
    if (button.getToggleState() != lit)
        button.setToggleState (lit, juce::dontSendNotification);
}

//==============================================================================
void TapeEchoEditor::repaintModeDisplay()
{
    // Clipped to the editor's bounds; nothing is repainted while the two don't overlap, for
    // example before the editor has a size.
    const auto area = modeDisplayArea().getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void TapeEchoEditor::showMessage (const juce::String& text)
{
    message = text;
    // A new message replaces the one on show and restarts its time; timerCallback clears it once
    // that has passed.
    messageUntil = clock() + messageDurationMs;
    repaintModeDisplay();
}

void TapeEchoEditor::paintModeDisplay (juce::Graphics& g)
{
    const float s = scale;
    auto a = modeDisplayArea().toFloat();
    // From here each part cuts its strip off this rectangle, so the order of drawing sets the
    // layout and the mode name gets the rest. At scale 1, an area 317 wide leaves 293 after the
    // margins, 217 after the label and number, and 145 if the tempo is shown too.
    a = a.withTrimmedLeft (12.0f * s).withTrimmedRight (12.0f * s);

    if (message.isNotEmpty())
    {
        g.setFont (teui::panelFont (12.5f * s, 0.04f));
        teui::drawShadowText (g, message, a, juce::Justification::centred, juce::Colour (teui::colours::display), s);
        return;
    }

    // Draws the mode last noted by the timer rather than reading the parameter; the limits keep
    // any starting value of modeShown inside the names table.
    const auto mode = juce::jlimit (0, ModeTable::numModes - 1, modeShown);

    g.setFont (teui::panelFont (11.5f * s, 0.1f));
    teui::drawShadowText (g, "MODE", a.removeFromLeft (juce::jmin (42.0f * s, a.getWidth())),
                          juce::Justification::centredLeft, juce::Colour (teui::colours::label).withAlpha ((juce::uint8) 0xcc), s);

    g.setFont (teui::panelFont (21.0f * s));
    // Modes are stored from 0 but shown from 1, as in the mode menu.
    teui::drawShadowText (g, juce::String (mode + 1), a.removeFromLeft (juce::jmin (34.0f * s, a.getWidth())),
                          juce::Justification::centredLeft, juce::Colour (teui::colours::display), s);

    if (syncShown == 1)
    {
        g.setFont (teui::panelFont (11.5f * s));
        teui::drawShadowText (g, juce::String (bpmShown, 1) + " BPM", a.removeFromRight (juce::jmin (72.0f * s, a.getWidth())),
                              juce::Justification::centredRight, juce::Colour (teui::colours::display), s);
    }

    g.setFont (teui::panelFont (12.5f * s, 0.03f));
    teui::drawShadowText (g, modeDisplayNames[(size_t) mode], a, juce::Justification::centredLeft, juce::Colour (teui::colours::title), s);
}

/*
 * Puts each widget's own ContextClick in front of its JUCE base class. The press sets a flag that
 * holds until the release clears it, so pressBegins, duringPress and pressEnds must follow the
 * order of the mouse events. The base class sees either the whole gesture or none of it.
 */
#include "ContextClick.h"

#include "Fader.h"
#include "Knob.h"
#include "Pill.h"
#include "PresetBox.h"

// The mouse handlers of the widgets: a context click goes to ContextClick, every other
// press to the JUCE base class as before.
namespace teui
{
void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (! contextClick.pressBegins (e))
        juce::Slider::mouseDown (e);
}
void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! contextClick.duringPress (e))
        juce::Slider::mouseDrag (e);
}
void Knob::mouseUp (const juce::MouseEvent& e)
{
    // pressEnds clears the flag as well as reading it, so it is called once per release.
    if (! contextClick.pressEnds (e))
        juce::Slider::mouseUp (e);
}
void Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE sends the double-click after the release, when the flag is already cleared; the
    // modifiers in the event then identify the context click.
    if (! contextClick.duringPress (e))
        juce::Slider::mouseDoubleClick (e);
}

void Fader::mouseDown (const juce::MouseEvent& e)
{
    if (! contextClick.pressBegins (e))
        juce::Slider::mouseDown (e);
}
void Fader::mouseDrag (const juce::MouseEvent& e)
{
    if (! contextClick.duringPress (e))
        juce::Slider::mouseDrag (e);
}
void Fader::mouseUp (const juce::MouseEvent& e)
{
    if (! contextClick.pressEnds (e))
        juce::Slider::mouseUp (e);
}
void Fader::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! contextClick.duringPress (e))
        juce::Slider::mouseDoubleClick (e);
}

void Pill::mouseDown (const juce::MouseEvent& e)
{
    // A button that has not seen the press does not enter its down state, so the release cannot
    // click it.
    if (! contextClick.pressBegins (e))
        juce::Button::mouseDown (e);
}
void Pill::mouseDrag (const juce::MouseEvent& e)
{
    if (! contextClick.duringPress (e))
        juce::Button::mouseDrag (e);
}
void Pill::mouseUp (const juce::MouseEvent& e)
{
    if (! contextClick.pressEnds (e))
        juce::Button::mouseUp (e);
}

void Lock::mouseDown (const juce::MouseEvent& e)
{
    if (! contextClick.pressBegins (e))
        juce::Button::mouseDown (e);
}
void Lock::mouseDrag (const juce::MouseEvent& e)
{
    if (! contextClick.duringPress (e))
        juce::Button::mouseDrag (e);
}
void Lock::mouseUp (const juce::MouseEvent& e)
{
    if (! contextClick.pressEnds (e))
        juce::Button::mouseUp (e);
}

void PresetBox::mouseDown (const juce::MouseEvent& e)
{
    // The result is not needed, because the box acts on the release.
    contextClick.pressBegins (e);
}
} // namespace teui

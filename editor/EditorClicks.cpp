// The editor's click rules: parameter changes from the buttons, the mode rule of the head and
// reverb buttons, the maker logo's link and the host's context menus.
#include "TapeEchoEditor.h"

#include "ModeTable.h"
#include "PanelLayout.h"
#include "Style.h"

#include <cmath>

// Turns clicks into parameter changes, mode choices, a browser launch or a host menu. A parameter
// change reaches the host as one complete gesture: begin, value, end. A head or reverb button
// works out the combination it would produce and sets the mode only if ModeTable has it; otherwise
// the display shows a refusal. Mouse events arrive both directly and, through ChildMouseEvents,
// from child components, so the handlers convert positions to the editor's coordinates first.
void TapeEchoEditor::setParameterPlain (const juce::String& parameterId, int value)
{
    auto* parameter = echoProcessor.parameters.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    // Snapped in plain units before it is normalised, so an off-step value is compared and sent as
    // a legal one.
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
    // 0.5 counts as on, and the result is exactly 0 or 1 whatever was stored before.
    parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

void TapeEchoEditor::toggleModeElement (int index)
{
    const int mode = currentMode();
    int heads = ModeTable::headsOf (mode);
    bool withReverb = ModeTable::playsReverb (mode);

    // Index 0 to 2 flips that head's bit: heads 5 (first and third) with index 1 gives 5 ^ 2 = 7,
    // all three. Index 3 flips the reverb, and other values change nothing.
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

    // Reached only when no mode matched, so the parameter keeps its old value.
    showMessage (heads == 0 ? refusalNoHeadOrReverb : refusalNeedsReverb);
}

//==============================================================================
bool TapeEchoEditor::isOverMakerLogo (juce::Point<int> position) const
{
    if (! makerLogo.isValid())
        return false;

    const float s = (float) getWidth() / teui::referenceWidth;
    // The height follows from the picture's proportions, in reference units: a 400 x 100 picture
    // gives 103.2 * 100 / 400 = 25.8. The validity check above also keeps this from dividing by
    // zero.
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

    // The link answers only to a plain click, and without an address the logo is just a picture.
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
    // Events on the editor itself already reach its own handlers; passing them on here would
    // handle each one twice, and a logo click would open two pages.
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

    // The host may offer no menu for this parameter, in which case the pointer is empty and
    // nothing opens.
    if (auto menu = context->getContextMenuForParameter (parameter))
        menu->showNativeMenu (getMouseXYRelative());
}

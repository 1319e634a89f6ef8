#pragma once

#include <JuceHeader.h>

#include "ContextClick.h"

namespace teui
{
// Horizontal pan fader: a track, a bar from the centre to the value and a round thumb.
// Dragging and the parameter link are juce::Slider's. Message thread only.
class Fader : public juce::Slider
{
public:
    Fader();
    ~Fader() override;

    void paint (juce::Graphics& g) override;

    // A context click never turns the control (ContextClick).
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    ContextClick contextClick;

    juce::Colour colour { 0x00000000 }; // value bar
    bool dimmed = false;
    float scale = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
};
} // namespace teui

#pragma once

#include <JuceHeader.h>

#include "ContextClick.h"

namespace teui
{
// Rounded push or toggle button of the panel, optionally with a lamp and a second line.
// Clicking and toggling are juce::Button's. Message thread only.
class Pill : public juce::Button
{
public:
    Pill();
    ~Pill() override;

    // A context click never presses or toggles the button (ContextClick).
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    ContextClick contextClick;

    juce::String text;
    juce::String subText;             // second, smaller line (head buttons: their delay time)
    juce::Colour colour { 0x00000000 }; // body colour when lit
    float scale = 1.0f;
    bool hasLamp = false;
    bool momentary = false;           // never drawn lit
    float textSize = 12.0f;

    // The area the caption and sub-text share, after the lamp (component coordinates).
    juce::Rectangle<float> getTextArea() const;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Rectangle<float> innerBounds() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pill)
};

// Padlock button of the mix lock: open or locked.
class Lock : public juce::Button
{
public:
    Lock();
    ~Lock() override;

    // A context click never presses or toggles the button (ContextClick).
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    ContextClick contextClick;

    float scale = 1.0f;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lock)
};
} // namespace teui

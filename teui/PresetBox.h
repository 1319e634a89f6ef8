#pragma once

#include <JuceHeader.h>

#include "ContextClick.h"

#include <functional>

namespace teui
{
// The current preset's name between a left and a right arrow. The arrows step, the name
// opens the preset menu; the owner sets the name and the modified flag. Message thread only.
class PresetBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    PresetBox();
    ~PresetBox() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    ContextClick contextClick; // a context click never steps or opens the list

    juce::String presetName;
    bool modified = false;
    float scale = 1.0f;
    std::function<void (int)> onStep; // -1 left arrow, +1 right arrow
    std::function<void()> onClick;    // the name area

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
} // namespace teui

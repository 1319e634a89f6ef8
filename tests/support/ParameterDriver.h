#pragma once

#include "MessageLoop.h"
#include "TapeEchoProcessor.h"

#include <gtest/gtest.h>

// Moves a processor's parameters by ID, in their own units, the way the host's automation
// (without a gesture) or the editor's knobs (inside a change gesture) do.
namespace ParameterDriver
{
// The parameter of that ID; a missing one fails the test.
inline juce::RangedAudioParameter& parameter (TapeEchoProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        ADD_FAILURE() << "no parameter " << id;
    return *p;
}

// The parameter's value in its own units.
inline float value (TapeEchoProcessor& processor, const juce::String& id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

// A host automation change: no gesture.
inline void setParameter (TapeEchoProcessor& processor, const juce::String& id, float ownUnits)
{
    auto* p = processor.parameters.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (ownUnits));
}

// One knob turn by the user: a gesture around the change, then the message loop runs (and
// delivers what the change set off).
inline void turnParameter (TapeEchoProcessor& processor, const juce::String& id, float ownUnits)
{
    auto& p = parameter (processor, id);
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (ownUnits));
    p.endChangeGesture();
    runMessageLoop (5);
}
} // namespace ParameterDriver

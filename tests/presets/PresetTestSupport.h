#pragma once

#include "TapeEchoProcessor.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

// A real processor on the message thread, with helpers that move parameters the way the
// editor (inside a change gesture) or the host's automation (without one) does.
class ProcessorFixture : public ::testing::Test
{
protected:
    TapeEchoProcessor processor;

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        if (p == nullptr)
            ADD_FAILURE() << "no parameter " << id;
        return *p;
    }

    // The parameter's value in its own units.
    float value (const juce::String& id)
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    float normalised (const juce::String& id) { return parameter (id).getValue(); }

    // One knob turn: a gesture around the change, then the message loop runs.
    void turn (const juce::String& id, float ownUnits)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (ownUnits));
        p.endChangeGesture();
        runMessageLoop (5);
    }

    // A host automation change: no gesture.
    void automate (const juce::String& id, float ownUnits)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (ownUnits));
    }

    juce::String property (const char* name) { return processor.parameters.state.getProperty (name).toString(); }
};

// A fresh folder under the system's temporary folder, deleted with the object.
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tavilon-presets-test", {}))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

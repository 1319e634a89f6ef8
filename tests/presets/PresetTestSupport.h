#pragma once

#include "TapeEchoProcessor.h"
#include "MessageLoop.h"
#include "ParameterDriver.h"

#include <gtest/gtest.h>

// A real processor on the message thread, with helpers that move parameters the way the
// editor (inside a change gesture) or the host's automation (without one) does.
class ProcessorFixture : public ::testing::Test
{
protected:
    TapeEchoProcessor processor;

    juce::RangedAudioParameter& parameter (const juce::String& id) { return ParameterDriver::parameter (processor, id); }

    // The parameter's value in its own units.
    float value (const juce::String& id) { return ParameterDriver::value (processor, id); }

    float normalised (const juce::String& id) { return parameter (id).getValue(); }

    // One knob turn: a gesture around the change, then the message loop runs.
    void turn (const juce::String& id, float ownUnits) { ParameterDriver::turnParameter (processor, id, ownUnits); }

    // A host automation change: no gesture.
    void automate (const juce::String& id, float ownUnits) { ParameterDriver::setParameter (processor, id, ownUnits); }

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

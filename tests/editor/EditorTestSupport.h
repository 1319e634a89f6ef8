#pragma once

#include "MessageLoop.h"
#include "ParameterDriver.h"
#include "TapeEchoEditor.h"
#include "TapeEchoProcessor.h"
#include "UserPresets.h"

#include <gtest/gtest.h>

#include <memory>

// A real editor on a real processor, on the message thread. The editor's clock is the
// fixture's `now`, so timed behaviour runs without waiting; `tick` runs one timer period.
class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture() { openEditor(); }

    ~EditorFixture() override
    {
        editor.reset();
        getPresetsFolder().deleteRecursively();
    }

    void openEditor()
    {
        editor = std::make_unique<TapeEchoEditor> (processor);
        editor->clock = [this] { return now; };
    }

    // One timer period later.
    void tick()
    {
        now += TapeEchoEditor::timerIntervalMs;
        editor->timerCallback();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return ParameterDriver::parameter (processor, id); }
    float value (const juce::String& id) { return ParameterDriver::value (processor, id); }

    // A host automation change: no gesture.
    void automate (const juce::String& id, float ownUnits) { ParameterDriver::setParameter (processor, id, ownUnits); }

    // One knob turn by the user: a gesture around the change; the message loop records it.
    void turn (const juce::String& id, float ownUnits) { ParameterDriver::turnParameter (processor, id, ownUnits); }

    // A click on a button: JUCE delivers it through the message loop.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        runMessageLoop (5);
    }

    // Writes a user preset file into the presets folder.
    juce::File writeUserPreset (const juce::String& name, const juce::String& params = "<param id=\"feedback\" value=\"6\"/>")
    {
        auto file = getPresetsFolder().getChildFile (name + ".ovpreset");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrvelPreset product=\"TapeEcho\" version=\"1\">\n"
                              + params + "\n</OrvelPreset>\n");
        return file;
    }

    // The pixels of an area of the editor as painted now.
    juce::Image snapshotOf (juce::Rectangle<int> area) { return editor->createComponentSnapshot (area, true, 1.0f); }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;
        return true;
    }

    TapeEchoProcessor processor;
    std::unique_ptr<TapeEchoEditor> editor;
    double now = 100000.0;
};

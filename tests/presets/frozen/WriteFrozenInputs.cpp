// Writes the frozen state blocks and preset file of FrozenInputsTest, and prints the values
// each one restores to in this build, as the test's tables. Run once, when the inputs were
// made; the files and tables are then kept as they are, so that a later build that reads
// them differently fails the test.
//
// usage: tavilon_write_frozen_inputs FOLDER > tables.txt

#include "FactoryPresets.h"
#include "TapeEchoProcessor.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

// One knob turn inside a change gesture, as the editor makes it (and the history records it).
void turn (TapeEchoProcessor& p, const char* id, float ownUnits)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (ownUnits));
    parameter->endChangeGesture();
    runMessageLoop();
}

void setProperty (TapeEchoProcessor& p, const char* name, const juce::var& value)
{
    p.parameters.state.setProperty (name, value, nullptr);
}

bool writeState (TapeEchoProcessor& p, const juce::File& file)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return file.replaceWithData (block.getData(), block.getSize());
}

// A float as a C++ literal that reads back as the same float.
std::string floatLiteral (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    std::string literal = text;
    if (literal.find_first_of (".e") == std::string::npos)
        literal += ".0";
    return literal + "f";
}

// Every parameter of the processor as a row of the test's table: ID, own units, normalised.
void printValues (TapeEchoProcessor& p, const char* tableName)
{
    std::printf ("const FrozenValue %s[] = {\n", tableName);
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        std::printf ("    { \"%s\", %s, %s },\n", ranged->paramID.toRawUTF8(),
                     floatLiteral (ranged->convertFrom0to1 (ranged->getValue())).c_str(), floatLiteral (ranged->getValue()).c_str());
    }
    std::printf ("};\n");
}

void printProperties (TapeEchoProcessor& p, const char* what)
{
    std::printf ("// %s: preset \"%s\", presetFile \"%s\", mixlock %d, uiw %s, slot %d\n", what,
                 p.getCurrentPresetName().toRawUTF8(), p.parameters.state.getProperty ("presetFile").toString().toRawUTF8(),
                 (int) p.isMixLocked(), p.parameters.state.getProperty ("uiw").toString().toRawUTF8(), p.currentSlot.load());
}

// Restores the block into a new processor and prints what it came back as.
void printRestored (const juce::File& file, const char* tableName)
{
    TapeEchoProcessor p;
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    p.setStateInformation (block.getData(), (int) block.getSize());
    printProperties (p, file.getFileName().toRawUTF8());
    printValues (p, tableName);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tavilon_write_frozen_inputs FOLDER\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    // Factory presets, each as loaded from the preset menu.
    const struct
    {
        int index;
        const char* file;
        const char* table;
    } factory[] = {
        { 16, "factory-ducked-drum-echo.state", "duckedDrumEcho" },
        { 18, "factory-dotted-eighth.state", "dottedEighth" },
        { 31, "factory-telephone-echo.state", "telephoneEcho" },
        { 39, "factory-melting-tape.state", "meltingTape" },
        { 40, "factory-echo-l-spring-r.state", "echoLSpringR" },
    };
    for (const auto& preset : factory)
    {
        TapeEchoProcessor p;
        p.loadFactoryPreset (preset.index);
        runMessageLoop();
        if (! writeState (p, folder.getChildFile (preset.file)))
            return 1;
        printRestored (folder.getChildFile (preset.file), preset.table);
    }

    // Slot A holds an edited factory preset; slot B, live, an edited default with the
    // switches that presets leave alone turned on; the history holds the edits of both.
    {
        TapeEchoProcessor p;
        p.loadFactoryPreset (23); // "Dub Spiral"
        runMessageLoop();
        turn (p, "feedback", 6.8f);
        turn (p, "echopan", -45.0f);
        p.selectSlot (1);
        runMessageLoop();
        p.loadFactoryPreset (0);
        runMessageLoop();
        turn (p, "rate", 2.7f);
        turn (p, "mode", 8.0f);
        turn (p, "reverb", 4.4f);
        turn (p, "duckrel", 730.0f);
        turn (p, "highcut", 5200.0f);
        turn (p, "splice", 1.0f);
        turn (p, "wetonly", 1.0f);
        if (! p.canUndo())
            return 1;
        const auto file = folder.getChildFile ("slot-b-live-with-history.state");
        if (! writeState (p, file))
            return 1;
        printRestored (file, "slotBLive");

        TapeEchoProcessor q;
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        q.setStateInformation (block.getData(), (int) block.getSize());
        q.selectSlot (0);
        runMessageLoop();
        printProperties (q, "after switching to slot A");
        printValues (q, "slotAStored");
    }

    // The mix lock on, with a preset whose own mix the lock kept out.
    {
        TapeEchoProcessor p;
        setProperty (p, "mixlock", true);
        turn (p, "mix", 35.0f);
        p.loadFactoryPreset (33); // "Echo Return", mix 100
        runMessageLoop();
        const auto file = folder.getChildFile ("mix-lock-on.state");
        if (! writeState (p, file))
            return 1;
        printRestored (file, "mixLockOn");
    }

    // An editor width that no size step gives, saved while bypassed.
    {
        TapeEchoProcessor p;
        setProperty (p, "uiw", 1337);
        turn (p, "bypass", 1.0f);
        turn (p, "lowcut", 95.0f);
        const auto file = folder.getChildFile ("odd-editor-width.state");
        if (! writeState (p, file))
            return 1;
        printRestored (file, "oddEditorWidth");

        TapeEchoProcessor q;
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        q.setStateInformation (block.getData(), (int) block.getSize());
        const std::unique_ptr<juce::AudioProcessorEditor> editor (q.createEditor());
        std::printf ("// the editor opens at %d x %d\n", editor->getWidth(), editor->getHeight());
    }

    // A user preset file with every value it holds away from its default.
    {
        TapeEchoProcessor p;
        const struct
        {
            const char* id;
            float value;
        } values[] = { { "input", 6.5f }, { "rate", 3.2f }, { "note", 7.0f }, { "sync", 1.0f }, { "feedback", 6.1f },
                       { "echo", 7.4f }, { "reverb", 2.5f }, { "output", 4.2f }, { "bass", 3.8f }, { "treble", 6.9f },
                       { "mode", 9.0f }, { "age", 2.0f }, { "echoin", 0.0f }, { "echopan", -35.0f }, { "revpan", 60.0f },
                       { "wowdepth", 140.0f }, { "mix", 65.0f }, { "duck", 30.0f }, { "duckrel", 480.0f }, { "lowcut", 120.0f },
                       { "highcut", 6500.0f } };
        for (const auto& v : values)
            turn (p, v.id, v.value);
        const auto file = folder.getChildFile ("Frozen User.ovpreset");
        if (! p.savePresetFile (file))
            return 1;

        TapeEchoProcessor q;
        if (! q.loadPresetFile (file))
            return 1;
        runMessageLoop();
        printProperties (q, file.getFileName().toRawUTF8());
        printValues (q, "userPreset");
    }

    return 0;
}

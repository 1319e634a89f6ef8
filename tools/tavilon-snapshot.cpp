// Headless snapshot of the whole editor: opens the real editor on a processor in a given
// state and writes what it paints to a PNG. Needs no display.
//
//   tavilon-snapshot [--preset NAME|FILE] [--set ID=VALUE]... [--width W] [--tempo BPM]
//                    [--signal DB] [--slot a|b] [--click head1|head2|head3|reverb]
//                    [--pixel-scale P] OUT.png

#include "FactoryPresets.h"
#include "StateKeys.h"
#include "TapeEchoEditor.h"
#include "TapeEchoProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
// The defaults double as "not given" marks: an empty string skips its step, a tempo of 0 becomes
// 120, and a signal of -200 dB is silence.
struct Options
{
    juce::String preset;
    juce::StringPairArray settings;
    // Keeps the order in which the IDs first appeared, with each ID once. A repeated --set keeps
    // its first place but takes the last value: mode=3 followed by mode=11 applies 11 once.
    juce::StringArray settingOrder;
    int width = 1200;
    double tempo = 0.0;
    double signalDb = -200.0;
    juce::String slot;
    juce::String click;
    float pixelScale = 1.0f;
    juce::File output;
};

void printUsage()
{
    std::cerr << "usage: tavilon-snapshot [--preset NAME|FILE] [--set ID=VALUE]... [--width W] [--tempo BPM]\n"
                 "                        [--signal DB] [--slot a|b] [--click head1|head2|head3|reverb]\n"
                 "                        [--pixel-scale P] OUT.png\n"
                 "  --preset       a factory preset by name, or a preset file\n"
                 "  --set          a parameter in its own units (repeatable), e.g. --set mode=11\n"
                 "  --width        editor width, 600 ... 2400 (height is a third)\n"
                 "  --tempo        the host's tempo, handed over by one processed block\n"
                 "  --signal       play a 220 Hz tone at this level (dBFS) for half a second first, so the meters move\n"
                 "  --slot         b: switch to compare slot B (A's settings stay one undo step away)\n"
                 "  --click        a click on a head or the reverb button (a refused one shows its message)\n"
                 "  --pixel-scale  physical pixels per logical pixel of the PNG (1 by default)\n";
}

// Returns false for an unknown option, a --set without an equals sign or a value out of bounds.
// The click name is checked later, in main().
bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Captures i by reference, so taking a value also moves the loop past it. At the end of
        // the arguments it gives an empty string, which reads as 0 for numbers and so fails the
        // width check.
        const auto next = [&] () -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--preset")
            o.preset = next();
        else if (arg == "--set")
        {
            const auto pair = next();
            if (! pair.containsChar ('='))
                return false;
            const auto id = pair.upToFirstOccurrenceOf ("=", false, false);
            // Splits at the first equals sign, so any further ones stay in the value.
            o.settings.set (id, pair.fromFirstOccurrenceOf ("=", false, false));
            o.settingOrder.addIfNotAlreadyThere (id);
        }
        else if (arg == "--width")
            o.width = next().getIntValue();
        else if (arg == "--tempo")
            o.tempo = next().getDoubleValue();
        else if (arg == "--signal")
            o.signalDb = next().getDoubleValue();
        else if (arg == "--slot")
            o.slot = next().toLowerCase();
        else if (arg == "--click")
            o.click = next().toLowerCase();
        else if (arg == "--pixel-scale")
            o.pixelScale = (float) next().getDoubleValue();
        else if (arg.startsWith ("-"))
            return false;
        else
            o.output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }

    // The output path is required. If several are given, the last one counts.
    return o.output != juce::File() && o.width >= 600 && o.width <= 2400 && o.pixelScale > 0.0f && o.pixelScale <= 4.0f
           && (o.slot.isEmpty() || o.slot == "a" || o.slot == "b");
}

// A host transport that only tells the tempo.
struct TempoPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

// Runs the given number of blocks through the processor, whose output is discarded: what matters
// is the state it leaves behind for the editor to show.
void processBlocks (TapeEchoProcessor& processor, int blocks, double levelDb)
{
    // Must match the block size that main() passes to prepareToPlay.
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Converts decibels to a linear peak: -20 dB gives 0.1 and 0 dB gives 1. At -150 dB or below
    // the input is exact silence.
    const float amplitude = levelDb > -150.0 ? (float) std::pow (10.0, levelDb / 20.0) : 0.0f;
    double phase = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            const float x = amplitude * (float) std::sin (phase);
            // The phase runs on across blocks, so the tone has no jump at a block boundary. The
            // step matches the 48000 Hz set in main().
            phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0;
            buffer.setSample (0, n, x);
            buffer.setSample (1, n, x);
        }
        processor.processBlock (buffer, midi);
    }
}

int findFactoryPreset (const juce::String& name)
{
    for (size_t i = 0; i < factoryPresets.size(); ++i)
        if (name == factoryPresets[i].name)
            return (int) i;
    // No match; main() then tries the name as a preset file.
    return -1;
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (! parse (argc, argv, o))
    {
        printUsage();
        return 2;
    }

    // The variable shares its name with the namespace, yet juce:: below still works, because a
    // name before :: is looked up among namespaces and types only.
    juce::ScopedJuceInitialiser_GUI juce;
    TapeEchoProcessor processor;
    // Runs the message loop for 20 ms, so that work the processor or editor has posted to the
    // message thread can be done before the next step.
    const auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    if (o.preset.isNotEmpty())
    {
        const int index = findFactoryPreset (o.preset);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (o.preset);
        if (index >= 0)
            processor.loadFactoryPreset (index);
        else if (! (file.existsAsFile() && processor.loadPresetFile (file)))
        {
            std::cerr << "no factory preset or preset file named \"" << o.preset << "\"\n";
            return 2;
        }
        settle();
    }

    // Comes after the preset and before the settings, so the preset is loaded ahead of the switch
    // and each --set acts after it. Slot a needs no call.
    if (o.slot == "b")
    {
        processor.selectSlot (1);
        settle();
    }

    for (const auto& id : o.settingOrder)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
        {
            std::cerr << "no parameter \"" << id << "\"\n";
            return 2;
        }
        // The begin and end calls frame the change as one complete user gesture, as moving a
        // control would.
        parameter->beginChangeGesture();
        // Values outside the range are not refused here; the conversion limits them to it.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) o.settings[id].getDoubleValue()));
        parameter->endChangeGesture();
        settle();
    }

    // One processed block hands the tempo over; a tone moves the meters.
    TempoPlayHead playHead;
    playHead.bpm = o.tempo > 0.0 ? o.tempo : 120.0;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    // 47 blocks of 512 are 24064 samples, about 0.5 s at 48000 Hz. Without a tone, one silent
    // block is enough to pass on the tempo.
    processBlocks (processor, o.signalDb > -150.0 ? 47 : 1, o.signalDb);

    // Set before the editor is constructed, so the width is already in the state when its
    // constructor runs. The null undo manager keeps the change out of the undo history.
    processor.parameters.state.setProperty (StateKeys::editorWidth, o.width, nullptr);
    TapeEchoEditor editor (processor);

    if (o.click.isNotEmpty())
    {
        const juce::StringArray buttons { "head1", "head2", "head3", "reverb" };
        const int index = buttons.indexOf (o.click);
        if (index < 0)
        {
            printUsage();
            return 2;
        }
        // The position in the list is the element's index, so head1 is 0 and reverb is 3.
        editor.toggleModeElement (index);
        settle();
    }

    // Called directly, so the refresh done there happens now instead of whenever the timer next
    // fires.
    editor.timerCallback();

    // Paints into an image without a window. The scale multiplies the pixel size, not the layout:
    // an editor 1200 wide at scale 2 gives an image 2400 wide.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, o.pixelScale);
    // FileOutputStream appends to an existing file, so an old PNG has to go first.
    o.output.deleteFile();
    juce::FileOutputStream stream (o.output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << o.output.getFullPathName() << "\n";
        return 1;
    }

    // The play head is destroyed before the processor, so the pointer is cleared while both still
    // exist.
    processor.setPlayHead (nullptr);
    std::cout << o.output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}

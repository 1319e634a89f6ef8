// tavilon-render: runs the plug-in's processor offline over a WAV file or a built-in demo
// phrase and writes the result as a 32-bit float WAV file.

#include "FactoryPresets.h"
#include "RenderOptions.h"
#include "TapeEchoProcessor.h"
#include "UserPresets.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace
{
// The host transport of an offline render: playing, at a fixed tempo or with none.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    // A tempo of zero or below stands for a host that reports none.
    RenderPlayHead (double bpm, double rate) : tempo (bpm), sampleRate (rate) {}

    // The render loop moves samplePosition forward before each processed block, and this call
    // turns it into a position on demand.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samplePosition);
        // Seconds are derived from the sample count, so the two cannot drift apart: sample 24000
        // at 48000 Hz is 0.5 s.
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        // Without this branch the bpm stays unset, which the processor sees as an empty optional
        // rather than as a tempo of 0.
        if (tempo > 0.0)
            info.setBpm (tempo);
        return info;
    }

    // Start of the current block in samples, written by run() from outside.
    int64_t samplePosition = 0;

private:
    double tempo, sampleRate;
};

// A few seconds of plucked strings and percussive clicks, identical on every run.
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    // Four seconds at the given rate, for example 192000 samples at 48000 Hz.
    const int length = (int) std::lround (4.0 * sampleRate);
    juce::AudioBuffer<float> phrase (2, length);
    // A newly allocated AudioBuffer holds undefined samples, and everything below adds to what is
    // there, so the buffer must start at zero.
    phrase.clear();

    // The fixed seed makes the phrase repeatable. Plucks and clicks draw from this one sequence,
    // so adding, removing or reordering a pluck also changes the noise of everything after it.
    uint32_t seed = 0x7a5e1u;
    const auto random = [&seed]
    {
        // A linear congruential step. Unsigned arithmetic wraps at 32 bits by definition, so the
        // sequence is the same on every platform.
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits, which a float holds exactly. Dividing by 2^24 gives 0
        // up to just below 1, and the scaling moves that to -1 up to just below 1.
        return (float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };

    // Time is in seconds and frequency in Hz; pan runs from 0 for left to 1 for right.
    struct Pluck { double time, frequency, level, pan; };
    const Pluck plucks[] = { { 0.00, 220.00, 0.5, 0.3 }, { 0.25, 329.63, 0.4, 0.7 }, { 0.50, 293.66, 0.4, 0.5 },
                             { 0.75, 440.00, 0.35, 0.2 }, { 1.50, 196.00, 0.5, 0.6 }, { 1.75, 246.94, 0.4, 0.4 },
                             { 2.00, 392.00, 0.35, 0.8 }, { 2.10, 523.25, 0.25, 0.2 } };

    for (const auto& p : plucks)
    {
        // Karplus-Strong string: a burst of noise circulating through a damped delay line.
        const int period = juce::jmax (2, (int) std::lround (sampleRate / p.frequency));
        // One period of the string, filled with fresh noise for each pluck. At 48000 Hz, 220 Hz
        // gives 48000 / 220 = 218.2, rounded to 218 samples.
        std::vector<float> line ((size_t) period);
        for (auto& v : line)
            v = random();
        const int start = (int) std::lround (p.time * sampleRate);
        // A pluck rings for 1.6 s at most, cut so that start + i stays inside the phrase.
        const int duration = juce::jmin (length - start, (int) std::lround (1.6 * sampleRate));
        float previous = 0.0f;
        for (int i = 0; i < duration; ++i)
        {
            const size_t k = (size_t) (i % period);
            const float current = line[k];
            // Each pass replaces a sample by the mean of itself and its predecessor, times 0.996.
            // The mean dulls high frequencies faster than low ones, and the factor below 1 makes
            // the whole string die away.
            line[k] = 0.996f * 0.5f * (current + previous);
            // Must hold the value from before the overwrite, because the next step averages the
            // undamped samples.
            previous = current;
            const float s = (float) p.level * current;
            // Square-root gains keep the summed power constant across the pan range: a pan of 0.3
            // gives 0.837 left and 0.548 right, whose squares add up to 1.
            phrase.addSample (0, start + i, s * (float) std::sqrt (1.0 - p.pan));
            phrase.addSample (1, start + i, s * (float) std::sqrt (p.pan));
        }
    }

    // Percussive clicks: short decaying noise bursts.
    for (double t : { 0.125, 0.625, 1.125, 1.625, 2.375, 2.875 })
    {
        const int start = (int) std::lround (t * sampleRate);
        const int duration = (int) std::lround (0.03 * sampleRate);
        for (int i = 0; i < duration && start + i < length; ++i)
        {
            // The envelope falls by a factor of e every 4 ms, so at the end of the 30 ms burst it
            // is at e^-7.5, about 0.0006, and the cut is inaudible.
            const float s = 0.6f * random() * std::exp (-(float) i / (float) (0.004 * sampleRate));
            phrase.addSample (0, start + i, s);
            phrase.addSample (1, start + i, s);
        }
    }

    return phrase;
}

// Returns the code it is given, so that a caller can report and leave in one statement. The
// default of 1 marks a failed render, while main() passes 2 for bad arguments.
int fail (const std::string& message, int code = 1)
{
    std::cerr << "tavilon-render: " << message << std::endl;
    return code;
}

// Draws a progress bar on stderr once a render has taken longer than a second.
class Progress
{
public:
    // Expects a fraction from 0 to 1. Calls with an unchanged whole percentage draw nothing, so it
    // can be called for every block.
    void update (double fraction)
    {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed < std::chrono::seconds (1))
            return;
        const int percent = (int) (fraction * 100.0);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        // Integer division rounds down, so 37 percent fills 37 * 40 / 100 = 14 of the 40 cells and
        // the bar is full at 100 percent.
        const int filled = percent * 40 / 100;
        // The carriage return moves back to the start of the line, so each bar overwrites the one
        // before. Using stderr keeps the bar out of redirected standard output.
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (40 - filled), ' ') << "] "
                  << percent << "%" << std::flush;
        drawn = true;
    }

    ~Progress()
    {
        // Ends the bar's line, and prints nothing if the render was too quick to show a bar.
        if (drawn)
            std::cerr << std::endl;
    }

private:
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Starts at a value no percentage can have, so the first one past the delay is drawn, even 0.
    int lastPercent = -1;
    bool drawn = false;
};

// The 41 factory presets in table order, then the user preset files, one name a line.
int listPresets()
{
    for (const auto& preset : factoryPresets)
        std::cout << preset.name << "\n";
    for (const auto& file : findUserPresets())
        std::cout << presetNameForFile (file) << "\n";
    std::cout << std::flush;
    return 0;
}

// A preset by factory name, as a preset file, or by the name of a user preset file.
bool loadPreset (TapeEchoProcessor& processor, const juce::String& name)
{
    // Factory names are tried first, so a file or user preset with the same name does not replace
    // one of them.
    for (size_t i = 0; i < factoryPresets.size(); ++i)
    {
        if (name == factoryPresets[i].name)
        {
            processor.loadFactoryPreset ((int) i);
            return true;
        }
    }

    // getChildFile returns an absolute path unchanged, so both relative and absolute paths work
    // here.
    const juce::File presetFile = juce::File::getCurrentWorkingDirectory().getChildFile (name);
    // Once a file exists under this name its result is final: if loading fails, the user presets
    // are not searched.
    if (presetFile.existsAsFile())
        return processor.loadPresetFile (presetFile);

    for (const auto& file : findUserPresets())
        if (presetNameForFile (file) == name)
            return processor.loadPresetFile (file);

    return false;
}

std::string formatNumber (double value)
{
    // juce::String writes a short form, so 1.5 appears as 1.5 where std::to_string would give
    // 1.500000.
    return juce::String (value).toStdString();
}

// Returns the process exit code. Files are opened and checked first, then the processor is
// configured, the whole result is rendered into memory, and the targets are replaced last.
int run (const RenderOptions& options)
{
    juce::AudioBuffer<float> source;
    double sampleRate = options.sampleRate;

    if (! options.inputPath.empty())
    {
        const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.inputPath));
        if (! inputFile.existsAsFile())
            return fail ("cannot read input '" + options.inputPath + "'");

        juce::WavAudioFormat wav;
        // The reader takes ownership of the released stream, and the true flag has it deleted if
        // the data cannot be opened as WAV.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (inputFile.createInputStream().release(), true));
        if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0.0)
            return fail ("input '" + options.inputPath + "' is not a readable WAV file");
        // The sample count is cast to int below. Stopping at half the int range also leaves room
        // for the tail that is added to the length.
        if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
            return fail ("input '" + options.inputPath + "' is too long");

        // The file's own rate replaces the one from the options, which therefore applies to the
        // demo phrase alone.
        sampleRate = reader->sampleRate;
        // At most two channels are kept; further channels of the file are not read.
        source.setSize ((int) juce::jmin (2u, reader->numChannels), (int) reader->lengthInSamples);
        if (! reader->read (&source, 0, (int) reader->lengthInSamples, 0, true, source.getNumChannels() > 1))
            return fail ("input '" + options.inputPath + "' could not be read");
    }
    else
    {
        source = makeDemoPhrase (sampleRate);
    }

    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.outputPath));
    if (outputFile.isDirectory())
        return fail ("output '" + options.outputPath + "' is a folder");

    // Write next to the target and move into place only when complete, so that a failed
    // render never leaves a partial file.
    juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);
    // Opened before the render, so an unwritable target is reported before any processing time is
    // spent. The stream is declared after the temporary file and so closes before that file is
    // removed.
    std::unique_ptr<juce::FileOutputStream> stream (temporary.getFile().createOutputStream());
    if (stream == nullptr || stream->failedToOpen())
        return fail ("cannot write output '" + options.outputPath + "'");

    std::unique_ptr<juce::TemporaryFile> stateTemporary;
    if (! options.stateOutPath.empty())
    {
        const juce::File stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.stateOutPath));
        if (stateFile.isDirectory())
            return fail ("state output '" + options.stateOutPath + "' is a folder");
        stateTemporary = std::make_unique<juce::TemporaryFile> (stateFile, juce::TemporaryFile::useHiddenFile);
        // File::create would make missing parent folders itself, so the folder is checked first to
        // have a mistyped path refused instead.
        if (! stateFile.getParentDirectory().isDirectory() || ! stateTemporary->getFile().create())
            return fail ("cannot write state output '" + options.stateOutPath + "'");
    }

    juce::MemoryBlock stateIn;
    if (! options.stateInPath.empty())
    {
        const juce::File stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.stateInPath));
        // The size limit is there because setStateInformation takes the length as an int.
        if (! stateFile.existsAsFile() || stateFile.getSize() > std::numeric_limits<int>::max() || ! stateFile.loadFileAsData (stateIn))
            return fail ("cannot read state '" + options.stateInPath + "'");
    }

    TapeEchoProcessor processor;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (options.inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (options.outputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    // The layout has to be settled before prepareToPlay, and a combination the processor refuses
    // ends the run here.
    if (! processor.setBusesLayout (layout))
        return fail ("channel layout " + std::to_string (options.inputChannels) + ":" + std::to_string (options.outputChannels) + " is not supported");

    if (! options.stateInPath.empty())
    {
        // An accepted state replaces the parameter tree; a refused one leaves it in place.
        const juce::ValueTree before = processor.parameters.state;
        processor.setStateInformation (stateIn.getData(), (int) stateIn.getSize());
        // ValueTree compares by identity, not content, so a state with the same values as the
        // defaults still counts as accepted.
        if (processor.parameters.state == before)
            return fail ("state '" + options.stateInPath + "' is not a Tavilon state");
    }

    // State, preset and single settings are applied in this order, so a later source overrides an
    // earlier one: --set has the last word.
    if (! options.preset.empty() && ! loadPreset (processor, juce::String (options.preset)))
        return fail ("unknown preset '" + options.preset + "' (neither a factory preset nor a readable preset file)");

    for (const auto& [id, value] : options.sets)
    {
        auto* parameter = processor.parameters.getParameter (juce::String (id));
        if (parameter == nullptr)
            return fail ("unknown parameter ID '" + id + "'");
        const auto& range = parameter->getNormalisableRange();
        // Values are checked in the parameter's own units, since the conversion below would
        // otherwise bring them into range silently.
        if (value < range.start || value > range.end)
            return fail ("option --set: " + id + "=" + formatNumber (value) + " is outside the range of " + id + ", "
                         + formatNumber (range.start) + " to " + formatNumber (range.end));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
    }

    RenderPlayHead playHead (options.tempo, sampleRate);
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    const int inputLength = source.getNumSamples();
    const int totalLength = inputLength + (int) std::lround (options.tailSeconds * sampleRate);
    // processBlock works in place, so one buffer must hold the larger of the input and output
    // channel counts.
    const int numChannels = juce::jmax (options.inputChannels, options.outputChannels);
    juce::AudioBuffer<float> result (options.outputChannels, totalLength);
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    Progress progress;

    for (int start = 0; start < totalLength; start += options.blockSize)
    {
        const int n = juce::jmin (options.blockSize, totalLength - start);
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488. The final
        // argument keeps the existing allocation.
        block.setSize (numChannels, n, false, false, true);
        // The buffer still holds the previous output. Clearing it gives silence in the tail and in
        // channels that have no input.
        block.clear();

        // Input samples left for this block, with 1000 input samples and blocks of 512: 512, then
        // 488, then 1000 - 1024 = -24, limited to 0.
        const int available = juce::jlimit (0, n, inputLength - start);
        if (available > 0)
        {
            for (int ch = 0; ch < options.inputChannels; ++ch)
            {
                if (options.inputChannels == 1 && source.getNumChannels() > 1)
                {
                    // A stereo file into a mono input: the average of both channels.
                    block.copyFrom (0, 0, source, 0, start, available);
                    block.addFrom (0, 0, source, 1, start, available);
                    block.applyGain (0, 0, available, 0.5f);
                }
                else
                {
                    // A mono source feeds every input channel, because the channel index is capped
                    // at the last one the source has.
                    block.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), start, available);
                }
            }
        }

        playHead.samplePosition = start;
        processor.processBlock (block, midi);

        for (int ch = 0; ch < options.outputChannels; ++ch)
            result.copyFrom (ch, start, block, ch, 0, n);

        progress.update ((double) (start + n) / totalLength);
    }

    processor.releaseResources();
    // The play head is declared after the processor and so destroyed before it; the pointer must
    // be cleared first.
    processor.setPlayHead (nullptr);

    {
        juce::WavAudioFormat wav;
        // The stream is passed without giving up ownership, so it is still released properly if no
        // writer can be made.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) options.outputChannels,
                                                                              32, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write output '" + options.outputPath + "'");
        stream.release(); // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (result, 0, result.getNumSamples()))
            return fail ("writing output '" + options.outputPath + "' failed");
    }

    // The state is taken after the render, so it reflects the processor as the last block left it.
    if (stateTemporary != nullptr)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! stateTemporary->getFile().replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write state output '" + options.stateOutPath + "'");
    }

    // The writer went out of scope above, which completed the WAV header and closed the file.
    // Moving it any earlier could put an incomplete file in place.
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot write output '" + options.outputPath + "'");

    if (stateTemporary != nullptr && ! stateTemporary->overwriteTargetFileWithTemporary())
        return fail ("cannot write state output '" + options.stateOutPath + "'");

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> arguments (argv + 1, argv + argc);
    // Help is looked for before parsing, so it works even next to invalid options, and it exits
    // with 0.
    for (const auto& a : arguments)
        if (a == "--help" || a == "-h")
        {
            std::cout << renderUsage << std::endl;
            return 0;
        }

    std::string error;
    const auto options = parseRenderOptions (arguments, error);
    if (! options)
        return fail (error + " (see --help)", 2);

    // Must exist before the processor is created and outlive it, since run() uses JUCE objects
    // that rely on the message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return options->listPresets ? listPresets() : run (*options);
}

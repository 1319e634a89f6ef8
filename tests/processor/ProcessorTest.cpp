/*
 * Drives a TapeEchoProcessor the way a host does and checks what comes back: parameter texts and
 * ranges, bus layout, tempo, metering, bypass, reset, heap use and state calls made while audio
 * runs. Most audio tests set parameters, call prepare() to fix the layout and block size, then
 * push a generated signal through run() and judge the returned channel 0. History such as the tape
 * and the bypass fade lives in the processor, so consecutive run() calls on one object continue
 * the same stream. Peaks, clip count and tempo are read from the processor's atomics after a block
 * has run.
 */
#include "AllocationCounter.h"
#include "ParameterDriver.h"
#include "ParameterLayout.h"
#include "TapeEchoProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 480; // 10 ms

// Reports a position holding nothing but a tempo, or not even that when built with nullopt. The
// processor keeps a plain pointer to it, so it has to be detached before it is destroyed.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedPlayHead (std::optional<double> bpmToReport) : bpm (bpmToReport) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // An absent tempo is left unset, which is not the same as reporting 0; the tempo test
        // tries both.
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }

    std::optional<double> bpm;
};

using ParameterDriver::setParameter;

// The layout is set first so that prepareToPlay sees the final channel counts. A refused layout
// leaves this function before preparing, but the calling test carries on, because ASSERT_TRUE only
// returns from the function it stands in.
void prepare (TapeEchoProcessor& p, int ins, int outs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (fs, blockSize);
}

// Processes blocks of a signal given per absolute sample index; returns channel 0.
template <typename Signal>
std::vector<float> run (TapeEchoProcessor& p, int numBlocks, Signal&& signal, int channels = 2, int firstSample = 0)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // Every channel gets the same signal. The index is absolute, so a caller running one block
        // at a time passes firstSample to go on where it stopped: block 2 starts at 2 * 480 = 960.
        // The buffer is refilled each time because processBlock overwrites it with the output.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, signal (firstSample + b * blockSize + i));
        p.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

// The phase comes from the absolute index, so the tone runs on smoothly across blocks even though
// one block holds 4.41 cycles. Its peak of 0.3 stays well below clipping.
float tone (int i) { return 0.3f * (float) std::sin (2.0 * M_PI * 441.0 * i / fs); }

// Sum of squares from index `from` to the end, not divided by the length, so the limits it is
// compared with depend on how many samples are summed.
double energy (const std::vector<float>& v, size_t from = 0)
{
    double e = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        e += (double) v[i] * v[i];
    return e;
}
} // namespace

// The values sit on either side of a rounding step or a change of unit. The unit and the number of
// decimals follow the unrounded value: 999.6 still shows as "1000 Hz", and 9996 keeps two decimals
// as "10.00 kHz" while 10000 shows "10.0 kHz".
TEST (ParameterTexts, EdgeCases)
{
    TapeEchoProcessor p;
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "echopan", -0.4f, "C" }, { "echopan", -0.6f, "1 L" }, { "echopan", 0.5f, "C" }, { "echopan", 1.5f, "2 R" },
        { "revpan", -100.0f, "100 L" }, { "revpan", 35.0f, "35 R" },
        { "lowcut", 20.002f, "Off" }, { "lowcut", 20.01f, "20 Hz" }, { "lowcut", 440.0f, "440 Hz" }, { "lowcut", 999.6f, "1000 Hz" },
        { "highcut", 1000.0f, "1.00 kHz" }, { "highcut", 1500.0f, "1.50 kHz" }, { "highcut", 9996.0f, "10.00 kHz" },
        { "highcut", 10000.0f, "10.0 kHz" }, { "highcut", 12000.0f, "12.0 kHz" }, { "highcut", 20000.0f, "Off" },
        { "input", 5.0f, "5.0" }, { "feedback", 3.0f, "3.0" }, { "output", 10.0f, "10.0" },
        { "wowdepth", 100.0f, "100 %" }, { "mix", 50.0f, "50 %" }, { "duckrel", 250.0f, "250 ms" },
        { "mix", 12.5f, "12 %" }, { "mix", 13.5f, "14 %" }, // halves to even
        { "sync", 1.0f, "On" }, { "note", 0.0f, "5/8 - 1 - 4/3" }, { "mode", 11.0f, "Reverb only" }, { "age", 2.0f, "Old" },
    };

    for (const auto& c : cases)
    {
        auto* parameter = p.parameters.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        // getText takes a normalised value, so each case also passes through the parameter's
        // range; 100 is the longest text allowed.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), 100), c.text) << c.id << " " << c.value;
    }

    // The formatters are called directly here, so the thresholds are tested without the rounding
    // of a trip through the normalised value.
    EXPECT_EQ (ParameterText::formatFrequency (999.6f), "1000 Hz");
    EXPECT_EQ (ParameterText::formatFrequency (1000.0f), "1.00 kHz");
    EXPECT_EQ (ParameterText::formatFrequency (9996.0f), "10.00 kHz");
    EXPECT_EQ (ParameterText::formatFrequency (10000.0f), "10.0 kHz");
    EXPECT_EQ (ParameterText::formatHighCut (19998.0f), "Off");
    EXPECT_EQ (ParameterText::formatHighCut (19997.0f), "20.0 kHz");
    EXPECT_EQ (ParameterText::formatLowCut (20.002f), "Off");
}

TEST (ParameterMappings, SkewedAndLogarithmicRanges)
{
    TapeEchoProcessor p;
    auto* duckrel = p.parameters.getParameter ("duckrel");
    // With a range of 50 to 1000 ms and 250 ms at the centre, the skew is ln 0.5 / ln (200 / 950)
    // = 0.444854. A quarter of the way then gives 50 + 950 * 0.25^(1 / 0.444854), about 92 ms.
    EXPECT_NEAR (duckrel->convertFrom0to1 (0.5f), 250.0f, 0.01f);
    EXPECT_NEAR (duckrel->convertFrom0to1 (0.25f), 92.0f, 0.5f);
    EXPECT_NEAR (duckrel->convertFrom0to1 (0.75f), 548.0f, 0.5f);
    EXPECT_NEAR (ParameterRanges::duckReleaseSkew(), 0.444854, 1e-6);

    auto* lowcut = p.parameters.getParameter ("lowcut");
    auto* highcut = p.parameters.getParameter ("highcut");
    // The middle of a logarithmic range is the geometric mean of its ends: sqrt (20 * 1000) =
    // 141.42 and sqrt (1000 * 20000) = 4472.1.
    EXPECT_NEAR (lowcut->convertFrom0to1 (0.5f), 141.42f, 0.01f);
    EXPECT_NEAR (highcut->convertFrom0to1 (0.5f), 4472.1f, 0.1f);
    EXPECT_NEAR (lowcut->convertTo0to1 (5.0f), 0.0f, 1e-7f);     // clamped below
    EXPECT_NEAR (highcut->convertTo0to1 (50000.0f), 1.0f, 1e-7f); // clamped above
    EXPECT_NEAR (lowcut->convertFrom0to1 (1.0f), 1000.0f, 0.01f);

    // Typed texts read as shown: "Off" at the end that means off, kHz in thousands.
    EXPECT_NEAR (highcut->convertFrom0to1 (highcut->getValueForText ("Off")), 20000.0f, 0.5f);
    EXPECT_NEAR (highcut->convertFrom0to1 (highcut->getValueForText ("2 kHz")), 2000.0f, 0.5f);
    const float lowOff = lowcut->getValueForText ("Off");
    EXPECT_NEAR (lowcut->convertFrom0to1 (lowOff), 20.0f, 0.001f);
    EXPECT_EQ (lowcut->getText (lowOff, 100), "Off");
}

TEST (Processor, HostContractValues)
{
    TapeEchoProcessor p;
    EXPECT_EQ (p.getName(), "Tavilon");
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
    EXPECT_EQ (p.getNumPrograms(), 1); // not the VST3 wrapper here
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_EQ (p.getParameters().size(), 24);
    // Together with the count above, this pins the parameter order: inserting or moving a
    // parameter ahead of the bypass shifts its index and fails here.
    EXPECT_EQ (p.getParameters()[17], p.getBypassParameter());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

TEST (Processor, BlockBeforePrepareIsLeftUntouched)
{
    TapeEchoProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.25f + (float) i);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (buffer.getSample (ch, i), 0.25f + (float) i);
    // The samples reach 63.25, so peaks of zero show that the meters were skipped too, not just
    // the audio.
    EXPECT_EQ (p.inputPeak.load(), 0.0f);
    EXPECT_EQ (p.outputPeak.load(), 0.0f);
}

TEST (Processor, ExtraOutputChannelsAreSilenced)
{
    TapeEchoProcessor p;
    prepare (p, 1, 2);
    // The buffer has two channels more than the layout. All four start with the tone, so silence
    // in channels 2 and 3 can only come from the processor clearing them.
    juce::AudioBuffer<float> buffer (4, blockSize);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, tone (i));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_GT (buffer.getMagnitude (1, 0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, blockSize), 0.0f);
}

TEST (Processor, NonFiniteRawValueUsesTheDefault)
{
    TapeEchoProcessor withNaN, withDefault;
    for (auto* p : { &withNaN, &withDefault })
    {
        setParameter (*p, "mode", 0.0f);
        prepare (*p, 2, 2);
    }
    // The host wrote a NaN straight into the raw value of "feedback".
    withNaN.parameters.getRawParameterValue ("feedback")->store (std::numeric_limits<float>::quiet_NaN());
    const auto a = run (withNaN, 60, [] (int i) { return i < 20 ? 0.5f : 0.0f; });
    const auto b = run (withDefault, 60, [] (int i) { return i < 20 ? 0.5f : 0.0f; });
    ASSERT_EQ (a.size(), b.size());
    // Exact equality is intended: the two processors must do the same arithmetic. A NaN in the
    // output also fails, since it never equals itself.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
}

TEST (Processor, TempoFallsBackTo120)
{
    // No tempo, zero, a far too high one and NaN all give 120; 90 shows that a usable tempo is
    // passed through.
    struct Case { std::optional<double> bpm; float expected; };
    for (const auto& c : { Case { std::nullopt, 120.0f }, Case { 0.0, 120.0f }, Case { 20000.0, 120.0f },
                           Case { 90.0, 90.0f }, Case { std::numeric_limits<double>::quiet_NaN(), 120.0f } })
    {
        TapeEchoProcessor p;
        FixedPlayHead head (c.bpm);
        p.setPlayHead (&head);
        prepare (p, 2, 2);
        run (p, 1, tone);
        EXPECT_EQ (p.hostTempo.load(), c.expected);
        // The play head is declared after the processor and so is destroyed first; detaching it
        // keeps the processor from holding a dangling pointer.
        p.setPlayHead (nullptr);
    }
}

TEST (Processor, BypassReachesTheInputAndMatchesProcessBlockBypassed)
{
    TapeEchoProcessor viaParameter, viaHost;
    prepare (viaParameter, 2, 2);
    prepare (viaHost, 2, 2);
    setParameter (viaParameter, "bypass", 1.0f);

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                // The right channel is inverted and halved, so swapped or summed channels would
                // show.
                a.setSample (ch, i, tone (block * blockSize + i) * (ch == 0 ? 1.0f : -0.5f));
                b.setSample (ch, i, a.getSample (ch, i));
            }
        viaParameter.processBlock (a, midi);
        viaHost.processBlockBypassed (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                // Both routes must agree from the first block on, during the fade as well as after
                // it.
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
                // Block 6 starts at 60 ms, one whole block after the 50 ms fade has ended.
                if (block >= 6) // after 50 ms: exactly the input
                {
                    ASSERT_EQ (a.getSample (ch, i), tone (block * blockSize + i) * (ch == 0 ? 1.0f : -0.5f));
                }
            }
    }
}

TEST (Processor, ClipCountsBlocksAbovePeakOne)
{
    // A settled bypass passes the input through unchanged, which makes the output peak as
    // predictable as the input peak.
    TapeEchoProcessor p;
    prepare (p, 2, 2);
    setParameter (p, "bypass", 1.0f);
    run (p, 10, [] (int) { return 0.0f; }); // let the bypass settle
    const int before = p.clipCount.load();
    // A peak of exactly 1.0 does not count as a clip.
    run (p, 1, [] (int i) { return i == 3 ? 1.0f : 0.0f; });
    EXPECT_EQ (p.clipCount.load(), before);
    // All 480 samples exceed 1, on input and output alike, yet the count rises by just one, for
    // the block.
    run (p, 1, [] (int i) { return i % 2 == 0 ? 1.5f : -1.2f; });
    EXPECT_EQ (p.clipCount.load(), before + 1);
    // The peak is the largest magnitude, 1.5 rather than 1.2; exchange reads it and clears it in
    // one step.
    EXPECT_EQ (p.inputPeak.exchange (0.0f), 1.5f);
    EXPECT_EQ (p.outputPeak.exchange (0.0f), 1.5f);
}

// An echo of an impulse that is still on the tape when the bypass is released.
class DeferredReset : public ::testing::Test
{
protected:
    // Renders 100 blocks, one second, on a fresh processor. The impulse goes in with block 0, the
    // bypass goes on at block 1 and off at bypassOffAtBlock, and the echo is due around block 48.
    // resetAtBlock is ignored when callReset is false.
    std::vector<float> render (bool callReset, int resetAtBlock, int bypassOffAtBlock)
    {
        TapeEchoProcessor p;
        setParameter (p, "mode", 2.0f); // head 3 only
        setParameter (p, "rate", 0.0f); // its longest delay, about 484 ms
        setParameter (p, "mix", 100.0f);
        prepare (p, 2, 2);

        std::vector<float> out;
        for (int block = 0; block < 100; ++block)
        {
            if (block == 1)
                setParameter (p, "bypass", 1.0f);
            if (callReset && block == resetAtBlock)
                p.reset();
            if (block == bypassOffAtBlock)
                setParameter (p, "bypass", 0.0f);
            // The absolute start index makes the impulse fire in block 0 only; without it every
            // block would send a new one.
            const auto o = run (p, 1, [] (int i) { return i == 0 ? 0.8f : 0.0f; }, 2, block * blockSize);
            out.insert (out.end(), o.begin(), o.end());
        }
        return out;
    }
};

TEST_F (DeferredReset, ResetWhileFadingClearsTheTapeOnceTheBypassSettles)
{
    const auto withoutReset = render (false, 0, 20);
    const auto withReset = render (true, 2, 20); // block 2: still fading
    // Block 25 is 250 ms in: 50 ms after the release at block 20, and well before the echo at
    // about 484 ms, so the sum holds the echo but not the fade.
    const size_t afterRelease = 25 * blockSize;
    EXPECT_GT (energy (withoutReset, afterRelease), 1e-4);
    // What is left is the tape's faint hum (about -126 dB), recorded again after the reset.
    EXPECT_LT (energy (withReset, afterRelease), 1e-8);
}

TEST_F (DeferredReset, PendingResetWaitsForTheNextSettledBypass)
{
    // Bypass released before it settled: the reset stays pending, the echo is heard.
    const auto released = render (true, 2, 3);
    // The bypass lasted from block 1 to block 3, 20 ms of the 50 it needs to settle, so the echo
    // must pass the same floor as the render without a reset.
    EXPECT_GT (energy (released, 25 * blockSize), 1e-4);
}

TEST (Processor, ResetWhileActiveStopsTheEchoesAtOnce)
{
    TapeEchoProcessor p;
    setParameter (p, "mode", 2.0f);
    setParameter (p, "mix", 100.0f);
    prepare (p, 2, 2);
    run (p, 1, [] (int i) { return i == 0 ? 0.8f : 0.0f; });
    p.reset();
    // 80 blocks are 800 ms, longer than even the slowest head delay of about 484 ms, so an echo
    // left on the tape would be heard.
    const auto out = run (p, 80, [] (int) { return 0.0f; }, 2, blockSize);
    EXPECT_LT (energy (out), 1e-8); // the hum only
}

TEST (Processor, ProcessBlockDoesNotAllocate)
{
    TapeEchoProcessor p;
    setParameter (p, "mode", 10.0f);
    setParameter (p, "reverb", 5.0f);
    prepare (p, 2, 2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (0, i, tone (i));

    // Counting starts only after the processor, buffer and MIDI buffer exist, so their own
    // allocations stay out of it.
    AllocationCounter::Scope scope;
    for (int block = 0; block < 50; ++block)
    {
        // Storing straight into the raw values keeps parameter notifications out of the count. The
        // rate changes every block and the bypass flips every 10 blocks, 100 ms, which is time
        // enough to finish each fade.
        p.parameters.getRawParameterValue ("rate")->store ((float) (block % 10));
        p.parameters.getRawParameterValue ("bypass")->store (block % 20 < 10 ? 0.0f : 1.0f);
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (scope.count(), 0u);
}

TEST (Processor, StateCallsFromAnotherThreadWhileAudioRuns)
{
    TapeEchoProcessor p;
    prepare (p, 2, 2);
    juce::MemoryBlock saved;
    // Set before saving, so every state restored below carries a feedback of 6 and the final check
    // holds whichever was loaded last.
    setParameter (p, "feedback", 6.0f);
    p.getStateInformation (saved);

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    // Blocks that began while the host thread was inside a state call: the two really overlapped.
    std::atomic<int> blocks { 0 }, overlappingBlocks { 0 }, stateCallsStarted { 0 }, stateCallsFinished { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop.load(); ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, tone (block * blockSize + i));
            // Started and finished differ while the host thread is between its two increments,
            // that is, inside a state call.
            if (stateCallsStarted.load() != stateCallsFinished.load())
                overlappingBlocks.fetch_add (1);
            p.processBlock (buffer, midi);
            blocks.fetch_add (1);
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
        }
    });

    std::thread host ([&]
    {
        // Waits for the first audio block, or the 200 calls could be over before the audio thread
        // is running. The deadline keeps a stalled audio thread from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (blocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        for (int k = 0; k < 200; ++k)
        {
            stateCallsStarted.fetch_add (1);
            juce::MemoryBlock block;
            p.getStateInformation (block);
            // Even rounds restore the state saved at the start, odd rounds the one just taken, so
            // both an older and a current state are loaded during playback.
            p.setStateInformation (k % 2 == 0 ? saved.getData() : block.getData(), (int) (k % 2 == 0 ? saved.getSize() : block.getSize()));
            stateCallsFinished.fetch_add (1);
        }
    });

    // The host thread is joined first so that audio runs throughout its calls; the audio loop ends
    // only once stop is set, so joining it earlier would never return.
    host.join();
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (overlappingBlocks.load(), 0) << "no block ran during a state call: the threads never overlapped";
    EXPECT_NEAR (p.parameters.getParameter ("feedback")->convertFrom0to1 (p.parameters.getParameter ("feedback")->getValue()), 6.0f, 1e-4f);
}

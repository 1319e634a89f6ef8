// The built Tavilon.vst3 and Tavilon.lv2 under the conditions a DAW puts them in: every common sample rate and
// a change of rate, odd and changing block sizes, the three layouts, automation of every
// parameter, state restored from another thread while audio runs with hostile input, and
// 16 instances processing on several threads at once. Every process call runs under the
// audio-thread guard: the plug-in's own code must not allocate, lock, wait or do I/O.

#include <JuceHeader.h>

#include "AudioThreadGuard.h"
#include "HostFormats.h"
#include "HostPaths.h"
#include "HostWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>

namespace
{
using Buffer = juce::AudioBuffer<float>;

// Far above anything the machine makes (+20 dB of output gain on a full-scale input, the
// echoes soft-limited), far below a runaway.
constexpr float outputBound = 100.0f;

void pumpMessages (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool setLayout (juce::AudioPluginInstance& plugin, int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    return plugin.setBusesLayout (layout);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// What the guard saw since the last look: every call from the plug-in's own code fails the
// test, with its stack. JUCE's own (the wrapper's callback lock around each process call,
// the parameter listeners' locks when automation arrives) are the framework's design and
// are only counted.
struct GuardReport
{
    std::size_t frameworkCalls = 0;
    std::vector<std::string> frameworkKinds;
};

GuardReport expectNoRuleBroken (const std::string& where)
{
    GuardReport report;
    for (const auto& v : AudioThreadGuard::takeViolations())
    {
        if (v.inOwnCode)
        {
            ADD_FAILURE() << where << ": " << v.describe();
        }
        else
        {
            ++report.frameworkCalls;
            report.frameworkKinds.push_back (v.call + " <- " + (v.stack.size() < 2 ? std::string() : v.stack[1]));
        }
    }
    // Each of JUCE's call sites is listed once per run.
    static std::set<std::string> listed;
    for (const auto& kind : report.frameworkKinds)
    {
        const auto site = kind.substr (0, kind.find (" (")) + kind.substr (kind.find (" <- "));
        if (listed.insert (site).second)
            std::cout << "  JUCE, first seen " << where << ": " << kind << std::endl;
    }
    return report;
}

// Finite and bounded output, one check per run of blocks; the first fault is reported.
struct OutputCheck
{
    void add (const Buffer& buffer, int numChannels, int numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* data = buffer.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = data[i];
                if (! std::isfinite (v))
                    ++nonFinite;
                else
                    peak = std::max (peak, std::abs (v));
                energy += (double) v * v;
            }
        }
    }

    void expectClean (const std::string& where) const
    {
        EXPECT_EQ (nonFinite, 0) << where;
        EXPECT_LE (peak, outputBound) << where;
    }

    int nonFinite = 0;
    float peak = 0.0f;
    double energy = 0.0;
};

// One process call as the host's audio thread makes it, under the guard.
void processGuarded (juce::AudioPluginInstance& plugin, Buffer& buffer, juce::MidiBuffer& midi)
{
    AudioThreadGuard::Scope guard;
    plugin.processBlock (buffer, midi);
}

enum class Signal { sine, loudNoise, silence, nan, infinity, dc };

// Fills channels 0..numChannels-1 with a test signal; position counts samples since the start.
void fill (Buffer& buffer, int numChannels, int numSamples, Signal signal, int64_t position, double sampleRate, std::minstd_rand& rng)
{
    std::uniform_real_distribution<float> noise (-4.0f, 4.0f); // +12 dBFS
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto n = position + i;
            switch (signal)
            {
                case Signal::sine: data[i] = 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (double) n / sampleRate); break;
                case Signal::loudNoise: data[i] = noise (rng); break;
                case Signal::silence: data[i] = 0.0f; break;
                case Signal::nan: data[i] = (n % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : 0.5f; break;
                case Signal::infinity: data[i] = (n % 2 == 0) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity(); break;
                case Signal::dc: data[i] = 0.9f; break;
            }
        }
    }
}

// Runs a number of samples through the plug-in in blocks of the given size.
OutputCheck run (juce::AudioPluginInstance& plugin, int numSamples, int blockSize, Signal signal, double sampleRate,
                 std::vector<float>* firstChannel = nullptr)
{
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    Buffer buffer (channels, blockSize);
    juce::MidiBuffer midi;
    std::minstd_rand rng (7);
    OutputCheck check;
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = std::min (blockSize, numSamples - done);
        buffer.setSize (channels, n, false, false, true);
        fill (buffer, plugin.getTotalNumInputChannels(), n, signal, done, sampleRate, rng);
        processGuarded (plugin, buffer, midi);
        check.add (buffer, plugin.getTotalNumOutputChannels(), n);
        if (firstChannel != nullptr)
            firstChannel->insert (firstChannel->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return check;
}

// The plug-in still works: an impulse at default settings comes back as echoes.
void expectStillEchoes (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& defaultState, double sampleRate,
                        const std::string& where)
{
    plugin.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
    pumpMessages();
    plugin.reset();

    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const int blockSize = 256;
    Buffer buffer (channels, blockSize);
    juce::MidiBuffer midi;
    double lateEnergy = 0.0;
    bool finite = true;
    const int total = (int) (1.5 * sampleRate);
    for (int done = 0; done < total; done += blockSize)
    {
        buffer.clear();
        if (done == 0)
            for (int ch = 0; ch < plugin.getTotalNumInputChannels(); ++ch)
                buffer.setSample (ch, 0, 0.8f);
        processGuarded (plugin, buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = buffer.getSample (0, i);
            finite = finite && std::isfinite (v);
            if (done + i > (int) (0.05 * sampleRate))
                lateEnergy += (double) v * v;
        }
    }
    EXPECT_TRUE (finite) << where;
    EXPECT_GT (lateEnergy, 1e-6) << where << ": no echo of an impulse";
}

class HostMatrix : public ::testing::TestWithParam<HostFormat>
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = HostFormats::load (GetParam(), 48000.0, 512, nullptr, &error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->getStateInformation (defaultState);
        AudioThreadGuard::takeViolations();
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        pumpMessages();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock defaultState;
};
} // namespace

TEST_P (HostMatrix, EverySampleRateAndAChangeOfRateWhileLoaded)
{
    // One instance moved through every rate, as when the project's rate changes; the loudest
    // settings the echoes allow: all heads and the reverb, high feedback.
    findParameter (*plugin, "Mode")->setValueNotifyingHost (1.0f);
    findParameter (*plugin, "Feedback")->setValueNotifyingHost (0.8f);
    findParameter (*plugin, "Reverb")->setValueNotifyingHost (0.8f);

    for (double rate : { 44100.0, 22050.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 44100.0 })
    {
        const auto where = "at " + juce::String (rate).toStdString() + " Hz";
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 512);
        auto check = run (*plugin, (int) (0.5 * rate), 512, Signal::loudNoise, rate);
        check.expectClean (where);
        EXPECT_GT (check.energy, 0.0) << where;
        expectNoRuleBroken (where);
        expectStillEchoes (*plugin, defaultState, rate, where);
        expectNoRuleBroken (where);
    }
}

TEST_P (HostMatrix, BlockSizesGiveTheSameSound)
{
    // With settings held, how the host cuts the audio into blocks must not change the sound.
    std::vector<float> reference;
    for (int blockSize : { 4096, 1, 2, 3, 64, 511 })
    {
        const auto where = "blocks of " + std::to_string (blockSize);
        plugin->releaseResources();
        plugin->prepareToPlay (48000.0, blockSize);
        plugin->reset();
        std::vector<float> output;
        run (*plugin, 24000, blockSize, Signal::sine, 48000.0, &output).expectClean (where);
        expectNoRuleBroken (where);

        if (reference.empty())
        {
            reference = output;
            continue;
        }
        ASSERT_EQ (output.size(), reference.size());
        float largest = 0.0f;
        for (size_t i = 0; i < output.size(); ++i)
            largest = std::max (largest, std::abs (output[i] - reference[i]));
        EXPECT_LT (largest, 1e-4f) << where;
    }
}

TEST_P (HostMatrix, BlocksThatChangeSizeEveryCallIncludingEmptyOnes)
{
    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 4096);

    Buffer buffer (2, 4096);
    juce::MidiBuffer midi;
    std::minstd_rand rng (3);
    std::uniform_int_distribution<int> size (0, 4096);
    OutputCheck check;
    int64_t position = 0;
    for (int call = 0; call < 400; ++call)
    {
        const int n = call % 5 == 0 ? 0 : (call % 7 == 0 ? 1 : size (rng));
        buffer.setSize (2, n, false, false, true);
        fill (buffer, 2, n, Signal::sine, position, 48000.0, rng);
        processGuarded (*plugin, buffer, midi);
        check.add (buffer, 2, n);
        position += n;
    }
    check.expectClean ("changing block sizes");
    expectNoRuleBroken ("changing block sizes");
    expectStillEchoes (*plugin, defaultState, 48000.0, "after changing block sizes");
}

TEST_P (HostMatrix, MonoStereoAndMonoToStereo)
{
    // An LV2 plug-in has two inputs and two outputs whatever the track: stereo alone.
    struct Layout { int in, out; };
    const auto layouts = GetParam() == HostFormat::vst3 ? std::vector<Layout> { { 1, 1 }, { 2, 2 }, { 1, 2 } }
                                                         : std::vector<Layout> { { 2, 2 } };
    for (const auto& layout : layouts)
    {
        const auto where = std::to_string (layout.in) + " in, " + std::to_string (layout.out) + " out";
        plugin->releaseResources();
        ASSERT_TRUE (setLayout (*plugin, layout.in, layout.out)) << where;
        plugin->prepareToPlay (48000.0, 480);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), layout.in);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), layout.out);

        // Both outputs of mono-to-stereo carry the single input.
        const int channels = std::max (layout.in, layout.out);
        Buffer buffer (channels, 480);
        juce::MidiBuffer midi;
        std::minstd_rand rng (1);
        OutputCheck check;
        double energy[2] = {};
        for (int block = 0; block < 100; ++block)
        {
            buffer.clear();
            fill (buffer, layout.in, 480, Signal::sine, block * 480, 48000.0, rng);
            processGuarded (*plugin, buffer, midi);
            check.add (buffer, layout.out, 480);
            for (int ch = 0; ch < layout.out; ++ch)
                energy[ch] += buffer.getRMSLevel (ch, 0, 480);
        }
        check.expectClean (where);
        for (int ch = 0; ch < layout.out; ++ch)
            EXPECT_GT (energy[ch], 1.0) << where << ", output " << ch;
        expectNoRuleBroken (where);
        expectStillEchoes (*plugin, defaultState, 48000.0, where);
    }
}

// Every parameter moved from one end of its range to the other: at once between two blocks
// (JUCE's VST3 wrapper applies a block's automation at its start, so a sweep inside one
// block arrives as this jump), then back in a ramp across blocks. On a sine input, while a
// continuous parameter moves, the output must not step from one sample to the next by much
// more than it does with the parameter held at either end.
TEST_P (HostMatrix, AutomationOfEveryParameterWithoutClicks)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    plugin->releaseResources();
    plugin->prepareToPlay (rate, blockSize);

    for (auto* parameter : plugin->getParameters())
    {
        const auto name = parameter->getName (100).toStdString();
        plugin->setStateInformation (defaultState.getData(), (int) defaultState.getSize());
        pumpMessages (5);
        // Echoes alone, so that the dry signal does not hide a click in them (except where
        // the switch itself, the mix or the bypass is what moves).
        if (name != "Wet only" && name != "Mix" && name != "Bypass")
            findParameter (*plugin, "Wet only")->setValueNotifyingHost (1.0f);
        plugin->reset();

        Buffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::minstd_rand rng (5);
        OutputCheck check;
        int64_t position = 0;
        float previous[2] = {};
        bool havePrevious = false;

        // The largest output step per stage: held low, moving, held high, moving, held low.
        float held = 0.0f, moving = 0.0f;
        const auto stage = [&] (int numBlocks, float from, float to, bool isMoving, bool measure)
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                parameter->setValueNotifyingHost (from + (to - from) * (float) (b + 1) / (float) numBlocks);
                fill (buffer, 2, blockSize, Signal::sine, position, rate, rng);
                processGuarded (*plugin, buffer, midi);
                check.add (buffer, 2, blockSize);
                position += blockSize;
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const float v = buffer.getSample (ch, i);
                        const float step = std::abs (v - (i == 0 ? previous[ch] : buffer.getSample (ch, i - 1)));
                        if (measure && (i > 0 || havePrevious))
                            (isMoving ? moving : held) = std::max (isMoving ? moving : held, step);
                    }
                    previous[ch] = buffer.getSample (ch, blockSize - 1);
                }
                havePrevious = true;
            }
        };

        const int settle = (int) (0.5 * rate) / blockSize;
        const int hold = (int) (0.6 * rate) / blockSize;
        const int ramp = (int) (0.5 * rate) / blockSize;
        // The engine glides to a new value over up to 0.3 s after a jump: all of that counts
        // as moving, and the held stages start once it has settled.
        stage (settle, 0.0f, 0.0f, false, false);
        stage (hold, 0.0f, 0.0f, false, true);
        stage (1, 1.0f, 1.0f, true, true); // the whole range at once
        stage (hold, 1.0f, 1.0f, true, true);
        stage (hold, 1.0f, 1.0f, false, true);
        stage (ramp, 1.0f, 0.0f, true, true);
        stage (hold, 0.0f, 0.0f, true, true);
        stage (hold, 0.0f, 0.0f, false, true);

        check.expectClean (name);
        expectNoRuleBroken ("automating " + name);

        // Switches and choices change the sound in steps by nature (the engine ramps them
        // over 0.3 s, but a moved splice is a splice); the continuous ones must glide.
        const bool continuous = ! HostFormats::isStepped (name);
        std::cout << "  " << name << ": largest step held " << held << ", moving " << moving << std::endl;
        if (continuous)
        {
            EXPECT_LE (moving, 3.0f * held + 0.01f) << name << ": a click while it moves";
        }
    }
}

// Audio runs on its own thread with loud noise, silence, NaN, infinity and DC at the input
// while another thread restores the state of every factory preset and reads the state back.
TEST_P (HostMatrix, StateRestoredFromAnotherThreadWhileAudioRuns)
{
    juce::Array<juce::File> states;
    HostPaths::stateCorpus().findChildFiles (states, juce::File::findFiles, false, "*.state");
    states.sort();
    ASSERT_GE (states.size(), 82);

    // A host's project state wraps the plug-in's block in its own document.
    std::vector<juce::MemoryBlock> hostStates;
    for (const auto& file : states)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        hostStates.push_back (HostFormats::hostStateWith (GetParam(), *plugin, block));
        ASSERT_GT (hostStates.back().getSize(), 0u) << file.getFileName();
    }

    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> audioEnded { false }, stateEnded { false };
    OutputCheck check;
    std::thread audio ([&]
    {
        Buffer buffer (2, 256);
        juce::MidiBuffer midi;
        std::minstd_rand rng (11);
        const Signal signals[] = { Signal::loudNoise, Signal::silence, Signal::nan, Signal::infinity, Signal::dc, Signal::sine };
        int64_t position = 0;
        while (! stop.load())
        {
            const auto signal = signals[(size_t) (blocks.load() / 20) % std::size (signals)];
            fill (buffer, 2, 256, signal, position, 48000.0, rng);
            processGuarded (*plugin, buffer, midi);
            check.add (buffer, 2, 256);
            position += 256;
            blocks.fetch_add (1);
        }
        audioEnded = true;
    });

    std::atomic<int> restored { 0 };
    std::thread state ([&]
    {
        for (int round = 0; round < 2; ++round)
        {
            for (const auto& s : hostStates)
            {
                plugin->setStateInformation (s.getData(), (int) s.getSize());
                juce::MemoryBlock saved;
                plugin->getStateInformation (saved);
                restored.fetch_add (1);
            }
        }
        stateEnded = true;
    });

    // The host's state calls take the message manager's lock: keep its loop turning.
    if (HostWaits::pumpMessagesUntil ([&] { return restored.load() >= (int) hostStates.size() * 2; }, "every state restored twice"))
        HostWaits::pumpMessagesUntil ([&] { return blocks.load() >= 6 * 20 * 2; }, "240 blocks processed");
    stop = true;
    if (! HostWaits::pumpMessagesUntil ([&] { return audioEnded.load() && stateEnded.load(); }, "the audio and state threads ending",
                                        std::chrono::seconds (10)))
        HostWaits::endWithStalledThreads ("state restored while audio runs");
    state.join();
    audio.join();

    check.expectClean ("state restored while audio runs");
    EXPECT_GT (check.energy, 0.0);
    expectNoRuleBroken ("state restored while audio runs");
    expectStillEchoes (*plugin, defaultState, 48000.0, "after the state restores");
}

// 16 instances, four to a thread, all fed the same sound with the same settings: each must
// come out the same as the others, so no instance shares mutable state with another.
class HostMatrixInstances : public ::testing::TestWithParam<HostFormat>
{
};

TEST_P (HostMatrixInstances, SixteenInstancesProcessingOnSeveralThreads)
{
    constexpr int numInstances = 16, numThreads = 4, blockSize = 128, numBlocks = 300;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < numInstances; ++i)
    {
        plugins.push_back (HostFormats::load (GetParam(), 48000.0, blockSize));
        ASSERT_NE (plugins.back(), nullptr);
        findParameter (*plugins.back(), "Mode")->setValueNotifyingHost (1.0f);
        findParameter (*plugins.back(), "Feedback")->setValueNotifyingHost (0.6f);
        plugins.back()->prepareToPlay (48000.0, blockSize);
    }
    AudioThreadGuard::takeViolations();

    std::vector<std::vector<float>> outputs ((size_t) numInstances);
    std::vector<OutputCheck> checks ((size_t) numInstances);
    std::vector<std::thread> threads;
    std::atomic<int> threadsEnded { 0 };
    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            Buffer buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::vector<std::minstd_rand> rngs (numInstances, std::minstd_rand (9));
            for (int b = 0; b < numBlocks; ++b)
            {
                for (int i = t; i < numInstances; i += numThreads)
                {
                    fill (buffer, 2, blockSize, b < numBlocks / 2 ? Signal::loudNoise : Signal::sine, b * blockSize, 48000.0, rngs[(size_t) i]);
                    processGuarded (*plugins[(size_t) i], buffer, midi);
                    checks[(size_t) i].add (buffer, 2, blockSize);
                    outputs[(size_t) i].insert (outputs[(size_t) i].end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
                }
            }
            threadsEnded.fetch_add (1);
        });
    }
    if (! HostWaits::pumpMessagesUntil ([&] { return threadsEnded.load() == numThreads; }, "300 blocks on each of 4 threads"))
        HostWaits::endWithStalledThreads ("16 instances");
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < numInstances; ++i)
    {
        checks[(size_t) i].expectClean ("instance " + std::to_string (i));
        EXPECT_EQ (outputs[(size_t) i], outputs[0]) << "instance " << i << " differs from instance 0";
    }
    expectNoRuleBroken ("16 instances");

    for (auto& p : plugins)
        p->releaseResources();
    plugins.clear();
    pumpMessages();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostMatrix, ::testing::ValuesIn (HostFormats::built()), HostFormats::Name());
INSTANTIATE_TEST_SUITE_P (Formats, HostMatrixInstances, ::testing::ValuesIn (HostFormats::built()), HostFormats::Name());

// The guard itself: it sees an allocation, a lock and a sleep made on a guarded thread, and
// nothing from other threads.
TEST (AudioThreadGuard, ReportsTheCallThatBrokeTheRule)
{
    if (! AudioThreadGuard::watches())
        GTEST_SKIP() << "the guard cannot watch a module's calls on this system";
    AudioThreadGuard::takeViolations();
    {
        AudioThreadGuard::Scope guard;
        auto* volatile p = new int (3);
        delete p;
        std::mutex m;
        m.lock();
        m.unlock();
        std::this_thread::sleep_for (std::chrono::microseconds (10));
    }
    std::thread ([] { delete new int (4); }).join();

    const auto violations = AudioThreadGuard::takeViolations();
    std::string all;
    for (const auto& v : violations)
        all += v.describe() + "\n";
    EXPECT_NE (all.find ("malloc(4)"), std::string::npos) << all;
    EXPECT_NE (all.find ("free"), std::string::npos) << all;
    EXPECT_NE (all.find ("pthread_mutex_lock"), std::string::npos) << all;
    EXPECT_NE (all.find ("nanosleep"), std::string::npos) << all;
    // The stack names the test that made the call.
    EXPECT_NE (all.find ("ReportsTheCallThatBrokeTheRule"), std::string::npos) << all;
    EXPECT_EQ (violations.size(), 4u) << all;
}

// The editor on its message thread and the audio thread on one processor at the same time, as in a
// host: the editor's timer, preset loads, slot switches, undo and restored states run while blocks
// are processed. Built with ThreadSanitizer by the test command, which then reports any race.
#include "MessageLoop.h"
#include "ParameterDriver.h"
#include "TapeEchoEditor.h"
#include "TapeEchoProcessor.h"
#include "UserPresets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 256;

// Processes a tone block after block until stopped, counting the blocks that began while the
// message thread was inside one of its calls (they overlapped it).
class AudioThread
{
public:
    explicit AudioThread (TapeEchoProcessor& p) : processor (p), thread ([this] { run(); }) {}

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Runs f on the calling thread, marked as a message-thread call.
    template <typename Function>
    void during (Function&& f)
    {
        callsStarted.fetch_add (1);
        f();
        callsFinished.fetch_add (1);
    }

    void waitForFirstBlock() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (blocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    std::atomic<int> blocks { 0 }, overlappingBlocks { 0 };
    std::atomic<bool> allFinite { true };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; running.load(); ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, (float) (0.3 * std::sin (2.0 * M_PI * 441.0 * (block * blockSize + i) / fs)));

            if (callsStarted.load() != callsFinished.load())
                overlappingBlocks.fetch_add (1);
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);

            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (0, i)) || ! std::isfinite (buffer.getSample (1, i)))
                    allFinite = false;
        }
    }

    TapeEchoProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> callsStarted { 0 }, callsFinished { 0 };
    std::thread thread;
};

using ParameterDriver::setParameter;
} // namespace

TEST (EditorWithAudioRunning, TimerPresetsSlotsUndoAndStateWhileBlocksAreProcessed)
{
    TapeEchoProcessor processor;
    processor.prepareToPlay (fs, blockSize);

    // A state to restore and a user preset file to load.
    setParameter (processor, "mode", 10.0f);
    setParameter (processor, "reverb", 4.0f);
    juce::MemoryBlock savedState;
    processor.getStateInformation (savedState);

    auto presetFile = getPresetsFolder().getChildFile ("Threads.ovpreset");
    ASSERT_TRUE (presetFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (presetFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                             "<OrvelPreset product=\"TapeEcho\" version=\"1\">\n"
                                             "<param id=\"feedback\" value=\"6\"/><param id=\"age\" value=\"2\"/>\n"
                                             "</OrvelPreset>\n"));

    auto editor = std::make_unique<TapeEchoEditor> (processor);
    AudioThread audio (processor);
    audio.waitForFirstBlock();
    ASSERT_GT (audio.blocks.load(), 0) << "the audio thread never processed a block";

    for (int round = 0; round < 40; ++round)
    {
        audio.during ([&] { processor.loadFactoryPreset (round % 41); });
        audio.during ([&] { editor->timerCallback(); });
        audio.during ([&] { processor.selectSlot (round % 2); });
        audio.during ([&] { editor->setParameterPlain ("mode", round % 12); });
        audio.during ([&] { editor->timerCallback(); });
        audio.during ([&] { processor.setStateInformation (savedState.getData(), (int) savedState.getSize()); });
        audio.during ([&] { editor->timerCallback(); });
        audio.during ([&] { EXPECT_TRUE (processor.loadPresetFile (presetFile)); });
        audio.during ([&] { editor->flipParameter ("bypass"); });
        audio.during ([&] { processor.copyToOtherSlot(); processor.undo(); processor.redo(); });
        audio.during ([&] { juce::MemoryBlock state; processor.getStateInformation (state); });
        audio.during ([] { runMessageLoop (2); }); // the real timer and the deferred gesture ends
    }

    audio.stop();
    editor.reset();
    presetFile.deleteFile();

    EXPECT_TRUE (audio.allFinite.load());
    EXPECT_GT (audio.overlappingBlocks.load(), 0) << "no block ran while the message thread was busy: the threads never overlapped";
}

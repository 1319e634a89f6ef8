// The audio-thread guard must be able to fail a plug-in. A plug-in built for this test
// (probe/GuardProbe.cpp) allocates, locks and waits in every process call; hosted the way the
// real plug-in is, the guard must put each of those calls down to the plug-in's own code,
// which fails a run. Once with the module as built, and once with a copy stripped of its
// symbols, where no frame of the plug-in has a name to go by.

#include <JuceHeader.h>

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{
struct ProbeModule
{
    const char* name;
    const char* bundle;
    bool stripped;
};

void PrintTo (const ProbeModule& module, std::ostream* out) { *out << module.name; }

const char* kindName (AudioThreadGuard::Kind kind)
{
    switch (kind)
    {
        case AudioThreadGuard::Kind::allocation: return "allocation";
        case AudioThreadGuard::Kind::lock: return "lock";
        case AudioThreadGuard::Kind::wait: return "wait";
        case AudioThreadGuard::Kind::fileAccess: return "file access";
    }
    return "?";
}

void pumpMessages (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

class GuardVerdict : public ::testing::TestWithParam<ProbeModule>
{
};
} // namespace

TEST_P (GuardVerdict, FailsAPlugInThatAllocatesLocksAndWaits)
{
    const juce::File bundle (GetParam().bundle);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1) << bundle.getFullPathName();
    EXPECT_EQ (found[0]->name, "Guard Probe");
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error.toStdString();
    pumpMessages();
    plugin->prepareToPlay (48000.0, 256);

    AudioThreadGuard::takeViolations();
    juce::AudioBuffer<float> input (2, 256), buffer (2, 256);
    juce::MidiBuffer midi;
    bool passedThrough = true;
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                input.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * 256 + i + 100 * ch)));
        buffer.makeCopyOf (input);
        {
            AudioThreadGuard::Scope guard;
            plugin->processBlock (buffer, midi);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                passedThrough = passedThrough && buffer.getSample (ch, i) == input.getSample (ch, i);
    }
    const auto violations = AudioThreadGuard::takeViolations();
    EXPECT_TRUE (passedThrough) << "the probe's process call did not run";

    std::string all;
    for (const auto& v : violations)
        all += v.describe() + "\n";

    // Each kind of call the probe makes fails the run, from a frame in the probe's module: its
    // process function by name, or where it was stripped, a frame of the module with no name.
    const auto moduleTag = "[" + bundle.getFileNameWithoutExtension().toStdString() + ".so]";
    for (auto kind : { AudioThreadGuard::Kind::allocation, AudioThreadGuard::Kind::lock, AudioThreadGuard::Kind::wait })
    {
        const AudioThreadGuard::Violation* failing = nullptr;
        for (const auto& v : violations)
            if (v.kind == kind && v.inOwnCode && failing == nullptr)
                failing = &v;
        ASSERT_NE (failing, nullptr) << "no " << kindName (kind) << " failed the run; the guard saw:\n" << all;

        std::string probeFrame;
        for (const auto& frame : failing->stack)
            if (probeFrame.empty() && frame.find (moduleTag) != std::string::npos)
                probeFrame = frame;
        if (GetParam().stripped)
            EXPECT_EQ (probeFrame.rfind ("?? +0x", 0), 0u) << failing->describe();
        else
            EXPECT_NE (probeFrame.find ("guardprobe::Probe::process("), std::string::npos) << failing->describe();
    }

    plugin->releaseResources();
    plugin.reset();
    pumpMessages();
}

INSTANTIATE_TEST_SUITE_P (ProbeModules, GuardVerdict,
                          ::testing::Values (ProbeModule { "AsBuilt", TAVILON_GUARD_PROBE, false },
                                             ProbeModule { "Stripped", TAVILON_GUARD_PROBE_STRIPPED, true }),
                          [] (const ::testing::TestParamInfo<ProbeModule>& probe) { return std::string (probe.param.name); });

#pragma once

// The plug-in formats the host tests load Tavilon in (the VST3 bundle, and on Linux the LV2
// bundle), through JUCE's own hosting of each, and the few things a host sees differently in
// them. Each host test runs once per format.

#include <JuceHeader.h>

#include <gtest/gtest.h>

#include "HostPaths.h"

#include <cstdlib>
#include <string>
#include <vector>

enum class HostFormat
{
    vst3,
    lv2
};

namespace HostFormats
{
inline std::string name (HostFormat format) { return format == HostFormat::vst3 ? "VST3" : "LV2"; }

// For INSTANTIATE_TEST_SUITE_P: the test's name ends with the format's.
struct Name
{
    std::string operator() (const ::testing::TestParamInfo<HostFormat>& info) const { return name (info.param); }
};

// The formats built on this system.
inline std::vector<HostFormat> built()
{
#if JUCE_PLUGINHOST_LV2
    return { HostFormat::vst3, HostFormat::lv2 };
#else
    return { HostFormat::vst3 };
#endif
}

#if JUCE_PLUGINHOST_LV2
// JUCE's LV2 hosting always searches ~/.lv2 and the system folders as well, and of two bundles
// with the same plug-in URI it keeps the first one found: a Tavilon installed for the user
// would be tested in place of the one given. The tests therefore run with a home folder of
// their own (which also keeps them away from the user's presets), and refuse to run under a
// system-wide install, which no setting hides.
inline juce::String isolateFromInstalledCopies()
{
    static const juce::TemporaryFile home ("tavilon-host-tests-home");
    static const bool created = [] {
        home.getFile().createDirectory();
        return setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1) == 0;
    }();
    if (! created)
        return "cannot set HOME";

    for (const auto* folder : { "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" })
    {
        const auto installed = juce::File (folder).getChildFile ("Tavilon.lv2");
        if (installed.exists() && installed != HostPaths::lv2Bundle())
            return installed.getFullPathName() + " is installed: JUCE's LV2 hosting would load it in place of "
                   + HostPaths::lv2Bundle().getFullPathName();
    }
    return {};
}
#endif

// The description a host finds for the plug-in; empty (and the reason in error) when none.
inline juce::PluginDescription find (HostFormat format, juce::AudioPluginFormatManager& manager, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (format == HostFormat::vst3)
    {
        manager.addFormat (new juce::VST3PluginFormat());
        if (! HostPaths::bundle().isDirectory())
            error = "no bundle at " + HostPaths::bundle().getFullPathName();
        else
            manager.getFormat (0)->findAllTypesForFile (found, HostPaths::hostingPath().getFullPathName());
    }
#if JUCE_PLUGINHOST_LV2
    else
    {
        error = isolateFromInstalledCopies();
        if (error.isNotEmpty())
            return {};
        auto* lv2 = new juce::LV2PluginFormat();
        manager.addFormat (lv2);
        if (! HostPaths::lv2Bundle().isDirectory())
            error = "no bundle at " + HostPaths::lv2Bundle().getFullPathName();
        else if (! lv2->searchPathsForPlugins (juce::FileSearchPath (HostPaths::lv2Bundle().getParentDirectory().getFullPathName()), false)
                       .contains (HostPaths::lv2Uri()))
            error = "no plug-in " + HostPaths::lv2Uri() + " in " + HostPaths::lv2Bundle().getFullPathName();
        else
            lv2->findAllTypesForFile (found, HostPaths::lv2Uri());
    }
#endif

    if (found.size() != 1)
    {
        if (error.isEmpty())
            error = "found " + juce::String (found.size()) + " plug-ins";
        return {};
    }
    return *found[0];
}

// One instance, created on the message thread as a host does; null (and the reason in error)
// when it cannot be loaded.
inline std::unique_ptr<juce::AudioPluginInstance> load (HostFormat format, double sampleRate, int blockSize,
                                                        juce::PluginDescription* description = nullptr,
                                                        juce::String* errorOut = nullptr)
{
    juce::AudioPluginFormatManager manager;
    juce::String error;
    const auto found = find (format, manager, error);
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (error.isEmpty())
        instance = manager.createPluginInstance (found, sampleRate, blockSize, error);
    if (description != nullptr)
        *description = found;
    if (errorOut != nullptr)
        *errorOut = error;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return instance;
}

// The plug-in's own state block (Tavilon's "VC2!" block) inside a state the host saved: a
// VST3 host keeps it base64-encoded in its own XML, JUCE's LV2 host as a string property in
// the Turtle text of an LV2 state. Empty if there is none.
inline juce::MemoryBlock pluginBlockOf (HostFormat format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (format == HostFormat::vst3)
    {
        auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (document != nullptr)
            if (auto* component = document->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText());
    }
    else
    {
        const auto text = hostState.toString();
        const auto key = text.indexOf (":StateString>");
        const auto open = text.indexOfChar (key, '"');
        const auto close = text.indexOfChar (open + 1, '"');
        if (key >= 0 && open > key && close > open)
            block.fromBase64Encoding (text.substring (open + 1, close));
    }
    return block;
}

// A host state that restores the given block into the plug-in: the instance's own state with
// the block put in place of the plug-in's.
inline juce::MemoryBlock hostStateWith (HostFormat format, juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    juce::MemoryBlock hostState;
    if (format == HostFormat::vst3)
    {
        juce::XmlElement wrapper ("VST3PluginState");
        wrapper.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (wrapper, hostState);
    }
    else
    {
        instance.getStateInformation (hostState);
        const auto text = hostState.toString();
        const auto key = text.indexOf (":StateString>");
        const auto open = text.indexOfChar (key, '"');
        const auto close = text.indexOfChar (open + 1, '"');
        if (key < 0 || open < key || close < open)
            return {};
        const auto replaced = text.substring (0, open + 1) + block.toBase64Encoding() + text.substring (close);
        hostState.replaceAll (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    }
    return hostState;
}

// The parameters that change the sound in steps by nature (choices and switches): the host
// sees them so in the VST3, while the LV2 describes every parameter by its range alone.
inline bool isStepped (const juce::String& parameterName)
{
    return juce::StringArray { "Note", "Sync", "Mode", "Tape", "Move splice", "Wet only", "Echo input", "Bypass" }.contains (parameterName);
}
} // namespace HostFormats

// How GoogleTest names the format in a test's description.
inline void PrintTo (HostFormat format, std::ostream* out) { *out << HostFormats::name (format); }

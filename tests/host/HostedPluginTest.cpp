// Loads the built Tavilon.vst3 the way a host does: the module's factory directly, and the
// plug-in through JUCE's VST3 hosting; and the built Tavilon.lv2 through JUCE's LV2 hosting.

#include <JuceHeader.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include "HostFormats.h"
#include "HostPaths.h"
#include "ScreenGrab.h"

#if JUCE_WINDOWS
 #include "ModuleVersion.h"
#endif

#include <cmath>
#include <limits>

namespace
{
void pumpMessages (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// One hosted instance, created on the message thread like a host does.
class HostedPlugin : public ::testing::TestWithParam<HostFormat>
{
protected:
    void SetUp() override
    {
        juce::String error;
        instance = HostFormats::load (GetParam(), 48000.0, 512, &description, &error);
        ASSERT_NE (instance, nullptr) << error;
        pumpMessages();
    }

    void TearDown() override
    {
        instance.reset();
        pumpMessages();
    }

    bool isVst3() const { return GetParam() == HostFormat::vst3; }

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST (HostedModule, FactoryOffersTheEffectAndItsController)
{
    juce::DynamicLibrary library;
    const auto binary = HostPaths::binary();
    ASSERT_TRUE (library.open (binary.getFullPathName())) << binary.getFullPathName();

    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "ORVEL AUDIO");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, Steinberg::PFactoryInfo::kUnicode);

    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    const char* categories[] = { kVstAudioEffectClass, kVstComponentControllerClass };
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);
        EXPECT_STREQ (info.category, categories[i]);
        EXPECT_STREQ (info.name, "Tavilon");
        EXPECT_STREQ (info.vendor, "ORVEL AUDIO");
        EXPECT_STREQ (info.version, TAVILON_VERSION);
        EXPECT_STREQ (info.subCategories, "Fx|Delay|Reverb");
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
        // The class ID ends with the manufacturer and plug-in codes.
        EXPECT_EQ (std::string (info.cid + 8, info.cid + 16), "OrvlTpEc");
        // The SDK version string is that of the VST3 SDK bundled with the JUCE we build with.
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
    }

    factory2->release();
    factory->release();
}

#if JUCE_WINDOWS
// The module's own version resource, as Explorer's file properties show it: its version is
// not the plug-in version the factory classes report.
TEST (HostedModule, VersionResource)
{
    const auto version = readModuleVersion (HostPaths::binary().getFullPathName().toWideCharPointer());
    EXPECT_EQ (version.fileVersion, "1.0.1.0");
    EXPECT_EQ (version.productVersion, "0.0.0.0");
    const std::map<std::string, std::string> expected { { "CompanyName", "ORVEL AUDIO" },
                                                        { "FileDescription", "Tavilon" },
                                                        { "FileVersion", "1.0.1" },
                                                        { "ProductName", "Tavilon" },
                                                        { "ProductVersion", "1.0.1" } };
    EXPECT_EQ (version.strings, expected);
}

// What the module exports besides the factory: the two calls a Windows host makes when it
// loads and unloads the DLL.
TEST (HostedModule, InitAndExitEntryPoints)
{
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (HostPaths::binary().getFullPathName()));
    using Entry = bool (*)();
    auto initDll = reinterpret_cast<Entry> (library.getFunction ("InitDll"));
    auto exitDll = reinterpret_cast<Entry> (library.getFunction ("ExitDll"));
    ASSERT_NE (initDll, nullptr);
    ASSERT_NE (exitDll, nullptr);
    EXPECT_TRUE (initDll());
    EXPECT_TRUE (exitDll());
}
#endif

TEST_P (HostedPlugin, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (description.name, "Tavilon");
    EXPECT_EQ (description.manufacturerName, "ORVEL AUDIO");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    if (isVst3())
    {
        EXPECT_EQ (description.version, TAVILON_VERSION);
        EXPECT_EQ (description.category, "Fx|Delay|Reverb");
        EXPECT_TRUE (std::isinf (instance->getTailLengthSeconds()));
    }
    else
    {
        // An LV2 host sees the plug-in's class (its version is read from the bundle in
        // Lv2BundleTest.cpp); LV2 has no tail.
        EXPECT_EQ (description.fileOrIdentifier, HostPaths::lv2Uri());
        EXPECT_EQ (description.category, "Delay Plugin");
    }
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
}

// The parameters in the layout's order with their names and defaults. The VST3 host sees the
// plug-in's own texts and JUCE's numeric IDs; JUCE's LV2 host sees each parameter by its
// range in the plug-in's own units (so a default shows as that number), plus the host's
// bypass switch, the LV2 "enabled" port.
TEST_P (HostedPlugin, ParametersInOrderWithNamesDefaultsAndTexts)
{
    struct Expected { const char* id; const char* name; const char* text; float value; };
    const Expected expected[] = {
        { "input", "Input", "5.0", 5 }, { "rate", "Rate", "5.0", 5 }, { "note", "Note", "1/4 - 1/2 - 2/3", 4 },
        { "sync", "Sync", "Off", 0 }, { "feedback", "Feedback", "3.0", 3 }, { "echo", "Echo", "5.0", 5 },
        { "reverb", "Reverb", "0.0", 0 }, { "output", "Output", "5.0", 5 }, { "bass", "Bass", "5.0", 5 },
        { "treble", "Treble", "5.0", 5 }, { "mode", "Mode", "Head 1", 0 }, { "age", "Tape", "Worn", 1 },
        { "splice", "Move splice", "Off", 0 }, { "wetonly", "Wet only", "Off", 0 }, { "echoin", "Echo input", "On", 1 },
        { "echopan", "Echo pan", "C", 0 }, { "revpan", "Reverb pan", "C", 0 }, { "bypass", "Bypass", "Off", 0 },
        { "wowdepth", "Wow / Flutter", "100 %", 100 }, { "mix", "Mix", "50 %", 50 }, { "duck", "Duck", "0 %", 0 },
        { "duckrel", "Duck release", "250 ms", 250 }, { "lowcut", "Loop low cut", "Off", 20 }, { "highcut", "Loop high cut", "Off", 20000 }
    };

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), isVst3() ? 24 : 25);

    const auto byId = [&] (const juce::String& id) -> juce::AudioProcessorParameter*
    {
        for (auto* p : params)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == id)
                return p;
        return nullptr;
    };

    for (int i = 0; i < 24; ++i)
    {
        const auto& e = expected[i];
        // The VST3 host lists the parameters in the layout's order; JUCE's LV2 host by their
        // LV2 address, the plug-in's URI and the string ID.
        auto* p = isVst3() ? params[i] : byId ("des:" + HostPaths::lv2Uri() + ":" + e.id);
        ASSERT_NE (p, nullptr) << e.id;
        EXPECT_EQ (p->getName (100), e.name) << i;
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6) << e.id;

        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        if (isVst3())
        {
            EXPECT_EQ (p->getText (p->getDefaultValue(), 100), e.text) << e.id;
            // Host parameter IDs are JUCE's hash of the string ID with the top bit cleared.
            uint32_t hash = 0;
            for (const char* c = e.id; *c != 0; ++c)
                hash = hash * 31u + (uint32_t) (uint8_t) *c;
            EXPECT_EQ (hosted->getParameterID(), juce::String ((int) (hash & 0x7fffffffu))) << e.id;
        }
        else
        {
            EXPECT_NEAR (p->getText (p->getDefaultValue(), 100).getFloatValue(), e.value, 1e-3f * (1.0f + std::abs (e.value))) << e.id;
        }
    }

    // The host's bypass switch: the "bypass" parameter in the VST3. An LV2 host's switch is
    // its "enabled" port, which fades the effect out as "bypass" does, but does not move it
    // (JUCE's LV2 wrapper would otherwise undo the panel's BYPASS at every block).
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    if (isVst3())
        EXPECT_EQ (bypass->getParameterIndex(), 17);
    else
        EXPECT_NE (bypass, byId ("des:" + HostPaths::lv2Uri() + ":bypass"));
}

TEST_P (HostedPlugin, NoProgramList)
{
    // The host sees no program list (JUCE's host counts the programs of the unit's list)
    // and no program-change parameter.
    EXPECT_EQ (instance->getNumPrograms(), 0);
    for (auto* p : instance->getParameters())
        EXPECT_NE (p->getName (100), "Program");
}

TEST_P (HostedPlugin, BusLayoutsAcceptedAndRefused)
{
    // An LV2 plug-in has a fixed set of ports, two in and two out: a host feeds a mono track
    // into both inputs.
    using CS = juce::AudioChannelSet;
    struct Case { CS in, out; bool vst3, lv2; };
    const Case cases[] = {
        { CS::mono(), CS::mono(), true, false },
        { CS::stereo(), CS::stereo(), true, true },
        { CS::mono(), CS::stereo(), true, false },
        { CS::stereo(), CS::mono(), false, false },
        { CS::create5point1(), CS::create5point1(), false, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), isVst3() ? c.vst3 : c.lv2)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_P (HostedPlugin, ProcessesStereoAndMonoBlocks)
{
    for (int channels : isVst3() ? std::vector<int> { 2, 1 } : std::vector<int> { 2 })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
        ASSERT_TRUE (instance->setBusesLayout (layout));

        instance->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        double energy = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, block == 0 && i == 0 ? 0.5f : 0.0f);
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (v));
                    energy += (double) v * v;
                }
        }
        EXPECT_GT (energy, 0.0) << channels;
        EXPECT_EQ (instance->getLatencySamples(), 0);
        instance->releaseResources();
    }
}

// The real editor opened on the desktop and closed, twice, as a host does when the user
// shows and hides the plug-in window. Needs a display (the test command runs it under a
// virtual X server); skipped without one.
TEST_P (HostedPlugin, EditorOpensAndClosesOnTheDesktop)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (500);
        EXPECT_EQ (editor->getWidth(), 1200);
        EXPECT_EQ (editor->getHeight(), 400);
        editor.reset();
        pumpMessages (200);
    }

    // The plug-in still processes after its window has come and gone.
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

// A session that stored a window width reopens the editor at that width, and the screen
// shows the panel there. What the screen shows is written as a PNG to the path in
// TAVILON_SCREEN_GRAB when it is set, to be looked at (and compared across systems).
TEST_P (HostedPlugin, EditorOpensAtTheStoredWidthAndShowsThePanel)
{
#if ! JUCE_WINDOWS
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";
#endif

    // The host keeps the plug-in's own block inside its document; a session stored with the
    // window 900 pixels wide.
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    const auto block = HostFormats::pluginBlockOf (GetParam(), hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("uiw", 900);
    juce::MemoryBlock stored;
    juce::AudioProcessor::copyXmlToBinary (*xml, stored);
    const auto sessionState = HostFormats::hostStateWith (GetParam(), *instance, stored);
    ASSERT_GT (sessionState.getSize(), 0u);
    instance->setStateInformation (sessionState.getData(), (int) sessionState.getSize());
    pumpMessages();

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (false);
    pumpMessages (1500);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 300);

    const auto area = editor->getScreenBounds();
    std::vector<std::uint32_t> pixels;
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    int yellow = 0, dark = 0;
    // An LV2 editor is a window of the plug-in's own inside the host's, painted when the host
    // next gives it time: look again for a few seconds until the panel shows.
    for (int look = 0; look < 10 && yellow <= area.getWidth() * area.getHeight() / 16; ++look)
    {
        if (look > 0)
        {
            wakeWindows();
            pumpMessages (500);
        }
        ASSERT_TRUE (grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels));
        ASSERT_EQ (pixels.size(), (size_t) area.getWidth() * (size_t) area.getHeight());
        yellow = dark = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto colour = juce::Colour (pixels[(size_t) y * (size_t) area.getWidth() + (size_t) x]);
                image.setPixelAt (x, y, colour);
                if (colour.getRed() > 170 && colour.getGreen() > 120 && colour.getBlue() < 100)
                    ++yellow;
                else if (colour.getRed() < 70 && colour.getGreen() < 70 && colour.getBlue() < 70)
                    ++dark;
            }
    }

    const auto path = juce::SystemStats::getEnvironmentVariable ("TAVILON_SCREEN_GRAB", {});
    if (path.isNotEmpty())
    {
        juce::File file (path);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << path;
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The yellow frame and the black plates of the panel cover most of the window: the editor
    // painted there.
    EXPECT_GT (yellow, (int) pixels.size() / 16) << "yellow pixels: " << yellow << " of " << pixels.size();
    EXPECT_GT (dark, (int) pixels.size() / 4) << "dark pixels: " << dark << " of " << pixels.size();

    editor.reset();
    pumpMessages (200);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (HostFormats::built()), HostFormats::Name());

#if JUCE_LINUX
void* createWindowManagerAtoms();
void closeWindowManagerAtoms (void* display);
#else
void* createWindowManagerAtoms() { return nullptr; }
void closeWindowManagerAtoms (void*) {}
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    void* atoms = createWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }
    closeWindowManagerAtoms (atoms);
    return result;
}

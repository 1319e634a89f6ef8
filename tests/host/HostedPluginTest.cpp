// Loads the built Tavilon.vst3 the way a host does: the module's factory directly, and the
// plug-in through JUCE's VST3 hosting.

#include <JuceHeader.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include "HostPaths.h"
#include "ScreenGrab.h"

#if JUCE_WINDOWS
 #include "ModuleVersion.h"
#endif

#include <cmath>
#include <limits>

namespace
{
juce::File modulePath()
{
    return HostPaths::hostingPath();
}

void pumpMessages (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// One hosted instance, created on the message thread like a host does.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (HostPaths::bundle().isDirectory()) << HostPaths::bundle().getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, modulePath().getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        pumpMessages();
    }

    void TearDown() override
    {
        instance.reset();
        pumpMessages();
    }

    juce::VST3PluginFormat format;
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
        EXPECT_STREQ (info.version, "1.0.0");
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

TEST_F (HostedPlugin, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (description.name, "Tavilon");
    EXPECT_EQ (description.manufacturerName, "ORVEL AUDIO");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_EQ (description.category, "Fx|Delay|Reverb");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_TRUE (std::isinf (instance->getTailLengthSeconds()));
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
}

TEST_F (HostedPlugin, ParametersInOrderWithNamesDefaultsAndTexts)
{
    struct Expected { const char* id; const char* name; const char* text; };
    const Expected expected[] = {
        { "input", "Input", "5.0" }, { "rate", "Rate", "5.0" }, { "note", "Note", "1/4 - 1/2 - 2/3" },
        { "sync", "Sync", "Off" }, { "feedback", "Feedback", "3.0" }, { "echo", "Echo", "5.0" },
        { "reverb", "Reverb", "0.0" }, { "output", "Output", "5.0" }, { "bass", "Bass", "5.0" },
        { "treble", "Treble", "5.0" }, { "mode", "Mode", "Head 1" }, { "age", "Tape", "Worn" },
        { "splice", "Move splice", "Off" }, { "wetonly", "Wet only", "Off" }, { "echoin", "Echo input", "On" },
        { "echopan", "Echo pan", "C" }, { "revpan", "Reverb pan", "C" }, { "bypass", "Bypass", "Off" },
        { "wowdepth", "Wow / Flutter", "100 %" }, { "mix", "Mix", "50 %" }, { "duck", "Duck", "0 %" },
        { "duckrel", "Duck release", "250 ms" }, { "lowcut", "Loop low cut", "Off" }, { "highcut", "Loop high cut", "Off" }
    };

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        auto* p = params[i];
        const auto& e = expected[i];
        EXPECT_EQ (p->getName (100), e.name) << i;
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), e.text) << e.id;
        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6) << e.id;

        // Host parameter IDs are JUCE's hash of the string ID with the top bit cleared.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        uint32_t hash = 0;
        for (const char* c = e.id; *c != 0; ++c)
            hash = hash * 31u + (uint32_t) (uint8_t) *c;
        EXPECT_EQ (hosted->getParameterID(), juce::String ((int) (hash & 0x7fffffffu))) << e.id;
    }

    // The host's bypass switch is the "bypass" parameter.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_EQ (instance->getBypassParameter()->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter()->getParameterIndex(), 17);
}

TEST_F (HostedPlugin, NoProgramList)
{
    // The host sees no program list (JUCE's host counts the programs of the unit's list)
    // and no program-change parameter.
    EXPECT_EQ (instance->getNumPrograms(), 0);
    for (auto* p : instance->getParameters())
        EXPECT_NE (p->getName (100), "Program");
}

TEST_F (HostedPlugin, BusLayoutsAcceptedAndRefused)
{
    using CS = juce::AudioChannelSet;
    struct Case { CS in, out; bool accepted; };
    const Case cases[] = {
        { CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), true },
        { CS::stereo(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostedPlugin, ProcessesStereoAndMonoBlocks)
{
    for (int channels : { 2, 1 })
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
TEST_F (HostedPlugin, EditorOpensAndClosesOnTheDesktop)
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
TEST_F (HostedPlugin, EditorOpensAtTheStoredWidthAndShowsThePanel)
{
#if ! JUCE_WINDOWS
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";
#endif

    // The host keeps the plug-in's own block inside its document; a session stored with the
    // window 900 pixels wide.
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (document, nullptr);
    auto* component = document->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (component->getAllSubText()));
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("uiw", 900);
    juce::MemoryBlock stored;
    juce::AudioProcessor::copyXmlToBinary (*xml, stored);
    juce::XmlElement session ("VST3PluginState");
    session.createNewChildElement ("IComponent")->addTextElement (stored.toBase64Encoding());
    juce::MemoryBlock sessionState;
    juce::AudioProcessor::copyXmlToBinary (session, sessionState);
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
    ASSERT_TRUE (grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels));
    ASSERT_EQ (pixels.size(), (size_t) area.getWidth() * (size_t) area.getHeight());

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    int yellow = 0, dark = 0;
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

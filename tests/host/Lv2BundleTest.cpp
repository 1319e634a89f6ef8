// What an LV2 host reads from the built Tavilon.lv2, read with lilv as hosts read it: the
// plug-in, its release, and every parameter with its range and default in the plug-in's own
// units and, for the choices and switches, each label at its own value. The labels are
// checked against the texts the VST3 shows for the same values, so both formats name a value
// alike.

#include <JuceHeader.h>

#if JUCE_PLUGINHOST_LV2

 #include <lilv/lilv.h>

 #include <gtest/gtest.h>

 #include "HostFormats.h"
 #include "HostPaths.h"

 #include <cstring>
 #include <map>
 #include <memory>

namespace
{
struct WorldDeleter { void operator() (LilvWorld* w) const { lilv_world_free (w); } };
struct NodeDeleter { void operator() (LilvNode* n) const { lilv_node_free (n); } };
struct NodesDeleter { void operator() (LilvNodes* n) const { lilv_nodes_free (n); } };
using Node = std::unique_ptr<LilvNode, NodeDeleter>;
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

// The bundle alone in a world of its own.
class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto folder = juce::File::addTrailingSeparator (HostPaths::lv2Bundle().getFullPathName());
        ASSERT_TRUE (HostPaths::lv2Bundle().isDirectory()) << folder;
        Node bundle { lilv_new_file_uri (world.get(), nullptr, folder.toRawUTF8()) };
        lilv_world_load_bundle (world.get(), bundle.get());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri (HostPaths::lv2Uri()).get());
        ASSERT_NE (plugin, nullptr) << HostPaths::lv2Uri();
        Node name { lilv_plugin_get_name (plugin) }; // loads the plug-in's data files
        ASSERT_NE (name, nullptr);
        EXPECT_STREQ (lilv_node_as_string (name.get()), "Tavilon");
    }

    Node uri (const juce::String& text) const { return Node { lilv_new_uri (world.get(), text.toRawUTF8()) }; }
    Node lv2 (const char* term) const { return uri (juce::String ("http://lv2plug.in/ns/lv2core#") + term); }

    // The single object of subject / predicate, or null.
    Node get (const LilvNode* subject, const LilvNode* predicate) const
    {
        return Node { lilv_world_get (world.get(), subject, predicate, nullptr) };
    }

    Nodes find (const LilvNode* subject, const LilvNode* predicate) const
    {
        return Nodes { lilv_world_find_nodes (world.get(), subject, predicate, nullptr) };
    }

    std::unique_ptr<LilvWorld, WorldDeleter> world { lilv_world_new() };
    const LilvPlugin* plugin = nullptr;
};
} // namespace

TEST_F (Lv2Bundle, ReleaseAndClass)
{
    // LV2 versions are minor.micro: the major version is the URI, which stays.
    const auto version = juce::StringArray::fromTokens (TAVILON_VERSION, ".", "");
    ASSERT_EQ (version.size(), 3);
    const auto pluginUri = uri (HostPaths::lv2Uri());
    const auto minor = get (pluginUri.get(), lv2 ("minorVersion").get());
    const auto micro = get (pluginUri.get(), lv2 ("microVersion").get());
    ASSERT_TRUE (minor != nullptr && micro != nullptr);
    EXPECT_EQ (lilv_node_as_int (minor.get()), version[1].getIntValue());
    EXPECT_EQ (lilv_node_as_int (micro.get()), version[2].getIntValue());

    const auto types = find (pluginUri.get(), uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type").get());
    EXPECT_TRUE (lilv_nodes_contains (types.get(), lv2 ("DelayPlugin").get()));
}

TEST_F (Lv2Bundle, EveryParameterWithItsRangeDefaultAndLabels)
{
    struct Expected { const char* id; float minimum, maximum, defaultValue; };
    const Expected expected[] = {
        { "input", 0, 10, 5 }, { "rate", 0, 10, 5 }, { "note", 0, 10, 4 }, { "sync", 0, 1, 0 },
        { "feedback", 0, 10, 3 }, { "echo", 0, 10, 5 }, { "reverb", 0, 10, 0 }, { "output", 0, 10, 5 },
        { "bass", 0, 10, 5 }, { "treble", 0, 10, 5 }, { "mode", 0, 11, 0 }, { "age", 0, 2, 1 },
        { "splice", 0, 1, 0 }, { "wetonly", 0, 1, 0 }, { "echoin", 0, 1, 1 }, { "echopan", -100, 100, 0 },
        { "revpan", -100, 100, 0 }, { "bypass", 0, 1, 0 }, { "wowdepth", 0, 200, 100 }, { "mix", 0, 100, 50 },
        { "duck", 0, 100, 0 }, { "duckrel", 50, 1000, 250 }, { "lowcut", 20, 1000, 20 }, { "highcut", 1000, 20000, 20000 }
    };

    // The texts the VST3 shows, for the same parameters in the same order.
    juce::String error;
    auto vst3 = HostFormats::load (HostFormat::vst3, 48000.0, 512, nullptr, &error);
    ASSERT_NE (vst3, nullptr) << error;
    ASSERT_EQ (vst3->getParameters().size(), (int) std::size (expected));

    const auto pluginUri = uri (HostPaths::lv2Uri());
    const auto writable = find (pluginUri.get(), uri ("http://lv2plug.in/ns/ext/patch#writable").get());
    EXPECT_EQ (lilv_nodes_size (writable.get()), std::size (expected));

    const auto rdfsLabel = uri ("http://www.w3.org/2000/01/rdf-schema#label");
    const auto rdfValue = uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        auto* shown = vst3->getParameters()[(int) i];
        const auto parameter = uri (HostPaths::lv2Uri() + ":" + e.id);
        SCOPED_TRACE (e.id);

        EXPECT_TRUE (lilv_nodes_contains (writable.get(), parameter.get()));
        const auto label = get (parameter.get(), rdfsLabel.get());
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (juce::String (lilv_node_as_string (label.get())), shown->getName (100));
        const auto range = get (parameter.get(), uri ("http://www.w3.org/2000/01/rdf-schema#range").get());
        ASSERT_NE (range, nullptr);
        EXPECT_STREQ (lilv_node_as_uri (range.get()), "http://lv2plug.in/ns/ext/atom#Float");

        const auto minimum = get (parameter.get(), lv2 ("minimum").get());
        const auto maximum = get (parameter.get(), lv2 ("maximum").get());
        const auto defaultValue = get (parameter.get(), lv2 ("default").get());
        ASSERT_TRUE (minimum != nullptr && maximum != nullptr && defaultValue != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (minimum.get()), e.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (maximum.get()), e.maximum);
        EXPECT_NEAR (lilv_node_as_float (defaultValue.get()), e.defaultValue, 1e-3f * (1.0f + std::abs (e.defaultValue)));

        // Port properties belong to ports; a parameter carries none.
        EXPECT_EQ (get (parameter.get(), lv2 ("portProperty").get()), nullptr);

        // Choices and switches: one label per value, at the value itself, named as the VST3
        // names that value. Continuous parameters have none.
        const auto points = find (parameter.get(), lv2 ("scalePoint").get());
        const bool stepped = shown->isDiscrete();
        EXPECT_EQ ((int) lilv_nodes_size (points.get()), stepped ? shown->getNumSteps() : 0);
        std::map<float, juce::String> labels;
        LILV_FOREACH (nodes, it, points.get())
        {
            const auto* point = lilv_nodes_get (points.get(), it);
            const auto pointLabel = get (point, rdfsLabel.get());
            const auto pointValue = get (point, rdfValue.get());
            ASSERT_TRUE (pointLabel != nullptr && pointValue != nullptr);
            labels[lilv_node_as_float (pointValue.get())] = lilv_node_as_string (pointLabel.get());
        }
        if (stepped)
        {
            ASSERT_EQ ((int) labels.size(), shown->getNumSteps());
            for (int k = 0; k < shown->getNumSteps(); ++k)
            {
                const float value = e.minimum + (float) k;
                ASSERT_EQ (labels.count (value), 1u) << "no label at " << value;
                const auto normalised = (value - e.minimum) / (e.maximum - e.minimum);
                EXPECT_EQ (labels[value], shown->getText (normalised, 100)) << "at " << value;
            }
        }
    }

    vst3.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// The same settings and the same input through the LV2 and the VST3 come out the same, sample
// for sample and bit for bit: both wrappers hand the host's buffers to the same processor.
// An LV2 host restores a state only into a plug-in it has instantiated, which JUCE's wrapper
// prepares at once; both formats get the state after prepareToPlay here. (The engine prepared
// with other settings and then given tempo-synced ones does not come out bit for bit as one
// prepared with them: a VST3 given the state before prepareToPlay differs there.)
TEST (Lv2AndVst3, RenderTheSameBitForBit)
{
    juce::Array<juce::File> states;
    HostPaths::stateCorpus().findChildFiles (states, juce::File::findFiles, false, "*.state");
    states.sort();
    ASSERT_GE (states.size(), 3);

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, numBlocks = 2 * (int) rate / blockSize;
    const auto render = [&] (HostFormat format, const juce::MemoryBlock& state)
    {
        std::vector<float> output;
        juce::String error;
        auto plugin = HostFormats::load (format, rate, blockSize, nullptr, &error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return output;
        plugin->prepareToPlay (rate, blockSize);
        const auto hostState = HostFormats::hostStateWith (format, *plugin, state);
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (17);
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, b < numBlocks / 4 ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.insert (output.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }
        plugin->releaseResources();
        plugin.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return output;
    };

    for (const auto& file : { states.getFirst(), states[states.size() / 2], states.getLast() })
    {
        juce::MemoryBlock state;
        ASSERT_TRUE (file.loadFileAsData (state));
        const auto vst3 = render (HostFormat::vst3, state);
        const auto lv2 = render (HostFormat::lv2, state);
        ASSERT_EQ (lv2.size(), vst3.size()) << file.getFileName();
        size_t differing = 0;
        float largest = 0.0f, energy = 0.0f;
        for (size_t i = 0; i < vst3.size(); ++i)
        {
            if (std::memcmp (&vst3[i], &lv2[i], sizeof (float)) != 0)
                ++differing;
            largest = std::max (largest, std::abs (vst3[i] - lv2[i]));
            energy += vst3[i] * vst3[i];
        }
        EXPECT_GT (energy, 0.0f) << file.getFileName();
        EXPECT_EQ (differing, 0u) << file.getFileName() << ": largest difference " << largest;
    }
}

// A host's time message comes with some blocks only (Ardour and Carla send one when the
// transport or the tempo changes); the tempo it gave holds until the next. With SYNC on, a
// host tempo given in the first block alone renders as the same tempo given in every block.
TEST (Lv2Tempo, HoldsBetweenTheHostsTimeMessages)
{
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! everyBlock && blocks > 0)
                return {};
            PositionInfo info;
            info.setBpm (90.0);
            info.setIsPlaying (true);
            return info;
        }
        bool everyBlock = true;
        int blocks = 0;
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, numBlocks = (int) rate / blockSize;
    const auto render = [&] (bool everyBlock)
    {
        std::vector<float> output;
        juce::String error;
        auto plugin = HostFormats::load (HostFormat::lv2, rate, blockSize, nullptr, &error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return output;
        PlayHead head;
        head.everyBlock = everyBlock;
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (rate, blockSize);
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (64) == "Sync" || parameter->getName (64) == "Echo")
                parameter->setValueNotifyingHost (1.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            if (b == numBlocks / 8)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, 0, 1.0f);
            plugin->processBlock (buffer, midi);
            ++head.blocks;
            for (int ch = 0; ch < 2; ++ch)
                output.insert (output.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }
        plugin->releaseResources();
        plugin.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return output;
    };

    const auto steady = render (true);
    const auto once = render (false);
    ASSERT_EQ (steady.size(), once.size());
    float energy = 0.0f;
    for (auto v : steady)
        energy += v * v;
    EXPECT_GT (energy, 0.0f);
    EXPECT_TRUE (std::equal (steady.begin(), steady.end(), once.begin())) << "the tempo fell back between time messages";
}

#endif

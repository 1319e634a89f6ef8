/*
 * Builds damaged or random input, loads it and calls expectUsable after each load. The random
 * generators write XML from short word lists, so documents often hit real names, while mutate
 * damages bytes that a processor saved itself. One processor lives through all rounds of a test,
 * so a failure can depend on earlier loads as well as the last. All choices come from one
 * generator in sequence, so adding or moving a single pick changes everything after it.
 */
#include "PresetTestSupport.h"

#include <cmath>
#include <random>

// Feeds random and mutated state blocks and preset files to a real processor and checks
// that it survives with every value usable. Seeded, so a failure repeats.
namespace
{
using Random = std::mt19937;

// Returns 0 to n - 1, so n must be at least 1. The standard does not fix how the distribution uses
// the generator, so the same seed may give other input with another standard library.
int pick (Random& rng, int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

// The array is taken by reference so that its size is known from the type and a new list entry is
// picked up without a count to update.
template <typename T, size_t N>
const T& pickFrom (Random& rng, const T (&items)[N]) { return items[(size_t) pick (rng, (int) N)]; }

// An empty id and one that differs from feedback in letter case alone are mixed in with the usual
// ids, to try the lookup with near misses.
const char* const ids[] = { "input", "rate", "note", "sync", "feedback", "echo", "reverb", "output", "bass", "treble",
                            "mode", "age", "splice", "wetonly", "echoin", "echopan", "revpan", "bypass", "wowdepth",
                            "mix", "duck", "duckrel", "lowcut", "highcut", "nosuch", "", "FEEDBACK" };
// The limits matter here: 1e39 fits a double but not a float, 1e999 fits neither, and 4.9e-324
// becomes zero as a float. Others are not plain numbers, such as "2.5e" with its exponent missing.
const char* const numbers[] = { "0", "1", "-1", "5", "0.5", "10", "11", "99", "-100", "1e39", "-1e39", "1e999", "nan", "-nan",
                                "inf", "-inf", "NaN", "Infinity", "abc", "", " 3", "2.5e", "0x10", "1,5", "3.4028235e38",
                                "4.9e-324", "20000", "50", "1000" };
const char* const tags[] = { "PARAM", "param", "Param", "ABOTHER", "abother", "X", "TapeEcho", "OrvelPreset", "a" };
const char* const attributes[] = { "id", "value", "slot", "preset", "presetFile", "product", "version", "mixlock", "uiw" };
// These go into the XML without escaping, so "&amp;" arrives as an entity and "&#0;" as a
// reference to a zero character. The paths include a device and a folder, which are not plain
// files.
const char* const attributeTexts[] = { "1", "0", "2", "TapeEcho", "tapeecho", "Default", "Dub Spiral", "/dev/null",
                                       "relative.ovpreset", "/tmp", "&amp;", "&#0;", "\xc3\xa9", "" };

// One attribute not yet in used; empty when the pick was taken already (XML allows each
// attribute once per element).
juce::String randomAttribute (Random& rng, juce::StringArray& used)
{
    const juce::String name = pickFrom (rng, attributes);
    if (used.contains (name))
        return {};
    used.add (name);

    juce::String text;
    // The text is chosen without regard to the attribute's name, so a slot may be "nan" and a
    // preset file may be "feedback".
    switch (pick (rng, 3))
    {
        case 0: text = pickFrom (rng, ids); break;
        case 1: text = pickFrom (rng, numbers); break;
        default: text = pickFrom (rng, attributeTexts); break;
    }
    return " " + name + "=\"" + text + "\"";
}

juce::String randomElement (Random& rng, int depth)
{
    const juce::String tag = pickFrom (rng, tags);
    juce::String text = "<" + tag;
    juce::StringArray used;

    if (tag.equalsIgnoreCase ("PARAM") || pick (rng, 4) == 0)
    {
        text << " id=\"" << pickFrom (rng, ids) << "\" value=\"" << pickFrom (rng, numbers) << "\"";
        // Marks both names as taken, so that randomAttribute cannot write them a second time.
        used.addArray ({ "id", "value" });
    }
    for (int i = pick (rng, 3); --i >= 0;)
        text << randomAttribute (rng, used);

    // Depth limits the recursion. At 0 the element closes itself; above that about one in three
    // gets up to five children, so a call with depth 1 gives at most one nested level.
    if (depth <= 0 || pick (rng, 3) != 0)
        return text + "/>";

    text << ">";
    for (int i = pick (rng, 6); --i >= 0;)
        text << randomElement (rng, depth - 1);
    return text + "</" + tag + ">";
}

// A document with the given root and a random mixture of children.
juce::String randomDocument (Random& rng, const juce::String& root)
{
    juce::String text = "<" + root;
    juce::StringArray used;
    for (int i = pick (rng, 4); --i >= 0;)
        text << randomAttribute (rng, used);
    text << ">";
    for (int i = pick (rng, 40); --i >= 0;)
        text << randomElement (rng, 1);
    return text + "</" + root + ">";
}

// Flips, inserts, deletes and cuts bytes; sometimes leaves the first eight alone.
juce::MemoryBlock mutate (Random& rng, const juce::MemoryBlock& seed)
{
    std::vector<char> bytes (static_cast<const char*> (seed.getData()), static_cast<const char*> (seed.getData()) + seed.getSize());
    // The first eight bytes of a state block are its magic and length. Sparing them half of the
    // time lets the damage reach the XML reader instead of failing at the header.
    const size_t keep = pick (rng, 2) == 0 ? 8 : 0;

    // Makes one to eight edits, but stops once nothing is left after the kept bytes, because pick
    // cannot choose from zero positions. With 100 bytes and 8 kept, the position runs from 8 to
    // 99.
    for (int n = 1 + pick (rng, 8); --n >= 0 && bytes.size() > keep;)
    {
        const size_t at = keep + (size_t) pick (rng, (int) (bytes.size() - keep));
        switch (pick (rng, 4))
        {
            case 0: bytes[at] = (char) pick (rng, 256); break;
            // The literal holds nine characters including a zero byte in the middle, so the count
            // is given by hand; string functions would stop at that zero.
            case 1: bytes.insert (bytes.begin() + (long) at, (char) "<>=\"/ \0a9"[pick (rng, 9)]); break;
            case 2: bytes.erase (bytes.begin() + (long) at); break;
            default: bytes.resize (at); break;
        }
    }

    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// The length is passed in and not measured, so a caller can write a header that disagrees with the
// text.
juce::MemoryBlock frame (const juce::String& xml, juce::uint32 length)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) length);
        out << xml;
        out.writeByte (0);
    }
    return block;
}

// An ASSERT leaves just this function, not the test that called it, which is why callers wrap it
// in ASSERT_NO_FATAL_FAILURE.
void expectUsable (TapeEchoProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        const float v = p->getValue();
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << p->getName (64) << " = " << v;
    }
    // Raw values are in the parameters' own units, so the 0 to 1 check would not fit them and
    // being finite is all that is asked.
    for (size_t i = 0; i < processor.rawParameterValues.size(); ++i)
        ASSERT_TRUE (std::isfinite (processor.rawParameterValues[i]->load())) << i;

    const auto entry = processor.captureHistoryEntry();
    ASSERT_TRUE (entry.slot == 0 || entry.slot == 1);
    ASSERT_EQ (entry.other.values.size(), processor.trackedParameters.size());
    for (const float v : entry.other.values)
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << v;
}

TEST (PresetFuzzTest, RandomStateBlocksLeaveTheProcessorUsable)
{
    Random rng (0x7a9e);
    TapeEchoProcessor processor;
    TapeEchoProcessor reloaded;

    std::vector<juce::MemoryBlock> seeds (1);
    processor.getStateInformation (seeds[0]);

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock block;
        const int kind = pick (rng, 4);
        switch (kind)
        {
            case 0: block = mutate (rng, seeds[(size_t) pick (rng, (int) seeds.size())]); break;
            case 1:
            {
                const auto xml = randomDocument (rng, pick (rng, 4) == 0 ? "tapeEcho" : "TapeEcho");
                const auto size = (juce::uint32) xml.getNumBytesAsUTF8();
                // Apart from the true length, these cut the text in half, point past its end, turn
                // negative when read as a signed number, or claim no text.
                const juce::uint32 lengths[] = { size, size / 2, size + 100, 0x80000000u | size, 0xffffffffu, 0 };
                block = frame (xml, pickFrom (rng, lengths));
                break;
            }
            case 2:
            {
                const auto xml = randomDocument (rng, "TapeEcho");
                block = frame (xml, (juce::uint32) xml.getNumBytesAsUTF8());
                break;
            }
            default:
                block.setSize ((size_t) pick (rng, 64));
                for (size_t b = 0; b < block.getSize(); ++b)
                    static_cast<juce::uint8*> (block.getData())[b] = (juce::uint8) pick (rng, 256);
                // A block of random bytes would hardly ever start with the magic, so half of those
                // with room for it get it written in.
                if (block.getSize() >= 4 && pick (rng, 2) == 0)
                    block.copyFrom ("VC2!", 0, 4);
                break;
        }

        processor.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_NO_FATAL_FAILURE (expectUsable (processor)) << "iteration " << i;

        // Whatever a well-formed document gave saves and restores to the same compare state.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
        // Blocks of the other two kinds are saved and reloaded as well, but their result is not
        // compared.
        if (kind == 1 || kind == 2)
        {
            ASSERT_TRUE (reloaded.captureHistoryEntry() == processor.captureHistoryEntry()) << "iteration " << i;
        }

        if (i % 8 == 0)
        {
            processor.selectSlot (pick (rng, 2));
            processor.undo();
            processor.redo();
            ASSERT_NO_FATAL_FAILURE (expectUsable (processor)) << "iteration " << i;
        }
        // Saved states join the seeds, so later mutations start from richer documents than the
        // default one. The cap of 32 is tested first, and once it is reached no more numbers are
        // drawn here.
        if (seeds.size() < 32 && pick (rng, 16) == 0)
            seeds.push_back (saved);
    }
}

TEST (PresetFuzzTest, RandomPresetFilesLeaveTheProcessorUsable)
{
    Random rng (0x0ed5);
    TemporaryFolder temp;
    TapeEchoProcessor processor;

    const auto seedFile = temp.folder.getChildFile ("seed.ovpreset");
    processor.loadFactoryPreset (27);
    ASSERT_TRUE (processor.savePresetFile (seedFile));
    juce::MemoryBlock seed;
    ASSERT_TRUE (seedFile.loadFileAsData (seed));

    const auto file = temp.folder.getChildFile ("fuzz.ovpreset");
    for (int i = 0; i < 1500; ++i)
    {
        if (pick (rng, 2) == 0)
        {
            const auto block = mutate (rng, seed);
            file.replaceWithData (block.getData(), block.getSize());
        }
        else
        {
            const char* const roots[] = { "OrvelPreset", "orvelpreset", "TapeEcho", "X" };
            auto text = randomDocument (rng, pickFrom (rng, roots));
            // The first ">" closes the root's start tag, because no attribute text contains that
            // character. "<X slot="1">" becomes "<X slot="1" product="TapeEcho">".
            if (pick (rng, 4) != 0)
                text = text.replaceFirstOccurrenceOf (">", " product=\"TapeEcho\">");
            file.replaceWithText (text);
        }

        // The result is ignored because loading and refusing are both fine here; what counts is
        // the state left behind.
        processor.loadPresetFile (file);
        ASSERT_NO_FATAL_FAILURE (expectUsable (processor)) << "iteration " << i;
        processor.isPresetModified();

        if (i % 8 == 0)
        {
            processor.loadFactoryPreset (pick (rng, 41));
            processor.undo(); // re-reads the preset file's reference values
            processor.isPresetModified();
            ASSERT_NO_FATAL_FAILURE (expectUsable (processor)) << "iteration " << i;
        }
    }
}
} // namespace

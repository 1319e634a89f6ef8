/*
 * Puts state blocks into a processor and checks what it then holds, both live and in the stored
 * compare slot. Blocks come either from save, which takes what a processor writes itself, or from
 * frame, which wraps hand-written XML in the same header. Results are read from the parameters,
 * the tree's properties and captureHistoryEntry, which carries the slot number, the live settings
 * and those of the other slot. Several tests first move parameters off their defaults, because
 * otherwise a load that did nothing would look the same as one that reset them.
 */
#include "PresetTestSupport.h"

#include <cmath>
#include <sys/stat.h>

namespace
{
class PluginStateTest : public ProcessorFixture
{
protected:
    juce::MemoryBlock save (TapeEchoProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Takes the processor as an argument, so a block saved by one instance can be loaded into a
    // fresh one. That shows the settings travelled in the bytes and were not simply still there.
    static void restore (TapeEchoProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // A block holding the given XML text, framed as the host keeps it.
    static juce::MemoryBlock frame (const juce::String& xml)
    {
        juce::MemoryBlock block;
        {
            // The stream writes into the block and trims it to the written size when it is
            // destroyed, so the inner scope has to close before the block is returned. Otherwise
            // the block could carry spare bytes at its end.
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356);
            // The length counts the UTF-8 bytes of the text without the closing zero, so a whole
            // block is 9 bytes longer than this number: 4 of magic, 4 of length and 1 of
            // terminator.
            out.writeInt ((int) xml.getNumBytesAsUTF8());
            out << xml;
            out.writeByte (0);
        }
        return block;
    }

    // Everything a state load may change.
    std::vector<float> observable()
    {
        // The values are compared by position, so two calls can be compared only while the
        // parameter list stays the same. Names and paths go in as hash codes, which lets one
        // vector comparison cover text and numbers together.
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back (p->getValue());
        const auto entry = processor.captureHistoryEntry();
        v.insert (v.end(), entry.other.values.begin(), entry.other.values.end());
        v.push_back ((float) entry.slot);
        v.push_back ((float) property ("preset").hashCode());
        v.push_back ((float) property ("presetFile").hashCode());
        v.push_back ((float) entry.other.preset.hashCode());
        return v;
    }
};

TEST_F (PluginStateTest, RoundTripRestoresValuesPropertiesAndBothSlotsWithSlotBLive)
{
    turn ("feedback", 7.5f);
    turn ("note", 2.0f);
    turn ("highcut", 3000.0f);
    processor.loadFactoryPreset (23); // slot A: "Dub Spiral"
    turn ("echo", 8.0f);
    processor.selectSlot (1);         // slot B live: defaults, slot A stored
    turn ("duckrel", 700.0f);
    turn ("wetonly", 1.0f);
    turn ("bypass", 1.0f);
    // These properties are set straight on the tree, with no undo manager, so that the block has
    // to carry values which no preset load produced.
    processor.parameters.state.setProperty ("preset", "Mine", nullptr);
    processor.parameters.state.setProperty ("presetFile", "/presets/Mine.ovpreset", nullptr);
    processor.parameters.state.setProperty ("mixlock", true, nullptr);
    processor.parameters.state.setProperty ("uiw", 1500, nullptr);

    const auto block = save (processor);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "VC2!");

    TapeEchoProcessor restored;
    restore (restored, block);

    // The comparison allows a small difference because values are written in the parameter's own
    // units and turned back into the 0 to 1 range on loading, which can round.
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_NEAR (restored.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue(), 1.0e-6f)
            << processor.getParameters()[i]->getName (64);
    EXPECT_TRUE (restored.captureHistoryEntry() == processor.captureHistoryEntry());
    EXPECT_EQ (restored.currentSlot.load(), 1);
    EXPECT_EQ (restored.getCurrentPresetName(), "Mine");
    EXPECT_EQ (restored.getCurrentPresetFile().getFullPathName(), "/presets/Mine.ovpreset");
    EXPECT_TRUE (restored.isMixLocked());
    EXPECT_EQ ((int) restored.parameters.state.getProperty ("uiw"), 1500);

    // Slot A comes back as it was left.
    restored.selectSlot (0);
    EXPECT_EQ (restored.getCurrentPresetName(), "Dub Spiral");
    EXPECT_FLOAT_EQ (restored.parameters.getParameter ("echo")->convertFrom0to1 (restored.parameters.getParameter ("echo")->getValue()), 8.0f);
    // Nothing in this test turns rate, so 3 must come from the factory preset and not from the
    // default of 5. The echo of 8 was turned after that preset loaded, so the two lines together
    // show that slot A kept both the preset and the later edit.
    EXPECT_FLOAT_EQ (restored.parameters.getParameter ("rate")->convertFrom0to1 (restored.parameters.getParameter ("rate")->getValue()), 3.0f);
}

TEST_F (PluginStateTest, WrittenDocumentEndsWithExactlyOneStoredSlot)
{
    turn ("feedback", 9.0f);
    processor.copyToOtherSlot();

    // Saving a restored state must not carry an earlier stored slot along.
    TapeEchoProcessor restored;
    restore (restored, save (processor));
    // This is the second save in the chain. The restored processor has already read one stored
    // slot, so a leftover copy in its tree would show up here as a second ABOTHER.
    const auto block = save (restored);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TapeEcho");

    int others = 0;
    for (const auto* child : xml->getChildIterator())
        others += child->getTagName() == "ABOTHER" ? 1 : 0;
    EXPECT_EQ (others, 1);

    // The stored slot is expected as the last child, after the live parameters. Checking the tag
    // with an ASSERT stops the test before the lines below read a different element.
    const auto* other = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_EQ (other->getTagName(), "ABOTHER");
    // The slot attribute names the live slot, not the one whose settings the element holds. Slot A
    // is live here, so it reads 0 while the element holds slot B. The fallback of -1 makes a
    // missing attribute fail too.
    EXPECT_EQ (other->getIntAttribute ("slot", -1), 0);
    ASSERT_EQ (other->getNumChildElements(), (int) restored.trackedParameters.size());
    for (int i = 0; i < other->getNumChildElements(); ++i)
    {
        // The children must follow the order of trackedParameters, one for each entry, because
        // they are matched by index here.
        const auto* param = other->getChildElement (i);
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_EQ (param->getStringAttribute ("id"), restored.trackedParameters[(size_t) i]->paramID);
    }
    EXPECT_EQ (other->getChildByAttribute ("id", "feedback")->getDoubleAttribute ("value"), 9.0);
}

TEST_F (PluginStateTest, BadBlocksChangeNothing)
{
    // Both slots get settings of their own and slot B is live, so a bad block that reset the slot,
    // or either set of values, would show in observable.
    turn ("feedback", 9.0f);
    processor.selectSlot (1);
    turn ("echo", 2.0f);

    TapeEchoProcessor source;
    source.parameters.getParameter ("feedback")->setValueNotifyingHost (0.1f);
    const auto good = save (source);
    // Rewrites bytes 4 to 7, the length field, with the lowest byte first, and leaves the text
    // alone. A length of 0x1234 is stored as 34 12 00 00.
    const auto withLength = [&] (juce::uint32 length)
    {
        auto block = good;
        static_cast<juce::uint8*> (block.getData())[4] = (juce::uint8) (length & 0xff);
        static_cast<juce::uint8*> (block.getData())[5] = (juce::uint8) ((length >> 8) & 0xff);
        static_cast<juce::uint8*> (block.getData())[6] = (juce::uint8) ((length >> 16) & 0xff);
        static_cast<juce::uint8*> (block.getData())[7] = (juce::uint8) ((length >> 24) & 0xff);
        return block;
    };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    const struct
    {
        const char* what;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "header and one byte of text, 8 bytes cut", juce::MemoryBlock (withLength (1).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "top bit of the length set", withLength (0x80000000u | (juce::uint32) (good.getSize() - 9)) },
        { "length of all ones", withLength (0xffffffffu) },
        { "text that does not parse", frame ("<TapeEcho><PARAM id=\"feedback\" value=") },
        { "another root", frame ("<TapeEchoX><PARAM id=\"feedback\" value=\"1\"/></TapeEchoX>") },
        { "another product's root", frame ("<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"1\"/></OrvelPreset>") },
        { "nesting deep enough to exhaust the stack", frame ("<TapeEcho><PARAM id=\"feedback\" value=\"1\"/>"
                                                             + juce::String::repeatedString ("<a>", 50000)
                                                             + juce::String::repeatedString ("</a>", 50000) + "</TapeEcho>") },
        { "text ending inside a UTF-8 sequence", [&]
          {
              // The text is 21 bytes, so the block is 30 and index 28 is the question mark, just
              // before the zero at 29. A reader that trusted the lead byte F0 would take the zero
              // as part of the character and run on past the end.
              auto block = frame ("<TapeEcho preset=\"ab?");
              static_cast<char*> (block.getData())[block.getSize() - 2] = (char) 0xf0; // a lead byte of four, then the zero
              return block;
          }() },
        { "self-referencing entity", frame ("<!DOCTYPE TapeEcho [<!ENTITY x \"<a>&x;</a>\">]><TapeEcho><PARAM id=\"feedback\" value=\"1\"/>&x;</TapeEcho>") },
    };

    const auto before = observable();
    // Without a step to undo at this point, the canUndo check in the loop would say nothing about
    // whether a refused block leaves the history alone.
    ASSERT_TRUE (processor.canUndo());

    // The processor is not reset between cases. All are compared with the same snapshot, so one
    // block that wrongly loads also makes the cases after it fail; the first failing trace is the
    // one to look at.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (observable(), before);
        EXPECT_TRUE (processor.canUndo()) << "the history stays";
    }

    // Proves that the comparison can see a load at all. If observable missed the change made by a
    // good block, the equal results above would mean nothing.
    restore (processor, good);
    EXPECT_NE (observable(), before) << "the good block does load";
}

TEST_F (PluginStateTest, RootAndChildNamesInOtherLetterCaseAreAccepted)
{
    restore (processor, frame ("<tapeecho preset=\"Cased\"><param id=\"feedback\" value=\"8\"/>"
                               "<abother slot=\"1\" preset=\"Other\"><PARAM id=\"echo\" value=\"1\"/></abother></tapeecho>"));

    EXPECT_FLOAT_EQ (value ("feedback"), 8.0f);
    EXPECT_EQ (processor.getCurrentPresetName(), "Cased");
    const auto entry = processor.captureHistoryEntry();
    EXPECT_EQ (entry.slot, 1);
    EXPECT_EQ (entry.other.preset, "Other");
    // The lookup uses the lower-case spelling from the input, since tree type names are compared
    // with regard to case. Asking for "ABOTHER" would find nothing even if the element had slipped
    // in.
    EXPECT_EQ (processor.parameters.state.getChildWithName ("abother").isValid(), false) << "the stored slot stays out of the tree";
}

TEST_F (PluginStateTest, OnlyTheFirstStoredSlotCountsAndNoneEntersTheTree)
{
    restore (processor, frame ("<TapeEcho><ABOTHER slot=\"1\" preset=\"First\"/><PARAM id=\"echo\" value=\"2\"/>"
                               "<abother preset=\"Second\"/><ABOTHER preset=\"Third\"/></TapeEcho>"));
    // The first stored slot wins by its place in the document, even though it comes before the
    // PARAM and the later ones differ in case. On saving it moves to the end.
    EXPECT_EQ (processor.captureHistoryEntry().other.preset, "First");
    EXPECT_EQ (processor.currentSlot.load(), 1);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    int others = 0;
    for (const auto* child : xml->getChildIterator())
        others += child->getTagName().equalsIgnoreCase ("ABOTHER") ? 1 : 0;
    EXPECT_EQ (others, 1);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getStringAttribute ("preset"), "First");
}

TEST_F (PluginStateTest, NonFiniteAndMissingValuesFallBackToDefaults)
{
    turn ("input", 9.0f);
    turn ("bypass", 1.0f);
    turn ("splice", 1.0f);

    restore (processor, frame ("<TapeEcho>"
                               "<PARAM id=\"feedback\" value=\"nan\"/><PARAM id=\"echo\" value=\"inf\"/>"
                               "<PARAM id=\"reverb\" value=\"-inf\"/><PARAM id=\"rate\" value=\"1e999\"/>"
                               "<PARAM id=\"mix\" value=\"70\"/><PARAM id=\"lowcut\" value=\"5000\"/>"
                               "<Other id=\"treble\" value=\"nan\"/><param id=\"bass\" value=\"nan\"/>"
                               "<ABOTHER slot=\"2\"><PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"echo\" value=\"7\"/>"
                               "<PARAM id=\"rate\" value=\"1e999\"/><PARAM id=\"note\" value=\"40\"/></ABOTHER>"
                               "</TapeEcho>"));

    // Four kinds of unusable number give the default: nan, both infinities, and 1e999, which is
    // too large for a double. Being finite but out of range is treated differently, as lowcut
    // shows.
    EXPECT_FLOAT_EQ (value ("feedback"), 3.0f);
    EXPECT_FLOAT_EQ (value ("echo"), 5.0f);
    EXPECT_FLOAT_EQ (value ("reverb"), 0.0f);
    EXPECT_FLOAT_EQ (value ("rate"), 5.0f);
    EXPECT_FLOAT_EQ (value ("mix"), 70.0f);
    EXPECT_FLOAT_EQ (value ("lowcut"), 1000.0f) << "clamped into its range";
    EXPECT_FLOAT_EQ (value ("treble"), 5.0f) << "the tree reads any child that names a parameter";
    EXPECT_FLOAT_EQ (value ("bass"), 5.0f);
    EXPECT_FLOAT_EQ (value ("input"), 5.0f) << "not named: default";
    EXPECT_EQ (normalised ("bypass"), 0.0f);
    EXPECT_EQ (normalised ("splice"), 0.0f);
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
    // The raw values are checked as well because they are separate atomics, which could hold a nan
    // even when getValue looks fine.
    for (auto* raw : processor.rawParameterValues)
        EXPECT_TRUE (std::isfinite (raw->load()));

    const auto entry = processor.captureHistoryEntry();
    EXPECT_EQ (entry.slot, 0) << "slot \"2\" means slot A";
    EXPECT_EQ (entry.other.preset, "");
    for (size_t i = 0; i < processor.trackedParameters.size(); ++i)
    {
        const auto* p = processor.trackedParameters[i];
        // Slot values are normalised: echo 7 becomes 0.7, and note 40 is past its range and ends
        // at 1. Parameters with a bad value or no value take their default, so mix does not pick
        // up the live 70.
        const float expected = p->paramID == "echo" ? 0.7f : p->paramID == "note" ? 1.0f : p->getDefaultValue();
        EXPECT_NEAR (entry.other.values[i], expected, 1.0e-6f) << p->paramID;
    }
}

TEST_F (PluginStateTest, WithoutStoredSlotBothSlotsHoldTheRestoredSettings)
{
    turn ("feedback", 9.0f);
    processor.selectSlot (1);

    restore (processor, frame ("<TapeEcho preset=\"Loaded\"><PARAM id=\"echo\" value=\"2\"/></TapeEcho>"));

    const auto entry = processor.captureHistoryEntry();
    // Slot B was live before the load. A document without a stored slot makes slot A live again
    // and drops slot B's old settings.
    EXPECT_EQ (entry.slot, 0);
    EXPECT_TRUE (entry.other == entry.live);
    EXPECT_EQ (entry.other.preset, "Loaded");
    EXPECT_FLOAT_EQ (value ("echo"), 2.0f);
    EXPECT_FLOAT_EQ (value ("feedback"), 3.0f);
}

TEST_F (PluginStateTest, SlotAttributeReadsAsLeadingInteger)
{
    // A text selects slot B when its leading integer is exactly 1. "1x" therefore counts as 1,
    // while "x1" has no leading digits and counts as 0, like 2 and -1.
    for (const auto& [text, slot] : { std::pair { "1", 1 }, std::pair { "2", 0 }, std::pair { "0", 0 }, std::pair { "1x", 1 },
                                      std::pair { "x1", 0 }, std::pair { "-1", 0 }, std::pair { "", 0 } })
    {
        SCOPED_TRACE (text);
        restore (processor, frame (juce::String ("<TapeEcho><ABOTHER slot=\"") + text + "\"/></TapeEcho>"));
        EXPECT_EQ (processor.currentSlot.load(), slot);
    }
}

// Values whose exponents are too long for JUCE's reader load as the numbers they say, in the
// tree as in the stored slot.
TEST_F (PluginStateTest, ValuesWithLongExponentsLoadAsTheNumbersTheySay)
{
    restore (processor, frame ("<TapeEcho><PARAM id=\"echo\" value=\"1e-1234567890123\"/>"
                               "<PARAM id=\"rate\" value=\"9e99847412109\"/>"
                               "<ABOTHER slot=\"0\"><PARAM id=\"feedback\" value=\"45e-00000000000000000001\"/></ABOTHER>"
                               "</TapeEcho>"));

    // Zero differs from echo's default of 5, so this tells a number that shrank to nothing apart
    // from one that was refused.
    EXPECT_FLOAT_EQ (value ("echo"), 0.0f);
    EXPECT_FLOAT_EQ (value ("rate"), 5.0f) << "past any double: the default";
    const auto entry = processor.captureHistoryEntry();
    size_t feedback = 0;
    // The stored values share the order of trackedParameters, so the index found here fits both
    // lists. If the id is missing, the loop stops at the list's size and the ASSERT keeps the read
    // below inside the vector.
    while (feedback < processor.trackedParameters.size() && processor.trackedParameters[feedback]->paramID != "feedback")
        ++feedback;
    ASSERT_LT (feedback, entry.other.values.size());
    // The exponent is long only through its leading zeros: 45e-1 is 4.5, or 0.45 once normalised.
    EXPECT_NEAR (entry.other.values[feedback], 0.45f, 1.0e-6f);
}

TEST_F (PluginStateTest, LoadClearsTheHistory)
{
    turn ("feedback", 9.0f);
    turn ("echo", 1.0f);
    // One undo after two turns leaves one step on each side, so the load has both an undo and a
    // redo to clear.
    processor.undo();
    ASSERT_TRUE (processor.canUndo());
    ASSERT_TRUE (processor.canRedo());

    restore (processor, save (processor));
    EXPECT_FALSE (processor.canUndo());
    EXPECT_FALSE (processor.canRedo());
    // Undo on an empty history must do nothing; a step that survived the load would take feedback
    // back from 9.
    processor.undo();
    EXPECT_FLOAT_EQ (value ("feedback"), 9.0f);

    turn ("rate", 1.0f);
    EXPECT_TRUE (processor.canUndo());
    // The first change after a load is a single step that leads back to the restored settings, and
    // nothing lies before it.
    processor.undo();
    EXPECT_FLOAT_EQ (value ("rate"), 5.0f);
    EXPECT_FALSE (processor.canUndo());
}

// A preset file named by a restored state is outside input: a pipe or device, which
// would never end or never open, is not read when that preset comes back through a slot.
TEST_F (PluginStateTest, PresetFileOfARestoredStateIsReadOnlyWhenItIsAPlainFile)
{
    TemporaryFolder temp;
    const auto pipe = temp.folder.getChildFile ("pipe.ovpreset");
    // Opening a pipe for reading waits until something opens it for writing, and nothing here
    // does. If the processor tried to read it, the test would hang rather than fail.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    restore (processor, frame ("<TapeEcho preset=\"piped\" presetFile=\"" + pipe.getFullPathName() + "\">"
                               "<ABOTHER preset=\"rel\" presetFile=\"relative/path.ovpreset\"/></TapeEcho>"));
    EXPECT_EQ (processor.getCurrentPresetFile(), pipe);

    processor.selectSlot (1);
    EXPECT_EQ (processor.getCurrentPresetName(), "rel");
    EXPECT_EQ (processor.getCurrentPresetFile(), juce::File()) << "a relative path names no file";
    // Undoing the slot change brings back the preset that names the pipe, which is the moment its
    // file could be read for reference values.
    processor.undo();
    EXPECT_EQ (processor.getCurrentPresetName(), "piped");
    EXPECT_FALSE (processor.isPresetModified());
}
} // namespace

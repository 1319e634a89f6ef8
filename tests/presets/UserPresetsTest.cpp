/*
 * Drives a real processor through saving and loading user preset files, and lists a presets
 * folder. Tests move live parameters away from the values they expect, then write a preset
 * document by hand or have the processor save one, load it, and read back parameters, preset name,
 * file path and modified flag. Where a load or save has to fail, a text snapshot of that state
 * taken beforehand is compared with one taken afterwards. Files go into a temporary folder owned
 * by the fixture, so the user's own presets folder is never written to.
 */
#include "UserPresets.h"
#include "PresetTestSupport.h"

#include <sys/stat.h>

namespace
{
// GoogleTest builds a new fixture for each test, so every test starts with its own processor and
// its own empty folder, and no preset or edit carries over from another.
class UserPresetTest : public ProcessorFixture
{
protected:
    TemporaryFolder temp;

    // The name may hold subfolders, as in "Sub/d.ovpreset", since the parent is created first. The
    // check is an EXPECT because GoogleTest's ASSERT macros only work in functions returning void.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto file = temp.folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // A small preset document; extra goes inside the root element.
    static juce::String document (const juce::String& root, const juce::String& product, const juce::String& extra)
    {
        // The arguments are pasted in without escaping, so extra has to be finished XML text. The
        // root name is used for both the opening and the closing tag, which keeps the document
        // well formed for any valid name.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " product=\"" + product + "\" version=\"1\">\n"
               + extra + "\n</" + root + ">\n";
    }

    // The whole observable preset state: every parameter, the name and the file.
    juce::StringArray snapshot()
    {
        // Values are stored as text with six decimals, so two snapshots compare with a single
        // EXPECT_EQ, and a normalised change well below 0.000001 doesn't show.
        juce::StringArray s;
        for (auto* p : processor.getParameters())
            s.add (juce::String (p->getValue(), 6));
        s.add (property ("preset"));
        s.add (property ("presetFile"));
        s.add (processor.isPresetModified() ? "modified" : "clean");
        return s;
    }
};

TEST_F (UserPresetTest, SaveThenLoadRestoresEveryTrackedValueButWetOnly)
{
    const std::pair<const char*, float> settings[] = { { "input", 7.3f }, { "rate", 2.2f }, { "note", 9.0f }, { "sync", 1.0f },
                                                       { "feedback", 6.6f }, { "mode", 10.0f }, { "age", 2.0f }, { "echoin", 0.0f },
                                                       { "echopan", -35.0f }, { "wowdepth", 150.0f }, { "mix", 72.0f },
                                                       { "duckrel", 600.0f }, { "lowcut", 333.0f }, { "highcut", 4321.0f } };
    for (const auto& [id, v] : settings)
        turn (id, v);
    // Switched on before saving and off again before loading. If the preset carried this switch,
    // the load would bring back 1; the loop further down expects 0.
    turn ("wetonly", 1.0f);

    // Nothing has created this folder yet, so the save has to make each missing level itself.
    const auto file = getPresetsFolder (temp.folder).getChildFile ("My Preset.ovpreset");
    ASSERT_TRUE (processor.savePresetFile (file)) << "creates the missing folders";
    EXPECT_EQ (processor.getCurrentPresetName(), "My Preset");
    EXPECT_EQ (processor.getCurrentPresetFile(), file);
    EXPECT_EQ (processor.getFactoryPresetIndex(), -1);
    EXPECT_FALSE (processor.isPresetModified());

    // The document: declaration, CR LF line ends, one "param" per preset parameter in order.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvelPreset");
    EXPECT_EQ (xml->getStringAttribute ("product"), "TapeEcho");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    // Both lists are built in order, so one comparison catches a missing entry, an extra one, a
    // wrong order, or a "wetonly" that slipped into the file.
    juce::StringArray written, expected;
    for (const auto* e : xml->getChildIterator())
        written.add (e->getTagName() + ":" + e->getStringAttribute ("id"));
    for (const auto* p : processor.trackedParameters)
        if (p->paramID != "wetonly")
            expected.add ("param:" + p->paramID);
    EXPECT_EQ (written, expected);

    // Taken before the factory preset replaces the live values, so it holds what went into the
    // file, along with wetonly at 1.
    const auto saved = processor.captureLiveSlot();
    processor.loadFactoryPreset (0);
    turn ("wetonly", 0.0f);

    ASSERT_TRUE (processor.loadPresetFile (file));
    const auto loaded = processor.captureLiveSlot();
    // The captured values run parallel to trackedParameters, so one index serves both. The small
    // tolerance covers the trip from normalised value to text in the parameter's own units and
    // back.
    for (size_t i = 0; i < saved.values.size(); ++i)
    {
        const auto& id = processor.trackedParameters[i]->paramID;
        if (id == "wetonly")
            EXPECT_EQ (loaded.values[i], 0.0f);
        else
            EXPECT_NEAR (loaded.values[i], saved.values[i], 1.0e-6f) << id;
    }
    EXPECT_EQ (processor.getCurrentPresetName(), "My Preset");
    EXPECT_EQ (property ("presetFile"), file.getFullPathName());
    EXPECT_FALSE (processor.isPresetModified());

    // A change without a gesture, as from host automation, has to mark the preset as modified just
    // as a knob turn would.
    automate ("feedback", 1.0f);
    EXPECT_TRUE (processor.isPresetModified());
}

TEST_F (UserPresetTest, RootNameIgnoresCaseButProductDoesNot)
{
    // The version attribute doesn't decide anything here: a file with none and a file with "99"
    // both load. The product must be present and match letter for letter, and a root name with one
    // extra letter is refused.
    const struct
    {
        const char* root;
        const char* attributes;
        bool loads;
    } cases[] = {
        { "OrvelPreset", "product=\"TapeEcho\" version=\"1\"", true },
        { "orvelpreset", "product=\"TapeEcho\"", true },
        { "ORVELPRESET", "product=\"TapeEcho\" version=\"99\"", true },
        { "OrvelPreset", "product=\"TapeEcho\"", true },
        { "OrvelPreset", "product=\"tapeecho\" version=\"1\"", false },
        { "OrvelPreset", "version=\"1\"", false },
        { "OrvelPresets", "product=\"TapeEcho\"", false },
        { "TapeEcho", "product=\"TapeEcho\"", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.attributes);
        // Each case starts from the same factory preset rather than from what the previous case
        // loaded, and the snapshot is taken after that reset.
        processor.loadFactoryPreset (0);
        const auto before = snapshot();

        const auto file = write ("case.ovpreset", juce::String ("<") + c.root + " " + c.attributes
                                                      + "><param id=\"feedback\" value=\"8\"/></" + c.root + ">");
        EXPECT_EQ (processor.loadPresetFile (file), c.loads);
        if (c.loads)
            EXPECT_FLOAT_EQ (value ("feedback"), 8.0f);
        else
            EXPECT_EQ (snapshot(), before);
    }
}

TEST_F (UserPresetTest, ExcludedUnusableAndUnknownEntriesAreLeftOut)
{
    // These four are moved so that the outcomes differ: wetonly and splice must stay at 1 although
    // the file says 0, while echo and rate must leave 9 for their default of 5.
    turn ("wetonly", 1.0f);
    turn ("splice", 1.0f);
    turn ("echo", 9.0f);
    turn ("rate", 9.0f);

    // Two kinds of omission meet here. An entry for an excluded parameter leaves the live value
    // alone, while an unusable number for a preset parameter counts as absent, so that parameter
    // goes to its default.
    const auto file = write ("mixed.ovpreset", document ("OrvelPreset", "TapeEcho",
                                                         "<param id=\"wetonly\" value=\"0\"/><param id=\"bypass\" value=\"1\"/>"
                                                         "<param id=\"splice\" value=\"0\"/><param id=\"echo\" value=\"nan\"/>"
                                                         "<param id=\"rate\" value=\"inf\"/><param id=\"nosuch\" value=\"4\"/>"
                                                         "<PARAM id=\"feedback\" value=\"2\"/><param id=\"feedback\" value=\"6\"/>"
                                                         "<param id=\"lowcut\"/><other id=\"reverb\" value=\"7\"/>"));
    ASSERT_TRUE (processor.loadPresetFile (file));

    EXPECT_EQ (normalised ("wetonly"), 1.0f);
    EXPECT_EQ (normalised ("bypass"), 0.0f);
    EXPECT_EQ (normalised ("splice"), 1.0f);
    EXPECT_FLOAT_EQ (value ("echo"), 5.0f) << "NaN entry left out: default";
    EXPECT_FLOAT_EQ (value ("rate"), 5.0f) << "infinite entry left out: default";
    EXPECT_FLOAT_EQ (value ("feedback"), 6.0f) << "the later element wins; tag case ignored";
    EXPECT_FLOAT_EQ (value ("lowcut"), 20.0f) << "no value reads as 0, clamped";
    EXPECT_FLOAT_EQ (value ("reverb"), 0.0f) << "only \"param\" elements count";
    EXPECT_EQ (processor.getCurrentPresetName(), "mixed");
    EXPECT_FALSE (processor.isPresetModified());
}

TEST_F (UserPresetTest, MixIsAlwaysSavedAndLoadedOnlyWhileUnlocked)
{
    processor.parameters.state.setProperty ("mixlock", true, nullptr);
    turn ("mix", 80.0f);
    const auto file = temp.folder.getChildFile ("locked.ovpreset");
    ASSERT_TRUE (processor.savePresetFile (file));
    // The closing quote is left out of the search text, so both "80" and "80.0" match.
    EXPECT_TRUE (file.loadFileAsString().contains ("id=\"mix\" value=\"80"));

    // With the lock still on, the live 20 has to survive a file that says 80. Loading the same
    // file again after unlocking shows that the lock alone made the difference.
    turn ("mix", 20.0f);
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_FLOAT_EQ (value ("mix"), 20.0f);

    processor.parameters.state.setProperty ("mixlock", false, nullptr);
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_FLOAT_EQ (value ("mix"), 80.0f);
}

TEST_F (UserPresetTest, FilesThatAreNotPresetsChangeNothing)
{
    turn ("feedback", 8.0f);
    processor.loadFactoryPreset (5);
    const auto before = snapshot();

    const auto pipe = temp.folder.getChildFile ("pipe.ovpreset");
    // A pipe has a path that exists, like a preset, but opening one for reading blocks until
    // something opens it for writing. A loader that did so would hang this test instead of failing
    // it.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Most of the damaged documents carry a feedback entry ahead of or at the damage, so a loader
    // that applied values while still parsing would show up in the snapshot. The "huge" one is a
    // complete preset followed by 1 << 20 = 1048576 spaces; trailing blanks are legal XML, so it
    // has to be refused for its size.
    const juce::File bad[] = { temp.folder.getChildFile ("missing.ovpreset"),
                               temp.folder,
                               write ("garbage.ovpreset", "<OrvelPreset product=\"TapeEcho\"><param id="),
                               write ("empty.ovpreset", ""),
                               juce::File(),
                               pipe, // never opened: it would wait for a writer
                               write ("deep.ovpreset", "<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"1\"/>"
                                                           + juce::String::repeatedString ("<a>", 50000) + "</OrvelPreset>"),
                               write ("external.ovpreset", "<!DOCTYPE OrvelPreset SYSTEM \"/dev/zero\"><OrvelPreset product=\"TapeEcho\">"
                                                               "<param id=\"feedback\" value=\"1&x;\"/></OrvelPreset>"),
                               [&]
                               {
                                   const auto file = write ("broken.ovpreset", "<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"1");
                                   // 0xf0 opens a four-byte UTF-8 sequence, but the file ends
                                   // right there, inside an attribute value that is still open. It
                                   // is appended as a raw byte because it isn't valid text by
                                   // itself.
                                   file.appendData ("\xf0", 1);
                                   return file;
                               }(),
                               write ("unfinished-reference.ovpreset", "<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"1\"/>&#x1"),
                               write ("bare-ampersand.ovpreset", "<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"1 & 2\"/></OrvelPreset>"),
                               write ("huge.ovpreset", "<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"1\"/></OrvelPreset>"
                                                           + juce::String::repeatedString (" ", 1 << 20)),
                               [&]
                               {
                                   // A UTF-8 byte order mark and nothing after it
                                   const auto file = temp.folder.getChildFile ("mark-only.ovpreset");
                                   // The length of 3 leaves out the literal's terminating zero, so
                                   // the file holds the mark alone.
                                   EXPECT_TRUE (file.replaceWithData ("\xef\xbb\xbf", 3));
                                   return file;
                               }() };
    // The snapshot is not renewed between files, so a change caused by any one of them also fails
    // the cases after it.
    for (const auto& file : bad)
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_FALSE (processor.loadPresetFile (file));
        EXPECT_EQ (snapshot(), before);
    }
}

// A value with an exponent too long for JUCE's reader (a fuzzing find) loads as the number it
// says: past any double, so it is left out like any value that is not a number, and its
// parameter takes its default; the others load.
TEST_F (UserPresetTest, ValuesWithExponentsPastAnyDoubleLoadAsOutOfRange)
{
    turn ("duckrel", 300.0f);
    // The first exponent is cut to 99999999 and reads as infinity, so the entry is dropped. The
    // second is only padded with zeros: 35e-1 is 3.5. The third is cut to -99999999 and reads as
    // 0, a finite number, so it is loaded rather than dropped.
    const auto file = write ("exponent.ovpreset", document ("OrvelPreset", "TapeEcho",
                                                            "<param id=\"duckrel\" value=\"249.99E99847412109\"/>"
                                                            "<param id=\"echo\" value=\"35e-0000000000000001\"/>"
                                                            "<param id=\"feedback\" value=\"1e-1234567890123\"/>"));
    ASSERT_TRUE (processor.loadPresetFile (file));
    EXPECT_FLOAT_EQ (normalised ("duckrel"), parameter ("duckrel").getDefaultValue());
    EXPECT_FLOAT_EQ (value ("echo"), 3.5f);
    EXPECT_FLOAT_EQ (value ("feedback"), 0.0f);
}

// A byte order mark ahead of the document, UTF-8 or UTF-16 (either byte order), is read past.
TEST_F (UserPresetTest, DocumentsAfterAByteOrderMarkLoad)
{
    // The declaration inside this text says UTF-8 in all three files, so for the UTF-16 ones the
    // byte order mark has to outweigh it.
    const auto text = document ("OrvelPreset", "TapeEcho", "<param id=\"feedback\" value=\"3\"/>");
    const struct
    {
        const char* name;
        bool asUtf16, bigEndian;
    } cases[] = { { "utf8.ovpreset", false, false }, { "utf16le.ovpreset", true, false }, { "utf16be.ovpreset", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Moved off 3 in every round, so a value left by the previous file can't pass for a
        // successful load.
        turn ("feedback", 8.0f);
        const auto file = temp.folder.getChildFile (c.name);
        // For UTF-16 this also writes the mark. For UTF-8 it writes none, and the branch below
        // replaces the file with the three mark bytes followed by the text.
        ASSERT_TRUE (file.replaceWithText (text, c.asUtf16, c.asUtf16, "\n"));
        if (! c.asUtf16)
        {
            juce::MemoryBlock marked ("\xef\xbb\xbf", 3);
            marked.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
            ASSERT_TRUE (file.replaceWithData (marked.getData(), marked.getSize()));
        }
        else if (c.bigEndian)
        {
            // replaceWithText writes little-endian; swap each pair, the mark's too.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            auto* b = static_cast<char*> (bytes.getData());
            // The mark FF FE becomes FE FF, and "<" goes from 3C 00 to 00 3C. Testing i + 1 keeps
            // the swap inside the block even if its size were odd.
            for (size_t i = 0; i + 1 < bytes.getSize(); i += 2)
                std::swap (b[i], b[i + 1]);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        EXPECT_TRUE (processor.loadPresetFile (file));
        EXPECT_FLOAT_EQ (value ("feedback"), 3.0f);
    }
}

TEST_F (UserPresetTest, FailedSaveKeepsTheCurrentPreset)
{
    processor.loadFactoryPreset (7);
    // An edit on top of the factory preset sets the modified flag, which a successful save would
    // clear. The snapshot therefore shows whether the failed save touched the flag, the name or
    // the file.
    turn ("echo", 1.0f);
    const auto before = snapshot();

    // A regular file stands where the save needs a folder, so the folder can't be created and the
    // write has to fail.
    const auto blocker = write ("not-a-folder", "x");
    EXPECT_FALSE (processor.savePresetFile (blocker.getChildFile ("x.ovpreset")));
    EXPECT_EQ (snapshot(), before);
}

TEST_F (UserPresetTest, PresetNameIsTheFileNameWithoutItsExtension)
{
    // Only the last dot starts the extension, so "v1.2 dub" keeps its inner dot. Saving and
    // loading accept any extension, or none.
    const struct
    {
        const char* fileName;
        const char* presetName;
    } cases[] = {
        { "Big Room.ovpreset", "Big Room" },
        { "v1.2 dub.ovpreset", "v1.2 dub" },
        { "no extension", "no extension" },
        { "Other.xml", "Other" },
        { ".ovpreset", ".ovpreset" }, // a dot right after the separator starts the name
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto file = temp.folder.getChildFile (c.fileName);
        ASSERT_TRUE (processor.savePresetFile (file));
        EXPECT_EQ (processor.getCurrentPresetName(), c.presetName);

        // Replaces the name set by the save, so that the name checked next has to come from the
        // load.
        processor.loadFactoryPreset (0);
        ASSERT_TRUE (processor.loadPresetFile (file));
        EXPECT_EQ (processor.getCurrentPresetName(), c.presetName);
        EXPECT_EQ (property ("presetFile"), file.getFullPathName());
    }
}

TEST_F (UserPresetTest, ListsPresetFilesOfTheFolderOnlyIgnoringLetterCase)
{
    const auto folder = getPresetsFolder (temp.folder);
    EXPECT_EQ (folder.getFullPathName(), temp.folder.getFullPathName() + "/ORVEL AUDIO/TapeEcho Presets");
    EXPECT_TRUE (findUserPresets (folder).isEmpty()) << "a missing folder lists nothing";

    // The names cover what must be skipped: another extension, ".ovpreset" followed by a further
    // suffix, and a preset one folder down. The directory made below has the right extension but
    // is not a file.
    for (const auto* name : { "b.ovpreset", "Apple.ovpreset", "C.ovpreset", "a.ovpreset", "notes.txt", "b.ovpreset.bak",
                              "Sub/d.ovpreset" })
        write ("ORVEL AUDIO/TapeEcho Presets/" + juce::String (name), "<OrvelPreset product=\"TapeEcho\"/>");
    folder.getChildFile ("folder.ovpreset").createDirectory();

    juce::StringArray names;
    for (const auto& f : findUserPresets (folder))
        names.add (f.getFileName());
    // Joining the names checks content and order together. A plain character-code sort would put
    // the capitals first: Apple, C, a, b.
    EXPECT_EQ (names.joinIntoString ("|"), "a.ovpreset|Apple.ovpreset|b.ovpreset|C.ovpreset");
}

TEST (PresetsFolderTest, LivesInTheUsersDocumentsFolder)
{
    // Compares paths only, so the test passes whether or not the folder exists on this machine.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    EXPECT_EQ (getPresetsFolder(), documents.getChildFile ("ORVEL AUDIO").getChildFile ("TapeEcho Presets"));
}
} // namespace

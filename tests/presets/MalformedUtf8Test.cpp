#include "PresetTestSupport.h"

#include <string>

// Text that is not well-formed UTF-8, anywhere in a state block or a preset file, is refused
// like any other text that is not XML. JUCE's own check lets overlong forms and surrogates
// through, and its file reading takes other bytes for Windows-1252 text, so an element name
// could read back as another name and change on every save.
namespace
{
struct Sequence
{
    const char* what;
    std::string bytes;
    bool wellFormed;
};

const Sequence sequences[] = {
    { "overlong 'm' (C1 AD)", "\xc1\xad", false },
    { "overlong zero (C0 80)", std::string ("\xc0\x80", 2), false },
    { "overlong '/' in three bytes (E0 80 AF)", "\xe0\x80\xaf", false },
    { "overlong '/' in four bytes (F0 80 80 AF)", "\xf0\x80\x80\xaf", false },
    { "lone continuation byte (80)", "\x80", false },
    { "continuation byte after a whole character (C3 A9 A9)", "\xc3\xa9\xa9", false },
    { "two-byte sequence cut short (C3)", "\xc3", false },
    { "three-byte sequence cut short (E2 82)", "\xe2\x82", false },
    { "four-byte sequence cut short (F0 9F 98)", "\xf0\x9f\x98", false },
    { "high surrogate (ED A0 80)", "\xed\xa0\x80", false },
    { "low surrogate (ED BF BF)", "\xed\xbf\xbf", false },
    { "above U+10FFFF (F4 90 80 80)", "\xf4\x90\x80\x80", false },
    { "lead byte F5", "\xf5\x80\x80\x80", false },
    { "byte FF", "\xff", false },
    { "e acute (C3 A9)", "\xc3\xa9", true },
    { "euro sign (E2 82 AC)", "\xe2\x82\xac", true },
    { "U+D7FF, below the surrogates (ED 9F BF)", "\xed\x9f\xbf", true },
    { "U+E000, above the surrogates (EE 80 80)", "\xee\x80\x80", true },
    { "U+1F600 (F0 9F 98 80)", "\xf0\x9f\x98\x80", true },
    { "U+10FFFF (F4 8F BF BF)", "\xf4\x8f\xbf\xbf", true },
};

class MalformedUtf8Test : public ProcessorFixture
{
protected:
    // The settings every case starts from, so that one case that wrongly loads does not
    // decide the next.
    void startAgain()
    {
        restore ("<TapeEcho preset=\"Before\"><PARAM id=\"feedback\" value=\"9\"/><PARAM id=\"echo\" value=\"3\"/></TapeEcho>");
        ASSERT_FLOAT_EQ (value ("feedback"), 9.0f);
    }

    // A state block around the text, framed as the host keeps it; the bytes go in as they are.
    static juce::MemoryBlock frame (const std::string& xml)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.size() + 1);
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    void restore (const std::string& xml)
    {
        const auto block = frame (xml);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::File writeFile (const std::string& text)
    {
        const auto file = temp.folder.getChildFile ("text.ovpreset");
        EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
        return file;
    }

    TemporaryFolder temp;
};

TEST_F (MalformedUtf8Test, StateBlocksWithMalformedTextChangeNothingAndWellFormedTextLoads)
{
    for (const auto& s : sequences)
    {
        SCOPED_TRACE (s.what);
        const std::string inValue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TapeEcho preset=\"Name " + s.bytes
                                    + " end\"><PARAM id=\"feedback\" value=\"2\"/></TapeEcho>";
        const std::string inElementName = "<TapeEcho preset=\"Plain\"><PARAM id=\"feedback\" value=\"2\"/><PAR" + s.bytes
                                          + "AM id=\"echo\" value=\"7\"/></TapeEcho>";

        startAgain();
        restore (inValue);
        if (s.wellFormed)
        {
            EXPECT_FLOAT_EQ (value ("feedback"), 2.0f);
            EXPECT_EQ (processor.getCurrentPresetName(), juce::String::fromUTF8 (("Name " + s.bytes + " end").c_str()))
                << "the text comes back byte for byte";
            continue;
        }
        EXPECT_FLOAT_EQ (value ("feedback"), 9.0f) << "in an attribute value";
        EXPECT_EQ (processor.getCurrentPresetName(), "Before");

        startAgain();
        restore (inElementName);
        EXPECT_FLOAT_EQ (value ("feedback"), 9.0f) << "in an element name";
        EXPECT_FLOAT_EQ (value ("echo"), 3.0f);
        EXPECT_EQ (processor.getCurrentPresetName(), "Before");
    }
}

TEST_F (MalformedUtf8Test, PresetFilesWithMalformedTextDoNotLoadAndWellFormedTextLoads)
{
    for (const auto& s : sequences)
    {
        SCOPED_TRACE (s.what);
        const std::string inValue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OrvelPreset product=\"TapeEcho\" version=\"1\" note=\""
                                    + s.bytes + "\"><param id=\"feedback\" value=\"2\"/></OrvelPreset>\r\n";
        const std::string inElementName = "<OrvelPreset product=\"TapeEcho\"><param id=\"feedback\" value=\"2\"/><pa" + s.bytes
                                          + "ram id=\"echo\" value=\"7\"/></OrvelPreset>";

        startAgain();
        EXPECT_EQ (processor.loadPresetFile (writeFile (inValue)), s.wellFormed) << "in an attribute value";
        EXPECT_FLOAT_EQ (value ("feedback"), s.wellFormed ? 2.0f : 9.0f);
        if (s.wellFormed)
            continue;

        startAgain();
        EXPECT_FALSE (processor.loadPresetFile (writeFile (inElementName))) << "in an element name";
        EXPECT_FLOAT_EQ (value ("feedback"), 9.0f);
    }
}
} // namespace

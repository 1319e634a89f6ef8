// Writes the fuzzers' seed corpora: the state block of every factory preset, saved once with
// slot A and once with slot B live, with the mix lock and editor widths varied, every
// factory preset saved as a preset file, and a few hostile documents of the kinds the readers
// must refuse or survive, framed both ways.
//
// usage: tavilon_fuzz_seeds STATE_FOLDER PRESET_FOLDER

#include "FactoryPresets.h"
#include "TapeEchoProcessor.h"

#include <cstdio>
#include <cctype>
#include <string>
#include <vector>

namespace
{
// Documents that once broke or could break an XML reader: deep nesting, entity expansion,
// broken UTF-8 at the very end, values that are not numbers, repeated and odd elements.
std::vector<std::string> hostileDocuments (const std::string& root, const std::string& param)
{
    std::string deep = "<" + root + " product=\"TapeEcho\">";
    for (int i = 0; i < 300; ++i)
        deep += "<a>";

    std::string lower = root;
    for (auto& c : lower)
        c = (char) std::tolower ((unsigned char) c);

    return {
        deep,
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]><" + root
            + " product=\"TapeEcho\" preset=\"&b;&b;&b;\"/>",
        "<" + root + " product=\"TapeEcho\" preset=\"\xe2\x82",
        "<" + root + " product=\"TapeEcho\"><" + param + " id=\"feedback\" value=\"nan\"/><" + param + " id=\"rate\" value=\"1e999\"/><"
            + param + " id=\"mix\" value=\"-inf\"/><" + param + " id=\"mode\" value=\"99\"/><" + param + " id=\"mode\" value=\"-4\"/><"
            + param + " id=\"bypass\" value=\"1\"/><ABOTHER slot=\"2\"><PARAM id=\"echo\" value=\"inf\"/></ABOTHER><ABOTHER slot=\"1\"/></"
            + root + ">",
        "<" + lower + " product=\"TapeEcho\" uiw=\"-2147483648\" mixlock=\"maybe\"><" + param + " id=\"\" value=\"\"/><" + param
            + "/>text<![CDATA[<" + param + " id=\"echo\" value=\"1\"/>]]>&#0;&#x110000;</" + lower + ">",
    };
}

// A state block as the host stores it: "VC2!", the text's length, the text and a zero.
juce::MemoryBlock frameState (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: tavilon_fuzz_seeds STATE_FOLDER PRESET_FOLDER\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File stateFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File presetFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    stateFolder.createDirectory();
    presetFolder.createDirectory();

    // Widths from the smallest the editor allows to odd and oversized ones.
    const int widths[] = { 600, 601, 1200, 1333, 2399, 2400, 4801 };

    for (size_t i = 0; i < factoryPresets.size(); ++i)
    {
        const auto number = juce::String ((int) i).paddedLeft ('0', 2);

        for (int slot : { 0, 1 })
        {
            TapeEchoProcessor processor;
            // The other slot holds the previous preset, so the two slots differ.
            processor.loadFactoryPreset ((int) ((i + factoryPresets.size() - 1) % factoryPresets.size()));
            processor.copyToOtherSlot();
            processor.loadFactoryPreset ((int) i);
            if (slot == 1)
                processor.selectSlot (1);
            processor.parameters.state.setProperty ("mixlock", (i + (size_t) slot) % 3 == 0, nullptr);
            processor.parameters.state.setProperty ("uiw", widths[(i * 2 + (size_t) slot) % std::size (widths)], nullptr);

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (! stateFolder.getChildFile (number + (slot == 0 ? "-slotA" : "-slotB") + ".state").replaceWithData (state.getData(), state.getSize()))
                return 1;
        }

        TapeEchoProcessor processor;
        processor.loadFactoryPreset ((int) i);
        if (! processor.savePresetFile (presetFolder.getChildFile (number + " " + factoryPresets[i].name + ".ovpreset")))
            return 1;
    }

    int n = 0;
    for (const auto& text : hostileDocuments ("TapeEcho", "PARAM"))
    {
        const auto block = frameState (text);
        if (! stateFolder.getChildFile ("hostile-" + juce::String (++n) + ".state").replaceWithData (block.getData(), block.getSize()))
            return 1;
    }
    n = 0;
    for (const auto& text : hostileDocuments ("OrvelPreset", "param"))
        if (! presetFolder.getChildFile ("hostile-" + juce::String (++n) + ".ovpreset").replaceWithData (text.data(), text.size()))
            return 1;

    return 0;
}

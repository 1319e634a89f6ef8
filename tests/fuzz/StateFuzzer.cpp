// Fuzz target: the state block a host hands to setStateInformation.
//
// Whatever the block holds, the processor must survive it with usable values, and the state
// it then saves must read back to itself: saving, restoring and saving again gives the same
// document, as a host that saves a reopened project expects. Parameter values may differ in
// their last float digits: JUCE's parameters hold a value in their own units and hand it out
// normalised, and a skewed range's mapping there and back is not exact in float.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>

namespace
{
juce::String documentText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Same elements, attributes and texts; "value" attributes equal to within a few float steps.
bool sameDocument (const juce::XmlElement& a, const juce::XmlElement& b)
{
    if (a.getTagName() != b.getTagName() || a.getNumAttributes() != b.getNumAttributes()
        || a.getNumChildElements() != b.getNumChildElements())
        return false;

    for (int i = 0; i < a.getNumAttributes(); ++i)
    {
        if (a.getAttributeName (i) != b.getAttributeName (i))
            return false;

        if (a.getAttributeName (i) == "value")
        {
            const double x = a.getAttributeValue (i).getDoubleValue(), y = b.getAttributeValue (i).getDoubleValue();
            if (std::abs (x - y) > 1e-6 * std::max (1.0, std::abs (x)))
                return false;
        }
        else if (a.getAttributeValue (i) != b.getAttributeValue (i))
        {
            return false;
        }
    }

    for (int i = 0; i < a.getNumChildElements(); ++i)
        if (! sameDocument (*a.getChildElement (i), *b.getChildElement (i)))
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = FuzzSupport::processor();
    processor.setStateInformation (data, (int) size);
    FuzzSupport::checkUsable (processor);

    const auto saved = FuzzSupport::savedState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto again = FuzzSupport::savedState (processor);

    const auto first = documentText (saved), second = documentText (again);
    const auto a = juce::parseXML (first), b = juce::parseXML (second);
    if (a == nullptr || b == nullptr || ! sameDocument (*a, *b))
    {
        // Show where the two documents part, to tell what failed to come back.
        int i = 0;
        while (i < first.length() && i < second.length() && first[i] == second[i])
            ++i;
        std::fprintf (stderr, "saved:    ...%s\nrestored: ...%s\n", first.substring (i - 60, i + 60).toRawUTF8(),
                      second.substring (i - 60, i + 60).toRawUTF8());
        FuzzSupport::fail ("a saved state does not restore to itself");
    }

    return 0;
}

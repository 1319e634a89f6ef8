#include "UntrustedXml.h"

#include <cstring>

bool UntrustedXml::isAcceptable (const juce::String& text)
{
    // JUCE keeps the bytes of UTF-8 text as they came, and its character iteration trusts
    // the length a lead byte announces: a broken sequence at the end would be read past the
    // terminating zero.
    const char* raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);
    if (numBytes > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (raw, (int) numBytes))
        return false;

    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return false;

    // Every element the parser opens starts at its own '<', so their count bounds the depth.
    int markup = 0;
    for (size_t i = 0; i < numBytes; ++i)
        if (raw[i] == '<' && ++markup > maxMarkup)
            return false;

    return true;
}

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const juce::String& text)
{
    if (! isAcceptable (text))
        return {};

    return juce::parseXML (text);
}

#include "UntrustedXml.h"

bool UntrustedXml::isAcceptable (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return false;

    // Every element the parser opens starts at its own '<', so their count bounds the depth.
    int markup = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '<' && ++markup > maxMarkup)
            return false;

    return true;
}

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const juce::String& text)
{
    if (! isAcceptable (text))
        return {};

    return juce::parseXML (text);
}

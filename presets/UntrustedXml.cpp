#include "UntrustedXml.h"

#include <cstring>

namespace
{
// Every '&' outside comments and CDATA sections starts a complete reference ("&amp;",
// "&#38;", "&#x26;"), as XML requires: after an unfinished one at the end of the text,
// JUCE's parser reads past the terminating zero.
bool referencesAreComplete (const char* raw)
{
    for (const char* p = raw; *p != 0; ++p)
    {
        const char* sectionEnd = nullptr;
        if (std::strncmp (p, "<!--", 4) == 0)
            sectionEnd = std::strstr (p + 4, "-->");
        else if (std::strncmp (p, "<![CDATA[", 9) == 0)
            sectionEnd = std::strstr (p + 9, "]]>");
        else if (*p != '&')
            continue;

        if (*p == '<')
        {
            if (sectionEnd == nullptr)
                return false;
            p = sectionEnd + 2;
            continue;
        }

        const char* name = p + 1 + (p[1] == '#' ? 1 : 0);
        const char* q = name;
        while (q - name < 32 && juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char) *q))
            ++q;
        if (q == name || *q != ';')
            return false;
        p = q;
    }
    return true;
}
} // namespace

bool UntrustedXml::isWellFormedUtf8 (const char* bytes, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = p + numBytes;

    while (p < end)
    {
        const unsigned lead = *p++;
        if (lead < 0x80)
            continue;

        // The lead byte gives the number of continuation bytes and the range the first of
        // them may take: that range rules out overlong forms (C0, C1, E0 80..9F, F0 80..8F),
        // UTF-16 surrogates (ED A0..BF) and code points above U+10FFFF (F4 90.., F5..FF).
        int numContinuations = 0;
        unsigned firstLow = 0x80, firstHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            numContinuations = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            numContinuations = 2;
            if (lead == 0xe0)
                firstLow = 0xa0;
            else if (lead == 0xed)
                firstHigh = 0x9f;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            numContinuations = 3;
            if (lead == 0xf0)
                firstLow = 0x90;
            else if (lead == 0xf4)
                firstHigh = 0x8f;
        }
        else
        {
            return false;
        }

        if (end - p < numContinuations || (unsigned) *p < firstLow || (unsigned) *p > firstHigh)
            return false;
        for (int i = 0; i < numContinuations; ++i, ++p)
            if ((*p & 0xc0) != 0x80)
                return false;
    }

    return true;
}

bool UntrustedXml::isAcceptable (const juce::String& text)
{
    // JUCE keeps the bytes of UTF-8 text as they came, and its character iteration trusts
    // the length a lead byte announces: a broken sequence at the end would be read past the
    // terminating zero. It also decodes overlong forms, so a name could be read as another
    // and not be written back as it came.
    const char* raw = text.toRawUTF8();
    const auto numBytes = std::strlen (raw);
    if (numBytes > (size_t) std::numeric_limits<int>::max() || ! isWellFormedUtf8 (raw, numBytes))
        return false;

    if (text.containsIgnoreCase ("<!DOCTYPE") || ! referencesAreComplete (raw))
        return false;

    // JUCE's parser loops for ever on a processing instruction followed by text inside an
    // element. The only one our documents hold is the XML declaration at the very start.
    for (const char* p = std::strstr (raw, "<?"); p != nullptr; p = std::strstr (p + 2, "<?"))
    {
        const char* before = raw;
        if (numBytes >= 3 && std::memcmp (raw, "\xef\xbb\xbf", 3) == 0)
            before += 3;
        while (before < p && juce::CharacterFunctions::isWhitespace (*before))
            ++before;
        if (before != p)
            return false;
    }

    // Every element the parser opens starts at its own '<', so their count bounds the depth.
    int markup = 0;
    for (size_t i = 0; i < numBytes; ++i)
        if (raw[i] == '<' && ++markup > maxMarkup)
            return false;

    return true;
}

namespace
{
// XML allows each attribute once per element; JUCE's parser keeps both copies, and then
// XmlElement reads the first while ValueTree::fromXml keeps the last.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        for (int j = i + 1; j < element.getNumAttributes(); ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

void boundExponents (juce::XmlElement& element)
{
    if (element.hasAttribute (UntrustedXml::numberAttribute))
    {
        const auto value = element.getStringAttribute (UntrustedXml::numberAttribute);
        if (auto bounded = UntrustedXml::withBoundedExponents (value); bounded != value)
            element.setAttribute (UntrustedXml::numberAttribute, bounded);
    }

    for (auto* child : element.getChildIterator())
        boundExponents (*child);
}
} // namespace

std::unique_ptr<juce::XmlElement> UntrustedXml::parse (const juce::String& text)
{
    if (! isAcceptable (text))
        return {};

    auto document = juce::parseXML (text);
    if (document != nullptr && hasRepeatedAttribute (*document))
        return {};

    if (document != nullptr)
        boundExponents (*document);
    return document;
}

juce::String UntrustedXml::withBoundedExponents (const juce::String& text)
{
    // The reader reads one number, at the start of the text: leading whitespace, a sign, digits
    // with at most one point among them, then the exponent. Text past that number, a name or
    // a path for instance, is never read as one and is left as it is.
    constexpr int maxDigits = 8;
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    bool digitsFound = false, pointFound = false;
    for (;; ++p)
    {
        if (p.isDigit())
            digitsFound = true;
        else if (*p == '.' && ! pointFound)
            pointFound = true;
        else
            break;
    }
    if (! digitsFound || (*p != 'e' && *p != 'E'))
        return text;

    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    const auto digits = p;
    int count = 0;
    for (; p.isDigit(); ++p)
        ++count;
    if (count <= maxDigits)
        return text;
    return juce::String (text.getCharPointer(), digits) + juce::String::repeatedString ("9", maxDigits) + juce::String (p);
}

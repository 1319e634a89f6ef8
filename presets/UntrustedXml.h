#pragma once

#include <JuceHeader.h>

// Parsing of XML that comes from outside (host project state, preset files).
//
// JUCE's parser recurses once per nesting level, and so do XmlElement's destructor and
// ValueTree::fromXml: a few thousand nested elements overflow a 1 MB thread stack. A
// document type declaration brings entity expansion (self-referencing entities, entities
// that expand to further elements, external files). Broken UTF-8 makes JUCE's character
// iteration read past the end of the text. A processing instruction followed by text inside
// an element sends the parser into an endless loop. None of these occur in the documents
// this plug-in writes, so such text is refused before it reaches the parser.
namespace UntrustedXml
{
// Most elements a document may hold, counted as '<' characters, which bounds its nesting.
// The documents this plug-in writes hold about 50.
constexpr int maxMarkup = 256;

// Whether the bytes are well-formed UTF-8: no overlong form, no lone or missing continuation
// byte, no UTF-16 surrogate, nothing above U+10FFFF. JUCE's own check lets overlong forms
// and surrogates through.
bool isWellFormedUtf8 (const char* bytes, size_t numBytes);

// Whether the text is well-formed UTF-8, declares no document type, holds no processing
// instruction but a leading XML declaration, and holds at most maxMarkup '<'.
bool isAcceptable (const juce::String& text);

// The attribute that the documents' readers take as a number (a parameter's value, in the
// host's state and in preset files alike).
inline constexpr const char* numberAttribute = "value";

// The parsed document, or null when the text is refused or does not parse, or when an
// element holds the same attribute twice (which XML does not allow). Every numberAttribute's
// exponent is bounded (withBoundedExponents), so that JUCE can read it; names, paths and
// other text are left as they are.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

// JUCE's reader of numbers (String::getDoubleValue, and through it getDoubleAttribute and
// var) adds up an exponent's digits in an int, which overflows past nine of them. An exponent
// of more than eight digits, leading zeros aside, puts a number out of a double's range
// whatever the digits before it (a document holds at most a million), so the text with each
// such exponent cut to 99999999 reads as the same number, with no overflow.
juce::String withBoundedExponents (const juce::String& text);
} // namespace UntrustedXml

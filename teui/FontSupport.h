#pragma once

#include <JuceHeader.h>

// Font construction that differs between JUCE 7 (Font constructors) and JUCE 8 (FontOptions),
// kept in one place.
namespace teui::fonts
{
// The embedded panel typeface, loaded once; null if it cannot be decoded.
juce::Typeface::Ptr panelTypeface();

// The few symbols the panel typeface lacks (the undo and redo arrows), embedded as well.
juce::Typeface::Ptr symbolsTypeface();

// font, or the symbols face at the same height when text needs a glyph the panel face lacks.
juce::Font fontForText (const juce::Font& font, const juce::String& text);

// A font of the given height and extra kerning factor; a null typeface means JUCE's default
// sans-serif, plain.
juce::Font makeFont (juce::Typeface::Ptr typeface, float height, float kerning);

// Width of a line of text in a font (Font::getStringWidthFloat is deprecated in JUCE 8).
float textWidth (const juce::Font& font, const juce::String& text);
} // namespace teui::fonts

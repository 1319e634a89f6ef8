/*
 * Loads two embedded typefaces on first use, builds fonts from them and measures text. A typeface
 * that fails to load stays null for the rest of the run, since the static is set once.
 */
#include "FontSupport.h"

#include "TavilonResources.h"

namespace teui::fonts
{
juce::Typeface::Ptr panelTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (TavilonResources::InterMedium_otf,
                                                 (size_t) TavilonResources::InterMedium_otfSize);
    return typeface;
}

juce::Typeface::Ptr symbolsTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (TavilonResources::TavilonSymbols_ttf,
                                                 (size_t) TavilonResources::TavilonSymbols_ttfSize);
    return typeface;
}

juce::Font fontForText (const juce::Font& font, const juce::String& text)
{
    // One arrow switches the whole string to the symbols face, including its other characters.
    const bool needsSymbols = text.containsChar ((juce::juce_wchar) 0x21b6) || text.containsChar ((juce::juce_wchar) 0x21b7);
    // Without the symbols face the caller's font is kept; makeFont would turn the null into the
    // default sans-serif.
    if (! needsSymbols || symbolsTypeface() == nullptr)
        return font;
    return makeFont (symbolsTypeface(), font.getHeight(), font.getExtraKerningFactor());
}

juce::Font makeFont (juce::Typeface::Ptr typeface, float height, float kerning)
{
#if JUCE_MAJOR_VERSION >= 8
    auto options = typeface != nullptr ? juce::FontOptions (typeface) : juce::FontOptions();
    return juce::Font (options.withHeight (height).withKerningFactor (kerning));
#else
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font (height, juce::Font::plain);
    // The constructor that takes a typeface has no height argument, so the height is set here.
    font.setHeight (height);
    font.setExtraKerningFactor (kerning);
    return font;
#endif
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // -1 means up to the last glyph, and true counts white space, so trailing spaces add to the
    // width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace teui::fonts

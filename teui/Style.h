#pragma once

#include <JuceHeader.h>

#include "ReferenceSize.h"

// The look shared by every widget of the panel: palette, fonts, shadowed text, colour and
// opacity rules, and the time format under the head buttons. Message thread only.
namespace teui
{
namespace colours
{
constexpr juce::uint32 accent = 0xffff7418;  // value arcs, orange pills
constexpr juce::uint32 clip = 0xffff4d4d;    // CLIP lamp, top meter segments
constexpr juce::uint32 steel = 0xff8d99a6;   // text of disabled pills
constexpr juce::uint32 title = 0xfff4f7fa;   // titles, value texts, white pills
constexpr juce::uint32 label = 0xffdfe6ee;   // knob and meter labels, captions
constexpr juce::uint32 white = 0xffffffff;   // highlights (always with reduced alpha)
constexpr juce::uint32 shadow = 0xff000000;  // shadows, wells, tracks
constexpr juce::uint32 amber = 0xffefc000;   // tick marks, fader bar
constexpr juce::uint32 led = 0xff5dff6e;     // lit lamp of head and reverb pills
constexpr juce::uint32 display = 0xffffd83a; // mode display, locked padlock
constexpr juce::uint32 panel = 0xff101114;   // ground of the editor
constexpr juce::uint32 power = 0xff3fd25a;   // POWER pill
} // namespace colours

// Font height for a text size: 0.82 of it, kept within 0.1 ... 10000.
float fontHeightFor (float size) noexcept;

// The panel's typeface (embedded, so every machine draws the same letters).
juce::Font panelFont (float size, float kerning = 0.0f);

// JUCE's default sans-serif, plain; only for the "on / bypass" caption.
juce::Font plainFont (float size);

// Text with a black shadow 1.2 x scale below it, in the font currently set on g.
void drawShadowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, juce::Colour colour, float scale);

// Delay time under a head button: "350 ms" below one second, "1.25 s" from there on.
juce::String formatDelayTime (double milliseconds);

// JUCE's brighter/darker rules, also for negative amounts (channels kept within 0 ... 255).
juce::Colour brighter (juce::Colour c, float amount);
juce::Colour darker (juce::Colour c, float amount);

// c with its alpha multiplied by f (rounded, at most 255).
juce::Colour withAlphaMultiplied (juce::Colour c, float f);

// c at the float alpha a: 0 at or below 0, 255 at or above 1, else round (a x 255).
juce::Colour atAlpha (juce::Colour c, float a);

// Opacity of a widget: 0.4 when disabled, else 0.45 when dimmed, else 1.
float alphaFactor (bool enabled, bool dimmed) noexcept;
float alphaFactor (const juce::Component& widget, bool dimmed);

// Physical pixels per logical pixel of the context g draws into.
float physicalPixelScale (juce::Graphics& g);
} // namespace teui

#pragma once

#include <JuceHeader.h>

#include "ContextClick.h"

namespace teui
{
// A cached, resampled picture with the key (size and display scale) it was made for.
struct CachedImage
{
    juce::Image image;
    float key = 0.0f;
};

// Rotary knob: caption, tick scale, value arc around a photographed (or drawn) cap, and the
// value text. Only the painting is its own; dragging, wheel and defaults are the slider's.
// The owner writes the public members and repaints. Message thread only.
class Knob : public juce::Slider
{
public:
    Knob();
    ~Knob() override;

    void paint (juce::Graphics& g) override;

    // A context click never turns the control (ContextClick).
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    ContextClick contextClick;

    juce::String label;
    juce::Colour tickColour { 0x00000000 };
    float scale = 1.0f;
    float arcOrigin = 0.0f;   // proportion of the travel where the value arc starts
    int stepCount = 0;        // discrete positions; chooses the number of ticks
    float gapAbove = 6.0f;    // between label and face (negative overlaps)
    float gapBelow = 6.0f;    // between face and value text
    float labelSize = 12.0f;
    float valueSize = 14.0f;
    float valueOffset = 0.0f; // extra downward shift of the value text
    bool dimmed = false;

    juce::Image capImage;     // pointer at 12 o'clock
    float capAngleOffset = 0.0f;
    float capDiameter = 1.0f;
    juce::Point<float> capCentre;
    juce::Image shadowImage;
    float shadowDiameter = 1.0f;
    juce::Point<float> shadowCentre;

    CachedImage drawnCapCache, capCache, shadowCache;

    // Geometry of the stack, in component coordinates.
    struct Geometry
    {
        juce::Rectangle<float> labelArea, valueArea;
        juce::Point<float> centre;
        float faceDiameter = 0, radius = 0, arcRadius = 0, arcThickness = 0, capRadius = 0;
    };
    Geometry getGeometry() const;

    // Tick marks drawn for a step count.
    static int tickCountFor (int steps) noexcept;

    // How many times a cache was rebuilt (for tests and diagnostics).
    int getCacheRebuildCount() const noexcept { return cacheRebuilds; }

private:
    void refreshCache (CachedImage& cache, const juce::Image& source, float k, float p);
    void paintCapImage (juce::Graphics& g, const Geometry& geo, float angle, float f, float p);
    void paintDrawnCap (juce::Graphics& g, const Geometry& geo, float angle, float f, float p);
    void renderDrawnCap (float capRadius, float m, float p);

    int cacheRebuilds = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace teui

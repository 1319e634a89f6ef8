// Cost of painting the widgets once their image caches are warm.

#include <JuceHeader.h>

#include "ArtworkGeometry.h"
#include "Knob.h"
#include "Meter.h"
#include "Pill.h"
#include "TavilonResources.h"

#include <benchmark/benchmark.h>

namespace
{
// A big knob as the editor shows it at 200 %, with the photographed cap.
struct KnobAtScale
{
    // Without the cap, both images stay unset and the rest of the setup is the same, so the two
    // variants differ only in how the cap and shadow are painted.
    explicit KnobAtScale (float s, bool withCap)
    {
        knob.setRange (0.0, 10.0);
        knob.label = "FEEDBACK";
        knob.scale = s;
        knob.tickColour = juce::Colour (0xffefc000);
        knob.gapAbove = -1.0f;
        knob.gapBelow = -7.0f;
        if (withCap)
        {
            knob.capImage = juce::ImageCache::getFromMemory (TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize);
            knob.capDiameter = artwork::capDiameter;
            knob.capCentre = { artwork::capCentreX, artwork::capCentreY };
            knob.shadowImage = juce::ImageCache::getFromMemory (TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize);
            knob.shadowDiameter = artwork::shadowDiameter;
            knob.shadowCentre = { artwork::shadowCentreX, artwork::shadowCentreY };
        }
        // The bounds follow the same factor as knob.scale: 132 pixels a side at 1, 264 at 2.
        // Change one without the other and the drawing no longer fits its component.
        const int side = juce::roundToInt (132.0f * s);
        knob.setBounds (0, 0, side, side);
    }

    teui::Knob knob;
};

void paintKnob (benchmark::State& state, float s, bool withCap)
{
    KnobAtScale k (s, withCap);
    juce::Image target (juce::Image::ARGB, k.knob.getWidth(), k.knob.getHeight(), true);
    {
        // The inner scope ends this graphics context before the timed loop opens its own on the
        // same image.
        juce::Graphics g (target);
        k.knob.paintEntireComponent (g, true); // warm the caches
    }
    double value = 0.0;
    for (auto _ : state)
    {
        // The value climbs by 0.37 so that successive paints show different positions. After 27
        // steps it is 9.99, the 28th asks for 10.36, past the end of the range, and the next pass
        // returns to 0.
        value = value >= 10.0 ? 0.0 : value + 0.37;
        k.knob.setValue (value, juce::dontSendNotification);
        juce::Graphics g (target);
        k.knob.paintEntireComponent (g, true);
    }
    // The count covers the knob's whole life, warming paint included. It should stay small; a
    // figure that grows with the iterations means the caches are not being reused.
    state.counters["cache_rebuilds"] = k.knob.getCacheRebuildCount();
}

void BM_KnobPaintScale2WarmCache (benchmark::State& state) { paintKnob (state, 2.0f, true); }
void BM_KnobPaintScale1WarmCache (benchmark::State& state) { paintKnob (state, 1.0f, true); }
void BM_KnobPaintScale2DrawnCap (benchmark::State& state) { paintKnob (state, 2.0f, false); }

void BM_KnobCacheRebuildScale2 (benchmark::State& state)
{
    KnobAtScale k (2.0f, true);
    juce::Image target (juce::Image::ARGB, k.knob.getWidth(), k.knob.getHeight(), true);
    for (auto _ : state)
    {
        // Emptying both caches inside the loop makes the paint below build them again on each
        // pass, so no warming paint is needed first.
        k.knob.capCache = {};
        k.knob.shadowCache = {};
        juce::Graphics g (target);
        k.knob.paintEntireComponent (g, true);
    }
}

void BM_MeterPaintScale2 (benchmark::State& state)
{
    teui::Meter meter;
    meter.label = "OUTPUT";
    meter.showClip = true;
    meter.scale = 2.0f;
    meter.setBounds (0, 0, 720, 43);
    juce::Image target (juce::Image::ARGB, 720, 43, true);
    float level = -48.0f;
    for (auto _ : state)
    {
        level = level >= 0.0f ? -48.0f : level + 1.3f;
        // The level runs from -48 up in steps of 1.3, and the last argument turns true above -2,
        // so only the paints at -1.2 and 0.1 in each cycle of 38 have it set.
        meter.setLevel (level, level + 3.0f, level > -2.0f);
        juce::Graphics g (target);
        meter.paintEntireComponent (g, true);
    }
}

void BM_PillPaintScale2 (benchmark::State& state)
{
    teui::Pill pill;
    pill.text = "HEAD 1";
    pill.subText = "334 ms";
    pill.hasLamp = true;
    pill.colour = juce::Colour (0xffff7418);
    pill.scale = 2.0f;
    pill.setToggleState (true, juce::dontSendNotification);
    pill.setBounds (0, 0, 348, 53);
    juce::Image target (juce::Image::ARGB, 348, 53, true);
    // Nothing about the pill changes between passes, so this is the cost of repainting one lit
    // state.
    for (auto _ : state)
    {
        juce::Graphics g (target);
        pill.paintEntireComponent (g, true);
    }
}
} // namespace

BENCHMARK (BM_KnobPaintScale2WarmCache)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobPaintScale1WarmCache)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobPaintScale2DrawnCap)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobCacheRebuildScale2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MeterPaintScale2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PillPaintScale2)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // Declared first so that JUCE is running before a benchmark creates a component or image, and
    // is shut down only after the last one has finished.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once

#include <JuceHeader.h>

namespace teui
{
// Level meter: label, 24 lamp segments with a peak-hold segment, and optionally a CLIP lamp.
// It only quantises and draws; MeterBallistics computes what it shows. Message thread only.
class Meter : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int segmentCount = 24;

    Meter();
    ~Meter() override;

    void paint (juce::Graphics& g) override;

    // Shows a level and a hold level (dB) and the CLIP lamp; repaints only when that changes.
    void setLevel (float levelDb, float holdDb, bool clip);

    // Segment lit by a level: -1 at or below minDb, else 0 ... 23.
    int segmentIndexFor (float levelDb) const noexcept;

    // Colour of segment i by the top level it stands for.
    juce::Colour segmentColour (int i) const noexcept;

    juce::String label;
    float scale = 1.0f;
    float minDb = -48.0f;
    float maxDb = 0.0f;
    bool showClip = false;
    float labelWidth = 64.0f;
    float clipWidth = 54.0f;
    float clipGap = 8.0f;
    int litSegment = -1;
    int holdSegment = -1;
    bool clipLit = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};

// Peak in dB as the meters read it: 20 log10 (peak) above 1e-6, else -120.
float peakToDb (float peak) noexcept;

// Time between two meter updates in seconds, limited to 0 ... 0.2 (0 on the first update).
struct MeterClock
{
    double lastTick = 0.0; // ms

    double tick (double nowMs) noexcept;
};

// Falling level and peak hold of one meter: falls at 30 dB/s, jumps up at once, holds a
// peak for one second.
struct MeterBallistics
{
    float level = -100.0f;
    float hold = -100.0f;
    double holdUntil = 0.0; // ms

    void update (float peakDb, double nowMs, double dtSeconds) noexcept;
};

// CLIP lamp: lit for 1.5 s after the clip count changes, restarted by each new change.
struct ClipHold
{
    int lastClipCount = 0;
    double clipUntil = 0.0; // ms

    void update (int clipCount, double nowMs) noexcept;
    bool isLit (double nowMs) const noexcept { return nowMs < clipUntil; }
};
} // namespace teui

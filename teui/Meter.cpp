/*
 * Turns signal peaks into a lamp-segment display. peakToDb converts a peak to dB, the small clock,
 * ballistics and clip structs keep the timing between updates, and the component takes the
 * resulting level, hold and clip state through setLevel. It stores segment indices rather than dB,
 * and paint reads only those and the layout members. All times passed as nowMs must come from the
 * same millisecond clock.
 */
#include "Meter.h"

#include "Style.h"

#include <cmath>

namespace teui
{
Meter::Meter() = default;
Meter::~Meter() = default;

int Meter::segmentIndexFor (float levelDb) const noexcept
{
    if (! (levelDb > minDb)) // also NaN
        return -1;
    const float span = maxDb - minDb;
    if (! (span > 0.0f))
        return segmentCount - 1;
    // With the default -48 to 0 dB range a segment spans 2 dB: -10 dB gives 38 / 48 * 24 = 19, and
    // 0 dB gives 24, limited to 23. Limiting happens in double, before the cast, so a huge or
    // infinite level cannot overflow the int.
    const double position = std::floor ((double) (levelDb - minDb) / (double) span * segmentCount);
    return (int) juce::jlimit (0.0, (double) (segmentCount - 1), position);
}

juce::Colour Meter::segmentColour (int i) const noexcept
{
    // Over the default range segments 0 to 18 are green, 19 to 21 (tops -8 to -4 dB) yellow and 22
    // to 23 the clip colour.
    const float top = minDb + (float) (i + 1) * (maxDb - minDb) / (float) segmentCount;
    if (top > maxDb - 3.0f)
        return juce::Colour (colours::clip);
    if (top > maxDb - 9.0f)
        return juce::Colour (0xffe8d23a);
    return juce::Colour (0xff5ad65a);
}

void Meter::setLevel (float levelDb, float holdDb, bool clip)
{
    const int lit = segmentIndexFor (levelDb), held = segmentIndexFor (holdDb);
    // Level changes within one segment stop here, which saves a repaint on most small movements.
    if (lit == litSegment && held == holdSegment && clip == clipLit)
        return;
    litSegment = lit;
    holdSegment = held;
    clipLit = clip;
    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), s = scale;
    const juce::Colour black (colours::shadow);

    g.setFont (panelFont (12.0f * s, 0.08f));
    const float labelW = juce::jmin (s * labelWidth, W);
    drawShadowText (g, label, { 0.0f, 0.0f, labelW, H }, juce::Justification::centredLeft, juce::Colour (colours::label), s);
    const float x0 = labelW, rest = W - labelW;

    // The clip width is reserved even when showClip is false, so the bar has the same length
    // either way. At scale 1 and 300 px wide: 64 label, 182 bar, 54 clip.
    const float cw = juce::jmin (s * clipWidth, rest);
    const float barW = rest - cw;

    if (showClip)
    {
        const float gap = juce::jmin (s * clipGap, cw);
        const float cx0 = x0 + barW + gap;
        float room = cw - gap;
        const float lz = juce::jmin (16.0f * s, room);
        room -= lz;
        const juce::Rectangle<float> lamp (cx0 + (lz - 10.0f * s) * 0.5f, (H - 10.0f * s) * 0.5f, 10.0f * s, 10.0f * s);
        if (clipLit)
        {
            g.setColour (juce::Colour (colours::clip).withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (lamp.expanded (3.0f * s));
        }
        g.setColour (clipLit ? juce::Colour (colours::clip) : juce::Colour (0xff3a1416));
        g.fillEllipse (lamp);
        g.setColour (black.withAlpha ((juce::uint8) 0x99));
        g.drawEllipse (lamp, s);

        const float tg = juce::jmin (6.0f * s, room);
        g.setFont (panelFont (11.5f * s, 0.06f));
        drawShadowText (g, "CLIP", { cx0 + lz + tg, 0.0f, room - tg, H }, juce::Justification::centredLeft,
                        clipLit ? juce::Colour (colours::clip) : juce::Colour (colours::label).withAlpha ((juce::uint8) 0xb2), s);
    }

    const float gp = 2.0f * s;
    // 23 is the number of gaps, segmentCount - 1, and must change with it. A 182 px bar gives (182
    // - 46) / 24 = 5.67 px per segment.
    const float segW = (barW - 23.0f * gp) / (float) segmentCount;
    const float segH = 14.0f * s;
    const float y0 = H * 0.5f - segH * 0.5f;

    g.setColour (black.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (x0 - gp, y0 - gp, barW + 4.0f * s, segH + 4.0f * s, 2.5f * s);

    if (segW <= 0.0f)
        return;
    for (int i = 0; i < segmentCount; ++i)
    {
        auto colour = segmentColour (i);
        // A hold index of -1 matches no segment, so no separate test for an absent hold is needed.
        if (i > litSegment && i != holdSegment)
            colour = colour.withAlpha ((juce::uint8) 0x29);
        g.setColour (colour);
        g.fillRoundedRectangle (x0 + (float) i * (segW + gp), y0, segW, segH, 1.2f * s);
    }
}

float peakToDb (float peak) noexcept
{
    // Zero, negative and NaN peaks fail the comparison, so log10 never sees them.
    return peak > 1.0e-6f ? 20.0f * std::log10 (peak) : -120.0f;
}

double MeterClock::tick (double nowMs) noexcept
{
    // A lastTick of 0 marks the first update. A clock that steps back gives 0, and a 5 s pause
    // counts as 0.2 s, so the level falls at most 6 dB in one update.
    const double dt = lastTick == 0.0 ? 0.0 : juce::jlimit (0.0, 0.2, (nowMs - lastTick) / 1000.0);
    lastTick = nowMs;
    return dt;
}

void MeterBallistics::update (float peakDb, double nowMs, double dtSeconds) noexcept
{
    level = juce::jmax (level - 30.0f * (float) dtSeconds, peakDb);
    // An equal peak restarts the second. On expiry the hold drops straight to the current peak,
    // not to the falling level.
    if (peakDb >= hold || nowMs > holdUntil)
    {
        hold = peakDb;
        holdUntil = nowMs + 1000.0;
    }
}

void ClipHold::update (int clipCount, double nowMs) noexcept
{
    // Any difference counts, so a counter that goes down also restarts the time.
    if (clipCount != lastClipCount)
    {
        lastClipCount = clipCount;
        clipUntil = nowMs + 1500.0;
    }
}
} // namespace teui

#include "Meter.h"
#include "Style.h"

#include <gtest/gtest.h>

TEST (Meter, SegmentIndices)
{
    teui::Meter meter;
    const struct { float db; int segment; } cases[] = {
        { -120.0f, -1 }, { -48.0f, -1 }, { -47.9f, 0 }, { -46.0f, 1 }, { -1.0f, 23 }, { 0.0f, 23 }, { 6.0f, 23 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (meter.segmentIndexFor (c.db), c.segment) << c.db;
    EXPECT_EQ (meter.segmentIndexFor (std::numeric_limits<float>::quiet_NaN()), -1);
}

TEST (Meter, SegmentColours)
{
    teui::Meter meter;
    int green = 0, yellow = 0, red = 0;
    for (int i = 0; i < teui::Meter::segmentCount; ++i)
    {
        const auto c = meter.segmentColour (i).getARGB();
        green += c == 0xff5ad65a;
        yellow += c == 0xffe8d23a;
        red += c == teui::colours::clip;
    }
    EXPECT_EQ (green, 19);
    EXPECT_EQ (yellow, 3);
    EXPECT_EQ (red, 2);
    EXPECT_EQ (meter.segmentColour (18).getARGB(), 0xff5ad65au); // top level -10 dB
    EXPECT_EQ (meter.segmentColour (19).getARGB(), 0xffe8d23au); // -8 dB
    EXPECT_EQ (meter.segmentColour (22).getARGB(), teui::colours::clip); // -2 dB
}

TEST (Meter, SetLevelStoresSegmentsAndClip)
{
    teui::Meter meter;
    meter.setLevel (-20.0f, -5.0f, true);
    EXPECT_EQ (meter.litSegment, 14);
    EXPECT_EQ (meter.holdSegment, 21);
    EXPECT_TRUE (meter.clipLit);
}

TEST (MeterBallistics, FallsJumpsAndHolds)
{
    teui::MeterBallistics m;
    double now = 10000.0;
    m.update (-6.0f, now, 0.0);
    EXPECT_FLOAT_EQ (m.level, -6.0f);
    EXPECT_FLOAT_EQ (m.hold, -6.0f);

    // Silence: falls at 30 dB/s, the hold stays for one second.
    const struct { double dt; float level; float hold; } steps[] = {
        { 0.1, -9.0f, -6.0f }, { 0.2, -15.0f, -6.0f }, { 0.5, -30.0f, -6.0f }, { 0.15, -34.5f, -6.0f },
        { 0.1, -37.5f, -120.0f }, // past one second the hold follows the current value
    };
    for (const auto& s : steps)
    {
        now += s.dt * 1000.0;
        m.update (-120.0f, now, s.dt);
        EXPECT_NEAR (m.level, s.level, 1e-3) << now;
        EXPECT_FLOAT_EQ (m.hold, s.hold) << now;
    }

    // A louder peak lifts the level at once and restarts the hold.
    now += 33.0;
    m.update (-3.0f, now, 0.033);
    EXPECT_FLOAT_EQ (m.level, -3.0f);
    EXPECT_FLOAT_EQ (m.hold, -3.0f);
    EXPECT_DOUBLE_EQ (m.holdUntil, now + 1000.0);
}

TEST (MeterBallistics, ClockLimitsStalls)
{
    teui::MeterClock clock;
    EXPECT_EQ (clock.tick (5000.0), 0.0); // first tick
    EXPECT_NEAR (clock.tick (5033.0), 0.033, 1e-12);
    EXPECT_EQ (clock.tick (6000.0), 0.2); // a stall of almost a second counts as 0.2 s
    EXPECT_EQ (clock.tick (5990.0), 0.0); // a clock that steps back gives no time

    teui::MeterBallistics m;
    m.update (0.0f, 1.0, 0.0);
    m.update (-120.0f, 1000.0, clock.tick (7000.0));
    EXPECT_FLOAT_EQ (m.level, -6.0f); // at most 6 dB in one tick
}

TEST (MeterBallistics, PeakConversion)
{
    EXPECT_FLOAT_EQ (teui::peakToDb (1.0f), 0.0f);
    EXPECT_NEAR (teui::peakToDb (0.5f), -6.0206f, 1e-4);
    EXPECT_FLOAT_EQ (teui::peakToDb (1.0e-6f), -120.0f);
    EXPECT_FLOAT_EQ (teui::peakToDb (0.0f), -120.0f);
}

TEST (MeterBallistics, ClipLampLastsAndRestarts)
{
    teui::ClipHold clip;
    clip.update (0, 1000.0);
    EXPECT_FALSE (clip.isLit (1000.0));
    clip.update (1, 1000.0);
    EXPECT_TRUE (clip.isLit (2499.0));
    EXPECT_FALSE (clip.isLit (2500.0));
    clip.update (1, 2000.0); // same count: no restart
    EXPECT_FALSE (clip.isLit (2600.0));
    clip.update (2, 2000.0); // a new clip restarts the 1.5 s
    EXPECT_TRUE (clip.isLit (3499.0));
    EXPECT_FALSE (clip.isLit (3500.0));
}

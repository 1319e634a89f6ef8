#pragma once

// Geometry of the panel: where every control sits, in the editor's reference space of
// 1200 x 400 logical pixels. The panel artwork is a 2000 x 667 picture (the panel grid);
// a grid point (X, Y) lies at (0.6 X, 400/667 Y) in reference space.
//
// This header is the one table of the panel's geometry. The editor places its children
// from it, and the artwork program (tools/artwork) draws the panel's slots and section
// plates from it, so panel and controls cannot drift apart. Plain C++: no JUCE.

#include "../teui/ReferenceSize.h"

#include <cstddef>

namespace panel
{
using teui::referenceHeight;
using teui::referenceWidth;
constexpr int gridWidth = 2000;
constexpr int gridHeight = 667;
constexpr float gridToReferenceX = referenceWidth / (float) gridWidth;   // 0.6
constexpr float gridToReferenceY = referenceHeight / (float) gridHeight; // 400 / 667

struct Rect
{
    float x, y, w, h;

    constexpr float right() const { return x + w; }
    constexpr float bottom() const { return y + h; }
    constexpr float centreX() const { return x + w * 0.5f; }
    constexpr float centreY() const { return y + h * 0.5f; }
};

// A rectangle given in panel-grid pixels, converted to reference pixels.
constexpr Rect fromGrid (float x0, float y0, float x1, float y1)
{
    return { x0 * gridToReferenceX, y0 * gridToReferenceY, (x1 - x0) * gridToReferenceX,
             (y1 - y0) * gridToReferenceY };
}

// The editor's children that the layout places, in the editor's declaration order.
enum class Control
{
    rateNote, feedback, echo, reverb,
    bass, treble, wow, lowCut, highCut,
    input, output, mix, duck, release,
    echoPan, reverbPan,
    head1, head2, head3, reverbOn,
    sync, moveSplice,
    newTape, wornTape, oldTape,
    echoIn, wetOnly,
    power,
    slotA, slotB, copy, undo, redo, windowSize,
    mixLock,
    inputMeter, outputMeter,
    presetBox,
    count
};

constexpr std::size_t controlCount = (std::size_t) Control::count;

// Which row or section a control belongs to; the artwork draws one recess per button row
// and one brushed plate per knob section.
enum class Group
{
    topRow,     // preset box, window size, compare slots, undo and redo
    headRow,    // head, reverb, sync and splice pills
    tapeRow,    // tapes, echo in, wet only and the mode display
    echoSection,
    toneSection,
    bottomStrip // meters, small knobs, padlock, power
};

struct Placement
{
    Control control;
    const char* name; // for the artwork program and test messages
    Group group;
    Rect bounds;      // reference pixels
};

// Reference coordinates of every control (x, y, width, height).
constexpr Placement placements[] = {
    { Control::rateNote,    "rate",        Group::echoSection, { 67.2f, 134.0f, 132.0f, 132.0f } },
    { Control::feedback,    "feedback",    Group::echoSection, { 250.2f, 134.0f, 132.0f, 132.0f } },
    { Control::echo,        "echo",        Group::echoSection, { 431.4f, 134.0f, 132.0f, 132.0f } },
    { Control::reverb,      "reverb",      Group::echoSection, { 602.4f, 134.0f, 132.0f, 132.0f } },
    { Control::bass,        "bass",        Group::toneSection, { 781.0f, 141.0f, 112.0f, 106.0f } },
    { Control::treble,      "treble",      Group::toneSection, { 911.2f, 141.0f, 112.0f, 106.0f } },
    { Control::wow,         "wow",         Group::toneSection, { 1045.0f, 141.0f, 112.0f, 106.0f } },
    { Control::lowCut,      "lowcut",      Group::toneSection, { 841.6f, 228.0f, 112.0f, 87.0f } },
    { Control::highCut,     "highcut",     Group::toneSection, { 982.0f, 228.0f, 112.0f, 87.0f } },
    { Control::input,       "input",       Group::bottomStrip, { 469.8f, 315.0f, 90.0f, 78.0f } },
    { Control::output,      "output",      Group::bottomStrip, { 592.2f, 315.0f, 90.0f, 78.0f } },
    { Control::mix,         "mix",         Group::bottomStrip, { 711.0f, 315.0f, 90.0f, 78.0f } },
    { Control::duck,        "duck",        Group::bottomStrip, { 835.8f, 315.0f, 90.0f, 78.0f } },
    { Control::release,     "release",     Group::bottomStrip, { 951.0f, 315.0f, 90.0f, 78.0f } },
    { Control::echoPan,     "echopan",     Group::echoSection, { 420.0f, 282.0f, 120.0f, 28.0f } },
    { Control::reverbPan,   "revpan",      Group::echoSection, { 607.2f, 282.0f, 120.0f, 28.0f } },
    { Control::head1,       "head1",       Group::headRow,     { 52.2f, 49.1754f, 174.0f, 26.3868f } },
    { Control::head2,       "head2",       Group::headRow,     { 247.2f, 49.1754f, 144.6f, 26.3868f } },
    { Control::head3,       "head3",       Group::headRow,     { 414.0f, 49.1754f, 174.0f, 26.3868f } },
    { Control::reverbOn,    "reverbon",    Group::headRow,     { 612.0f, 49.1754f, 175.8f, 26.3868f } },
    { Control::sync,        "sync",        Group::headRow,     { 811.8f, 49.1754f, 175.2f, 26.3868f } },
    { Control::moveSplice,  "splice",      Group::headRow,     { 1008.6f, 49.1754f, 150.6f, 26.3868f } },
    { Control::newTape,     "newtape",     Group::tapeRow,     { 52.2f, 85.7571f, 139.2f, 26.3868f } },
    { Control::wornTape,    "worntape",    Group::tapeRow,     { 211.8f, 85.7571f, 130.2f, 26.3868f } },
    { Control::oldTape,     "oldtape",     Group::tapeRow,     { 364.2f, 85.7571f, 129.0f, 26.3868f } },
    { Control::echoIn,      "echoin",      Group::tapeRow,     { 515.4f, 85.7571f, 142.2f, 26.3868f } },
    { Control::wetOnly,     "wetonly",     Group::tapeRow,     { 679.2f, 85.7571f, 130.8f, 26.3868f } },
    { Control::power,       "power",       Group::bottomStrip, { 1096.8f, 328.6357f, 58.8f, 29.3853f } },
    { Control::slotA,       "slota",       Group::topRow,      { 918.6f, 11.3943f, 42.0f, 27.5862f } },
    { Control::slotB,       "slotb",       Group::topRow,      { 978.0f, 11.3943f, 43.8f, 27.5862f } },
    { Control::copy,        "copy",        Group::topRow,      { 1047.6f, 11.3943f, 46.8f, 27.5862f } },
    { Control::undo,        "undo",        Group::topRow,      { 1112.4f, 11.3943f, 22.8f, 27.5862f } },
    { Control::redo,        "redo",        Group::topRow,      { 1135.8f, 11.3943f, 22.8f, 27.5862f } },
    { Control::windowSize,  "windowsize",  Group::topRow,      { 840.0f, 11.3943f, 61.8f, 27.5862f } },
    { Control::mixLock,     "mixlock",     Group::bottomStrip, { 795.8f, 320.4333f, 26.0f, 26.0f } },
    { Control::inputMeter,  "inputmeter",  Group::bottomStrip, { 51.6f, 325.0375f, 354.0f, 20.9895f } },
    { Control::outputMeter, "outputmeter", Group::bottomStrip, { 51.6f, 356.2219f, 360.0f, 21.5892f } },
    { Control::presetBox,   "presetbox",   Group::topRow,      { 379.2f, 9.5952f, 441.6f, 31.1844f } },
};

static_assert (sizeof (placements) / sizeof (placements[0]) == controlCount,
               "every control needs exactly one placement");

constexpr bool placementsInDeclarationOrder()
{
    for (std::size_t i = 0; i < controlCount; ++i)
        if ((std::size_t) placements[i].control != i)
            return false;
    return true;
}

static_assert (placementsInDeclarationOrder(), "placements must follow the order of Control");

constexpr const Placement& placementOf (Control c)
{
    return placements[(std::size_t) c];
}

// The mode display, painted by the editor in the tape row (grid (1402, 143), 529 x 44).
constexpr Rect modeDisplay { 841.2f, 85.7571f, 317.4f, 26.3868f };

// Painted artwork on the panel.
constexpr float nameLogoCentreX = 171.6f;  // product-name lettering, top left
constexpr float nameLogoTop = 12.5937f;
constexpr float nameLogoHeight = 26.3868f;
constexpr float makerLogoLeft = 66.0f;     // maker logo, bottom left of the echo section
constexpr float makerLogoCentreY = 286.057f;
constexpr float makerLogoWidth = 103.2f;

// Section titles, panel-grid rectangles converted to reference pixels.
constexpr Rect echoTitle = fromGrid (94.0f, 206.0f, 246.0f, 234.0f);
constexpr Rect toneTitle = fromGrid (1312.0f, 206.0f, 1470.0f, 234.0f);

// Captions painted beside the pan faders (centre x of each fader) and under the power pill.
constexpr float echoPanCentreX = 480.0f;
constexpr float reverbPanCentreX = 667.2f;
constexpr Rect powerCaption { 1086.0f, 363.4183f, 80.4f, 26.3868f };
} // namespace panel

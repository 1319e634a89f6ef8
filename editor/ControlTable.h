#pragma once

// What every control of the panel is: its caption, the name a screen reader gives, its
// tooltip, the parameter it drives and the settings of its widget, one row per control in
// the editor's declaration order (which is also the order of panel::placements, where the
// geometry lives). The editor builds, attaches and adds its children by walking this table.

#include "PanelLayout.h"
#include "Style.h"

namespace controls
{
// How a control follows its parameter.
enum class Attachment
{
    none,   // the editor sets or reads the parameter itself (or it has none)
    slider, // juce::SliderParameterAttachment
    button  // juce::ButtonParameterAttachment
};

struct KnobStyle
{
    float gapAbove, gapBelow, labelSize, valueSize, valueOffset, arcOrigin;
};

struct PillStyle
{
    juce::uint32 colour;
    float textSize;
    bool hasLamp = false;
    bool toggleable = false;       // shows a state the timer sets
    bool clickingToggles = false;  // toggles itself on a click (and is then toggleable)
    bool momentary = false;        // a push button, never drawn lit
};

struct MeterStyle
{
    float minDb;
    bool showClip;
    float labelWidth, clipWidth, clipGap;
};

// The widget settings of a row: at most one of the three.
struct Style
{
    constexpr Style() = default;
    constexpr Style (const KnobStyle& k) : knob (&k) {}
    constexpr Style (const PillStyle& p) : pill (&p) {}
    constexpr Style (const MeterStyle& m) : meter (&m) {}

    const KnobStyle* knob = nullptr;
    const PillStyle* pill = nullptr;
    const MeterStyle* meter = nullptr;
};

// The knob sections: the big echo knobs, the tone row, its lower pair of cuts and the small
// knobs of the bottom strip. arcOrigin 0.5: the arc grows from the top; 1: from the right end.
constexpr KnobStyle bigKnob { -1.0f, -7.0f, 12.0f, 14.0f, 0.0f, 0.0f };
constexpr KnobStyle toneKnob { -3.0f, -6.0f, 11.0f, 14.0f, 0.0f, 0.5f };
constexpr KnobStyle lowCutKnob { -4.0f, -11.0f, 11.0f, 11.0f, 0.5f, 0.0f };
constexpr KnobStyle highCutKnob { -4.0f, -11.0f, 11.0f, 11.0f, 0.5f, 1.0f };
constexpr KnobStyle smallCentredKnob { -5.0f, -12.0f, 10.5f, 11.0f, 3.0f, 0.5f };
constexpr KnobStyle smallKnob { -5.0f, -12.0f, 10.5f, 11.0f, 3.0f, 0.0f };

constexpr PillStyle lampPill { teui::colours::accent, 12.0f, true, true };
constexpr PillStyle switchPill { teui::colours::accent, 12.5f, false, false, true };
constexpr PillStyle tapePill { teui::colours::accent, 12.5f, false, true };
constexpr PillStyle splicePill { teui::colours::title, 12.5f, false, false, false, true };
constexpr PillStyle powerPill { teui::colours::power, 13.0f, false, true };
constexpr PillStyle slotPill { teui::colours::accent, 11.5f, false, true };
constexpr PillStyle copyPill { teui::colours::title, 11.5f, false, false, false, true };
constexpr PillStyle historyPill { teui::colours::title, 20.0f, false, false, false, true };
constexpr PillStyle windowSizePill { teui::colours::title, 11.0f, false, false, false, true };

constexpr MeterStyle inputMeter { -48.0f, false, 74.0f, 69.0f, 18.4f };
constexpr MeterStyle outputMeter { -48.0f, true, 74.0f, 75.0f, 18.4f };

struct Row
{
    panel::Control control;
    const char* caption;     // knob or meter label, pill text (UTF-8); nullptr: none
    const char* title;       // the name a screen reader gives
    const char* tooltip;
    const char* parameterId; // the parameter the host's context menu is for; nullptr: none
    Attachment attachment;
    Style style;
};

using C = panel::Control;
using A = Attachment;

// The rate/note knob is attached by the editor's timer, to "rate" or "note" by SYNC; the head,
// reverb, splice, tape and power buttons set their parameters through the editor's click rules.
constexpr Row rows[] = {
    { C::rateNote, "RATE", "RATE", "Rate: the tape speed, so the time of every head (each head button shows its time). With SYNC: NOTE, the note values of heads 1 / 2 / 3.", "rate", A::none, bigKnob },
    { C::feedback, "FEEDBACK", "FEEDBACK", "Feedback: how much of the echo goes back onto the tape. High settings run away into oscillation, as on the machine.", "feedback", A::slider, bigKnob },
    { C::echo, "ECHO", "ECHO", "Echo level.", "echo", A::slider, bigKnob },
    { C::reverb, "REVERB", "REVERB", "Reverb level (in the modes with the reverb).", "reverb", A::slider, bigKnob },
    { C::bass, "BASS", "BASS", "Bass of the echo (the machine's tone control; middle = flat).", "bass", A::slider, toneKnob },
    { C::treble, "TREBLE", "TREBLE", "Treble of the echo (the machine's tone control; middle = flat).", "treble", A::slider, toneKnob },
    { C::wow, "WOW / FLUTTER", "WOW / FLUTTER", "Wow and flutter of the tape: 0 = steady, 100 % = as the machine, 200 % = a worn transport.", "wowdepth", A::slider, toneKnob },
    { C::lowCut, "LOW CUT", "LOW CUT", "Low cut inside the loop: every repeat gets thinner than the one before (Off at the left).", "lowcut", A::slider, lowCutKnob },
    { C::highCut, "HIGH CUT", "HIGH CUT", "High cut inside the loop: every repeat gets darker than the one before (Off at the right).", "highcut", A::slider, highCutKnob },
    { C::input, "INPUT", "INPUT", "Input level into the machine: higher drives the tape harder.", "input", A::slider, smallCentredKnob },
    { C::output, "OUTPUT", "OUTPUT", "Output level.", "output", A::slider, smallCentredKnob },
    { C::mix, "MIX", "MIX", "Mix: 50 % = the dry signal and the echo both full (as the machine), 100 % = the echo only, 0 = dry only.", "mix", A::slider, smallCentredKnob },
    { C::duck, "DUCK", "DUCK", "Duck: the echo dips while you play and comes back in the gaps (0 = off).", "duck", A::slider, smallKnob },
    { C::release, "RELEASE", "RELEASE", "Duck release: how fast the echo comes back after ducking.", "duckrel", A::slider, smallKnob },
    { C::echoPan, nullptr, "ECHO PAN", "Echo pan: where the echo sits, left to right (middle = as the machine).", "echopan", A::slider, {} },
    { C::reverbPan, nullptr, "REVERB PAN", "Reverb pan: where the reverb sits, left to right (middle = as the machine).", "revpan", A::slider, {} },
    { C::head1, "HEAD 1", "HEAD 1", "Head 1, the shortest echo. Lit = it plays in this mode; the time under it is its delay now. A click adds or drops it (only as the machine's modes allow).", "mode", A::none, lampPill },
    { C::head2, "HEAD 2", "HEAD 2", "Head 2, the middle echo. Lit = it plays in this mode; the time under it is its delay now. A click adds or drops it (only as the machine's modes allow).", "mode", A::none, lampPill },
    { C::head3, "HEAD 3", "HEAD 3", "Head 3, the longest echo. Lit = it plays in this mode; the time under it is its delay now. A click adds or drops it (only as the machine's modes allow).", "mode", A::none, lampPill },
    { C::reverbOn, "REVERB", "REVERB", "Reverb (the spring). Lit = it plays in this mode. A click adds or drops it (only as the machine's modes allow).", "mode", A::none, lampPill },
    { C::sync, "SYNC", "SYNC", "Sync: the heads in time with the song (RATE becomes NOTE: the note values of heads 1 / 2 / 3, in quarter notes).", "sync", A::button, switchPill },
    { C::moveSplice, "MOVE SPLICE", "MOVE SPLICE", "Move splice: puts the tape's splice just before the heads (the loop's join passes at another moment).", "splice", A::none, splicePill },
    { C::newTape, "NEW TAPE", "NEW TAPE", "Tape: new.", "age", A::none, tapePill },
    { C::wornTape, "WORN TAPE", "WORN TAPE", "Tape: worn (the default).", "age", A::none, tapePill },
    { C::oldTape, "OLD TAPE", "OLD TAPE", "Tape: old.", "age", A::none, tapePill },
    { C::echoIn, "ECHO IN", "ECHO IN", "Echo in: off = nothing new goes onto the tape; the repeats already on it play on.", "echoin", A::button, switchPill },
    { C::wetOnly, "WET ONLY", "WET ONLY", "Wet only: the echo and the reverb alone, for a send / aux.", "wetonly", A::button, switchPill },
    { C::power, "POWER", "POWER", "Power: off = the input passes untouched.", "bypass", A::none, powerPill },
    { C::slotA, "A", "Settings A", "Settings A", nullptr, A::none, slotPill },
    { C::slotB, "B", "Settings B", "Settings B", nullptr, A::none, slotPill },
    { C::copy, "COPY", "COPY", "Copy these settings into the other slot (A to B or B to A).", nullptr, A::none, copyPill },
    { C::undo, "\xe2\x86\xb6", "Undo", "Undo the last change", nullptr, A::none, historyPill },
    { C::redo, "\xe2\x86\xb7", "Redo", "Redo", nullptr, A::none, historyPill },
    { C::windowSize, "100 %", "Window size", "Window size", nullptr, A::none, windowSizePill },
    { C::mixLock, nullptr, "MIX LOCK", "MIX LOCK: presets keep this mix", nullptr, A::none, {} },
    { C::inputMeter, "INPUT", "INPUT", "Input level (0 dB = full scale).", nullptr, A::none, inputMeter },
    { C::outputMeter, "OUTPUT", "OUTPUT", "Output level (0 dB = full scale; CLIP lights when the output goes over it).", nullptr, A::none, outputMeter },
    { C::presetBox, nullptr, "Presets", "Presets: click for the list, arrows step through them", nullptr, A::none, {} },
};

static_assert (sizeof (rows) / sizeof (rows[0]) == panel::controlCount, "one row per placed control");

constexpr bool rowsInDeclarationOrder()
{
    for (std::size_t i = 0; i < panel::controlCount; ++i)
        if ((std::size_t) rows[i].control != i)
            return false;
    return true;
}

static_assert (rowsInDeclarationOrder(), "rows follow the order of panel::Control");
} // namespace controls

// Draws every widget of the panel in every state onto one PNG per scale (50, 100 and 200 %),
// without a display: tavilon-contact-sheet OUTPUT_FOLDER

#include <JuceHeader.h>

#include "ArtworkGeometry.h"
#include "Fader.h"
#include "Knob.h"
#include "Meter.h"
#include "Pill.h"
#include "PresetBox.h"
#include "Style.h"
#include "TavilonResources.h"

#include <functional>
#include <iostream>

namespace
{
// Lays widgets out in rows on a dark ground, each with a caption under it.
class Sheet
{
public:
    // The image measures 1240 x 1480 reference pixels, so 620 x 740 at scale 0.5. Nothing checks
    // the height while rows are added: whatever falls below the bottom edge is cut off, so new
    // sections may need a taller image.
    explicit Sheet (float s) : scale (s), image (juce::Image::ARGB, juce::roundToInt (1240 * s), juce::roundToInt (1480 * s), true), g (image)
    {
        g.fillAll (juce::Colour (0xff17181b));
        x = y = margin();
    }

    // Closes the row in progress before writing, so the widgets that follow start at the left
    // margin under the heading.
    void heading (const juce::String& text)
    {
        newRow();
        g.setFont (teui::panelFont (15.0f * scale, 0.06f));
        teui::drawShadowText (g, text, { margin(), y, 1000.0f * scale, 22.0f * scale }, juce::Justification::centredLeft,
                              juce::Colour (teui::colours::title), scale);
        y += 26.0f * scale;
    }

    // Paints a component of the given reference size into the next cell.
    void add (juce::Component& c, float w, float h, const juce::String& caption)
    {
        // A cell is at least 96 reference pixels wide, which leaves narrow widgets such as the
        // padlock room for their caption. At scale 1, a 132 wide knob takes 146 with its gap, so
        // eight fit between the margins and the ninth wraps.
        const float cellW = juce::jmax (w, 96.0f) * scale;
        if (x + cellW > (float) image.getWidth() - margin())
            newRow();
        // Bounds are whole pixels, so a 26.4 high pill becomes 13 high at scale 0.5. This sets
        // only the size: the caller must also have set the widget's own scale field to the sheet's
        // scale, or its details will not match its bounds.
        c.setBounds (0, 0, juce::roundToInt (w * scale), juce::roundToInt (h * scale));
        {
            // The origin is moved for the widget alone; restoring the state brings back sheet
            // coordinates for the caption below.
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (juce::roundToInt (x + (cellW - w * scale) * 0.5f), juce::roundToInt (y));
            c.paintEntireComponent (g, true);
        }
        g.setFont (teui::plainFont (11.0f * scale));
        g.setColour (juce::Colour (0xff9aa3ad));
        g.drawText (caption, juce::Rectangle<float> (x, y + h * scale + 2.0f * scale, cellW, 14.0f * scale),
                    juce::Justification::centredTop, false);
        x += cellW + 14.0f * scale;
        // The extra 22 covers the 2 pixel gap, the 14 high caption and 6 to spare. The tallest
        // widget decides the height of the row.
        rowHeight = juce::jmax (rowHeight, (h + 22.0f) * scale);
    }

    const juce::Image& result() const { return image; }

private:
    float margin() const { return 16.0f * scale; }

    void newRow()
    {
        // Directly after a heading or at the very start there is no row to close, so y stays where
        // it is. Otherwise a knob row moves it on by 132 + 22 + 8 = 162 reference pixels.
        if (rowHeight > 0.0f)
            y += rowHeight + 8.0f * scale;
        rowHeight = 0.0f;
        x = margin();
    }

    // The order of these members matters: g draws into image, so image has to be constructed
    // before it and destroyed after it.
    float scale;
    juce::Image image;
    juce::Graphics g;
    float x = 0, y = 0, rowHeight = 0;
};

juce::Image resourceImage (const void* data, int size)
{
    // The cache can hand the decoded image out again, so the sheets at the other scales need not
    // decode the same PNG anew.
    return juce::ImageCache::getFromMemory (data, size);
}

void drawKnobs (Sheet& sheet, float s)
{
    const auto cap = resourceImage (TavilonResources::knob_big_png, TavilonResources::knob_big_pngSize);
    const auto shadow = resourceImage (TavilonResources::knob_shadow_png, TavilonResources::knob_shadow_pngSize);

    // Makes a knob with the settings the samples have in common; the blocks below then change only
    // what they want to show. The range is set before the value so that the value is placed within
    // 0 to 10.
    auto knob = [&] (const juce::String& label, double value, float origin, bool withCap)
    {
        auto k = std::make_unique<teui::Knob>();
        k->setRange (0.0, 10.0);
        k->setNumDecimalPlacesToDisplay (1);
        k->setValue (value, juce::dontSendNotification);
        k->label = label;
        k->scale = s;
        k->tickColour = juce::Colour (teui::colours::amber);
        k->arcOrigin = origin;
        k->gapAbove = -1.0f;
        k->gapBelow = -7.0f;
        // The images and their measures are set together, so a knob made without a cap carries
        // none of them.
        if (withCap)
        {
            k->capImage = cap;
            k->capDiameter = artwork::capDiameter;
            k->capCentre = { artwork::capCentreX, artwork::capCentreY };
            k->shadowImage = shadow;
            k->shadowDiameter = artwork::shadowDiameter;
            k->shadowCentre = { artwork::shadowCentreX, artwork::shadowCentreY };
        }
        return k;
    };

    sheet.heading ("KNOB: arc from the left, the top and the right; minimum, middle, maximum");
    const struct { float origin; const char* name; } origins[] = { { 0.0f, "left" }, { 0.5f, "top" }, { 1.0f, "right" } };
    // Nine knobs, each origin with its three values in turn.
    for (const auto& o : origins)
        for (double v : { 0.0, 5.0, 10.0 })
        {
            auto k = knob ("FEEDBACK", v, o.origin, true);
            sheet.add (*k, 132, 132, juce::String (o.name) + " " + juce::String (v, 0));
        }

    sheet.heading ("KNOB: dimmed, disabled, drawn cap, steps");
    {
        auto k = knob ("REVERB", 7.0, 0.0f, true);
        k->dimmed = true;
        sheet.add (*k, 132, 132, "dimmed");
    }
    {
        // The parent is disabled rather than the knob, which shows that the look follows the
        // inherited state. The parent does not own the knob; k is declared later and so is
        // destroyed first, while its parent still exists.
        juce::Component parent;
        auto k = knob ("ECHO", 7.0, 0.0f, true);
        parent.addAndMakeVisible (*k);
        parent.setEnabled (false);
        sheet.add (*k, 132, 132, "disabled");
    }
    {
        auto k = knob ("BASS", 7.5, 0.5f, false);
        sheet.add (*k, 132, 132, "drawn cap");
    }
    // Only the step count differs between these knobs; the value stays at 6 of 10.
    for (int steps : { 2, 11, 20 })
    {
        auto k = knob ("NOTE", 6.0, 0.0f, true);
        k->stepCount = steps;
        sheet.add (*k, 132, 132, juce::String (steps) + " steps");
    }
    {
        // This knob and the next replace the shared gaps of -1 and -7 with tighter ones, and use
        // smaller text to suit their smaller cells.
        auto k = knob ("LOW CUT", 3.0, 0.0f, true);
        k->gapAbove = -4.0f;
        k->gapBelow = -11.0f;
        k->labelSize = 11.0f;
        k->valueSize = 11.0f;
        k->valueOffset = 0.5f;
        sheet.add (*k, 112, 87, "tone row");
    }
    {
        auto k = knob ("RELEASE", 4.0, 0.0f, true);
        k->gapAbove = -5.0f;
        k->gapBelow = -12.0f;
        k->labelSize = 10.5f;
        k->valueSize = 11.0f;
        k->valueOffset = 3.0f;
        sheet.add (*k, 90, 78, "bottom row");
    }
}

void drawPills (Sheet& sheet, float s)
{
    // Makes a pill with its toggle state already set, without notifying listeners. The scale is
    // captured by value, and a caller can still change any field before the pill is painted.
    auto pill = [s] (const juce::String& text, juce::uint32 colour, bool on, float textSize = 12.5f)
    {
        auto p = std::make_unique<teui::Pill>();
        p->text = text;
        p->colour = juce::Colour (colour);
        p->scale = s;
        p->textSize = textSize;
        p->setToggleState (on, juce::dontSendNotification);
        return p;
    };

    sheet.heading ("PILL: unlit, lit in three colours, hovered, pressed, disabled, momentary");
    sheet.add (*pill ("SYNC", teui::colours::accent, false), 130, 26.4f, "unlit");
    sheet.add (*pill ("SYNC", teui::colours::accent, true), 130, 26.4f, "lit accent");
    sheet.add (*pill ("COPY", teui::colours::title, true, 11.5f), 130, 26.4f, "lit title");
    sheet.add (*pill ("POWER", teui::colours::power, true, 13.0f), 130, 26.4f, "lit power");
    {
        auto p = pill ("ECHO IN", teui::colours::accent, false);
        // No mouse is involved here, so the hover and press looks are forced through the button
        // state that juce::Button hands to paintButton.
        p->setState (juce::Button::buttonOver);
        sheet.add (*p, 130, 26.4f, "hovered");
    }
    {
        auto p = pill ("ECHO IN", teui::colours::accent, false);
        p->setState (juce::Button::buttonDown);
        sheet.add (*p, 130, 26.4f, "pressed");
    }
    {
        auto p = pill ("WET ONLY", teui::colours::accent, false);
        // Disabling has to come first: juce::Button works out its state anew when its enablement
        // changes, which would undo a hover set earlier.
        p->setEnabled (false);
        p->setState (juce::Button::buttonOver);
        sheet.add (*p, 130, 26.4f, "disabled, hovered");
    }
    {
        // The toggle state is on deliberately, to show that momentary keeps the pill from being
        // drawn lit.
        auto p = pill ("MOVE SPLICE", teui::colours::title, true);
        p->momentary = true;
        sheet.add (*p, 150.6f, 26.4f, "momentary, state set");
    }

    sheet.heading ("PILL: lamp and time line");
    for (bool on : { true, false })
    {
        auto p = pill ("HEAD 1", teui::colours::accent, on, 12.0f);
        p->hasLamp = true;
        // The two times lie on either side of the switch in formatDelayTime: 1000.0 gives "1.00 s"
        // and 999.4 gives "999 ms".
        p->subText = teui::formatDelayTime (on ? 1000.0 : 999.4);
        sheet.add (*p, 174, 26.4f, on ? "lamp lit, 1000 ms" : "lamp unlit, 999.4 ms");
    }
    {
        auto p = pill ("REVERB", teui::colours::accent, true, 12.0f);
        p->hasLamp = true;
        sheet.add (*p, 175.8f, 26.4f, "lamp lit, no time");
    }
    for (const char* glyph : { "\xe2\x86\xb6", "\xe2\x86\xb7" })
    {
        // juce::String expects plain ASCII from a char pointer, so these bytes have to be marked
        // as UTF-8.
        auto p = pill (juce::CharPointer_UTF8 (glyph), teui::colours::title, false, 20.0f);
        p->momentary = true;
        sheet.add (*p, 22.8f, 27.6f, "undo / redo");
    }

    sheet.heading ("PADLOCK: open, locked, hovered");
    for (int state = 0; state < 3; ++state)
    {
        teui::Lock lock;
        lock.scale = s;
        // Only state 1 is toggled on, so the hovered padlock is an open one.
        lock.setToggleState (state == 1, juce::dontSendNotification);
        if (state == 2)
            lock.setState (juce::Button::buttonOver);
        sheet.add (lock, 26, 26, state == 0 ? "open" : state == 1 ? "locked" : "hovered");
    }
}

void drawFadersMetersAndBox (Sheet& sheet, float s)
{
    sheet.heading ("FADER: minimum, centre, maximum, dimmed");
    const struct { double value; bool dimmed; const char* name; } faders[] = {
        { -100.0, false, "minimum" }, { 0.0, false, "centre" }, { 100.0, false, "maximum" }, { 40.0, true, "dimmed" },
    };
    for (const auto& f : faders)
    {
        teui::Fader fader;
        // The range is set first so that -100, 0 and 100 land on the two ends and the centre.
        fader.setRange (-100.0, 100.0);
        fader.setValue (f.value, juce::dontSendNotification);
        fader.colour = juce::Colour (teui::colours::amber);
        fader.dimmed = f.dimmed;
        fader.scale = s;
        sheet.add (fader, 120, 28, f.name);
    }

    sheet.heading ("METER: -60, -47.9, -20, -5 and 0 dB, with hold and CLIP");
    const struct { float level, hold; bool clip; } levels[] = {
        { -60.0f, -60.0f, false }, { -47.9f, -40.0f, false }, { -20.0f, -12.0f, false }, { -5.0f, -3.0f, false }, { 0.0f, 0.0f, true },
    };
    for (const auto& l : levels)
    {
        teui::Meter meter;
        meter.label = "OUTPUT";
        // Every meter has its CLIP lamp enabled, but only the last entry passes a set clip flag,
        // so both conditions can be compared on one sheet.
        meter.showClip = true;
        meter.labelWidth = 74.0f;
        meter.clipWidth = 75.0f;
        meter.clipGap = 18.4f;
        meter.scale = s;
        meter.setLevel (l.level, l.hold, l.clip);
        sheet.add (meter, 360, 21.6f, juce::String (l.level, 1) + " dB, hold " + juce::String (l.hold, 0) + (l.clip ? ", CLIP" : ""));
    }

    sheet.heading ("PRESET BOX: plain, modified, long name");
    // The long name tests the space between the arrows, about 381 pixels at scale 1 (441 less two
    // arrow zones of 30). The caption depends on the flag alone, so this box is labelled "plain"
    // like the first.
    const struct { const char* name; bool modified; } boxes[] = {
        { "Default", false }, { "Dub Spiral", true }, { "Echo L / Spring R with a much longer user preset name", false },
    };
    for (const auto& b : boxes)
    {
        teui::PresetBox box;
        box.presetName = b.name;
        box.modified = b.modified;
        box.scale = s;
        sheet.add (box, 441.6f, 31.2f, b.modified ? "modified" : "plain");
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Wrong usage returns 2, while a folder or file that cannot be written returns 1, so a calling
    // script can tell them apart.
    if (argc != 2)
    {
        std::cerr << "usage: tavilon-contact-sheet OUTPUT_FOLDER\n";
        return 2;
    }
    // JUCE must be running before the first component or font is made. Being declared ahead of the
    // sheets, this object also outlives them.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    // A folder that already exists counts as success. A relative argument is resolved against the
    // working directory.
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Each scale gets a new sheet, and the same factor goes to the sheet and to the functions that
    // set it on the widgets.
    for (const float s : { 0.5f, 1.0f, 2.0f })
    {
        Sheet sheet (s);
        drawKnobs (sheet, s);
        drawPills (sheet, s);
        drawFadersMetersAndBox (sheet, s);

        const auto file = folder.getChildFile ("contact-sheet-" + juce::String (juce::roundToInt (s * 100)) + ".png");
        // juce::FileOutputStream continues at the end of an existing file, so an earlier PNG has
        // to be removed before the stream opens.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // A failure stops the run at this scale; sheets already written stay in the folder. The
        // paths of finished files go to standard output and errors to standard error.
        if (! out.openedOk() || ! png.writeImageToStream (sheet.result(), out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}

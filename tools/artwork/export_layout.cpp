// Prints the panel geometry table as JSON in panel-grid pixels (2000 x 667), so that the
// artwork program draws its slots, plates and screws exactly where the editor puts the
// controls. Built and run by make-artwork.sh; nothing here is part of the plug-in.

#include "../../editor/PanelLayout.h"

#include <cstdio>

namespace
{
const char* groupName (panel::Group g)
{
    switch (g)
    {
        case panel::Group::topRow: return "topRow";
        case panel::Group::headRow: return "headRow";
        case panel::Group::tapeRow: return "tapeRow";
        case panel::Group::echoSection: return "echoSection";
        case panel::Group::toneSection: return "toneSection";
        case panel::Group::bottomStrip: return "bottomStrip";
    }
    return "unknown";
}

// Reference pixels to panel-grid pixels.
double gx (double x) { return x / (double) panel::gridToReferenceX; }
double gy (double y) { return y / (double) panel::gridToReferenceY; }

void printRect (const char* name, const panel::Rect& r, const char* group, bool last)
{
    std::printf ("    {\"name\": \"%s\", \"group\": \"%s\", \"x\": %.4f, \"y\": %.4f, \"w\": %.4f, \"h\": %.4f}%s\n",
                 name, group, gx (r.x), gy (r.y), gx (r.w), gy (r.h), last ? "" : ",");
}
} // namespace

int main()
{
    std::printf ("{\n  \"gridWidth\": %d,\n  \"gridHeight\": %d,\n", panel::gridWidth, panel::gridHeight);
    std::printf ("  \"controls\": [\n");
    for (const auto& p : panel::placements)
        printRect (p.name, p.bounds, groupName (p.group), false);
    printRect ("modedisplay", panel::modeDisplay, "tapeRow", false);
    printRect ("echotitle", panel::echoTitle, "echoSection", false);
    printRect ("tonetitle", panel::toneTitle, "toneSection", false);
    printRect ("powercaption", panel::powerCaption, "bottomStrip", true);
    std::printf ("  ],\n");
    std::printf ("  \"nameLogo\": {\"centreX\": %.4f, \"top\": %.4f, \"height\": %.4f},\n",
                 gx (panel::nameLogoCentreX), gy (panel::nameLogoTop), gy (panel::nameLogoHeight));
    std::printf ("  \"makerLogo\": {\"left\": %.4f, \"centreY\": %.4f, \"width\": %.4f},\n",
                 gx (panel::makerLogoLeft), gy (panel::makerLogoCentreY), gx (panel::makerLogoWidth));
    std::printf ("  \"panCentres\": [%.4f, %.4f]\n}\n", gx (panel::echoPanCentreX), gx (panel::reverbPanCentreX));
    return 0;
}

#pragma once

#include <cstdint>
#include <vector>

// What the screen shows in a rectangle of desktop pixels, as 0xAARRGGBB values row by row
// (alpha always opaque). False when there is no screen to read. Kept apart from JUCE's
// headers: the system headers it needs clash with JUCE's names.
bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

// Lets every window on the screen hear from the window system (X11: a private property changed
// on each). JUCE reads its X connection only when the socket has news, so events that a pointer
// query or a sync has already pulled into Xlib's queue (the first exposure of a new window, say)
// wait there until something else arrives; in a host, a moving mouse soon brings it. Windows
// delivers its messages without this, and there it does nothing.
void wakeWindows();

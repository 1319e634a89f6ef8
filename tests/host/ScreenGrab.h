#pragma once

#include <cstdint>
#include <vector>

// What the screen shows in a rectangle of desktop pixels, as 0xAARRGGBB values row by row
// (alpha always opaque). False when there is no screen to read. Kept apart from JUCE's
// headers: the system headers it needs clash with JUCE's names.
bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

#pragma once

// Geometry of the knob photographs in knob_big.png and knob_shadow.png, measured from their
// pixels by tools/artwork/measure.py when the artwork is made. Image pixels; a pixel (i, j)
// covers i .. i + 1 and j .. j + 1.

namespace artwork
{
// Diameter of the cap's outline (its round foot) in knob_big.png.
constexpr float capDiameter = 537.14f;
// Rotation centre of the cap in knob_big.png, x; the pointer runs straight up from it.
constexpr float capCentreX = 304.08f;
// Rotation centre of the cap in knob_big.png, y.
constexpr float capCentreY = 303.95f;
// Length in knob_shadow.png that equals the cap's diameter.
constexpr float shadowDiameter = 1040.00f;
// Point of knob_shadow.png that lies under the knob's centre, x (centre of the grey disc).
constexpr float shadowCentreX = 492.00f;
// Point of knob_shadow.png that lies under the knob's centre, y.
constexpr float shadowCentreY = 490.00f;
} // namespace artwork

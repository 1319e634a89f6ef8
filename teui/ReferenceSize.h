#pragma once

// The editor's reference size in logical pixels: the panel is laid out at 1200 x 400 and
// drawn at scale = editor width / referenceWidth. Plain C++ (no JUCE), so that the artwork
// program's geometry table can use it too.
namespace teui
{
constexpr float referenceWidth = 1200.0f;
constexpr float referenceHeight = 400.0f;
} // namespace teui

#pragma once

#include <array>

// The three ages of the tape, the "age" choice: 0 new, 1 worn, 2 old.
namespace TapeAge
{
constexpr int numAges = 3;

// The ages' names, as the host shows the "age" choice.
constexpr std::array<const char*, numAges> names { "New", "Worn", "Old" };
} // namespace TapeAge

#pragma once

#include <array>

// The twelve modes of the machine: which heads play (bit 0 = head 1, bit 1 = head 2,
// bit 2 = head 3) and whether the spring reverb plays. Shared by the engine and the editor.
namespace ModeTable
{
constexpr int numModes = 12;

constexpr std::array<int, numModes> headBits { 1, 2, 4, 6, 1, 2, 4, 3, 6, 5, 7, 0 };

// The modes' names, as the host shows the "mode" choice.
constexpr std::array<const char*, numModes> names { "Head 1", "Head 2", "Head 3", "Heads 2+3",
                                                    "Head 1 + Reverb", "Head 2 + Reverb", "Head 3 + Reverb",
                                                    "Heads 1+2 + Reverb", "Heads 2+3 + Reverb", "Heads 1+3 + Reverb",
                                                    "All heads + Reverb", "Reverb only" };

constexpr bool playsReverb (int mode) noexcept { return mode >= 4; }

constexpr int headsOf (int mode) noexcept
{
    return mode >= 0 && mode < numModes ? headBits[(size_t) mode] : 0;
}

constexpr bool playsHead (int mode, int headIndex) noexcept
{
    return (headsOf (mode) >> headIndex) & 1;
}

constexpr int countHeads (int bits) noexcept
{
    return (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1);
}

static_assert (headBits.size() == numModes, "one entry per mode");
} // namespace ModeTable

#pragma once

#include <algorithm>
#include <array>
#include <cmath>

// An 11-point table of values (dB for the level knobs, speeds for the tape) over a knob
// position 0..1, interpolated per segment; -150 dB and below means silence.
namespace LevelTable
{
using Table = std::array<double, 11>;

constexpr double silenceDb = -150.0;
constexpr double mutedDb = -200.0;

// Looks up a table at position p (clamped to 0..1). A segment that starts at silence is
// interpolated in linear amplitude, so the gain rises from 0 instead of jumping.
inline double lookup (const Table& table, double p) noexcept
{
    if (! (p > 0.0)) p = 0.0; // also catches NaN
    if (p > 1.0) p = 1.0;
    const double x = 10.0 * p;
    const int i = std::min (static_cast<int> (std::floor (x)), 9);
    const double f = x - i;

    if (table[(size_t) i] > silenceDb)
        return table[(size_t) i] + f * (table[(size_t) i + 1] - table[(size_t) i]);

    if (table[(size_t) i + 1] <= silenceDb)
        return mutedDb;

    return 20.0 * std::log10 (std::max (std::pow (10.0, table[(size_t) i + 1] / 20.0) * f, 1e-10));
}

// dB to linear gain; -150 dB and below is exactly 0.
inline double dbToGain (double dB) noexcept
{
    return dB <= silenceDb ? 0.0 : std::pow (10.0, dB / 20.0);
}

inline double gainAt (const Table& table, double p) noexcept
{
    return dbToGain (lookup (table, p));
}
} // namespace LevelTable

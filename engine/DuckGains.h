#pragma once

#include "FastMath.h"
#include "VectorPath.h"

#include <algorithm>

// The ducker's gain for each envelope value of a run: the level above the threshold in dB
// through the natural log, the attenuation, and the gain back through exp. The envelope is a
// recursion, but its gains do not depend on one another, so a run of them goes through vector
// lanes. Every path gives exactly gainOf of each value (the same operations in the same order,
// lane by lane), so the paths' outputs are bit-identical.
namespace DuckGains
{
// 20 / ln 10: decibels per neper
constexpr double dbPerNeper = 8.6858896380650365530225783783321;

struct Settings
{
    double envelopeFloor = 1e-12; // added before the log, so that silence is finite
    double thresholdDb = -40.0;
    double dbPerDb = 0.8;         // attenuation per dB above the threshold
    double maxDb = 24.0;          // largest attenuation
    double amount = 0.0;          // 0..1
};

// The gain for one envelope value: 10^(-min (dbPerDb * over, maxDb) * amount / 20) where over is
// the level in dB above the threshold, or 1 at and below it.
inline double gainOf (double envelope, const Settings& s) noexcept
{
    const double overDb = dbPerNeper * FastMath::log (envelope + s.envelopeFloor) - s.thresholdDb;
    if (overDb > 0.0)
        return FastMath::exp (-std::min (s.dbPerDb * overDb, s.maxDb) * s.amount / dbPerNeper);
    return 1.0;
}

// Replaces each of n envelope values by its gain.
using RunFunction = void (*) (double* envelopesToGains, int n, const Settings& settings);

// The kernel for a path; the path must be supported by the build and the processor.
RunFunction kernelFor (VectorPath path) noexcept;

// One kernel per path, each in its own file built for its instruction set.
void runPortable (double*, int, const Settings&) noexcept;
void runSse2 (double*, int, const Settings&) noexcept;
void runAvx2 (double*, int, const Settings&) noexcept;
void runAvx512 (double*, int, const Settings&) noexcept;

// The same lanes' exp on its own: replaces each of n values x by FastMath::exp (x), bit for
// bit, on every path.
using ExpRunFunction = void (*) (double* values, int n);
ExpRunFunction expKernelFor (VectorPath path) noexcept;
void expRunPortable (double*, int) noexcept;
void expRunSse2 (double*, int) noexcept;
void expRunAvx2 (double*, int) noexcept;
void expRunAvx512 (double*, int) noexcept;
} // namespace DuckGains

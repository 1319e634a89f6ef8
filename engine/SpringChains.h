#pragma once

#include "VectorPath.h"

// The six all-pass chains of the spring reverb over a run of samples. Row t of rows holds
// the inputs of sample t for the six chains (lanes 0..5 of 8; lanes 6 and 7 are padding) and
// receives their outputs. state1 and state2 hold each section's two states, one row of 8 per
// section. Every path computes, for each chain and each section, exactly
//     y = a2 x + s1;  s1 = (a1 x + s2) - a1 y;  s2 = x - a2 y
// sample after sample, so all paths give the same bits.
namespace SpringChains
{
constexpr int rowStride = 8;
constexpr int numChains = 6;

using RunFunction = void (*) (double* rows, int numSamples, double* state1, double* state2, int numSections,
                              double a1, double a2);

// The kernel for a path; the path must be supported by the build and the processor.
RunFunction kernelFor (VectorPath path) noexcept;

// True when the path's kernel runs all eight lanes of a row, the two padding lanes included,
// at no extra cost (its vectors are four or eight doubles wide). Whatever those lanes hold
// goes through the same sections as the chains, in their own lanes of state1 and state2.
bool runsPaddingLanes (VectorPath path) noexcept;

// One kernel per path, each in its own file built for its instruction set.
void runPortable (double*, int, double*, double*, int, double, double) noexcept;
void runSse2 (double*, int, double*, double*, int, double, double) noexcept;
void runAvx2 (double*, int, double*, double*, int, double, double) noexcept;
void runAvx512 (double*, int, double*, double*, int, double, double) noexcept;
} // namespace SpringChains

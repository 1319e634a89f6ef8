#pragma once

// The kernel of the spring chains, written once over a vector type and included by each
// path's file. Everything here has internal linkage: each file gets its own copy, built for
// its own instruction set, and no copy can stand in for another's at link time.
//
// A chain is a pipeline of sections, and a section needs its own result of the previous
// sample. Running one sample through the whole chain leaves the processor waiting on each
// section in turn; running the whole run through one section waits on that section's
// previous sample. So sections go in groups, as a wavefront: at step t, section g of the
// group works on sample t - g, taking what section g - 1 produced at the step before. The
// group's sections never wait on one another within a step. The arithmetic of each section
// and sample is unchanged; only the order in which independent sections run differs.

#include "SpringChains.h"

namespace
{
// Ops supplies Vec, lanes (doubles per Vec), load, store, broadcast, add, sub, mul and addOnFmaUnit.
// addOnFmaUnit is an addition like add; the AVX-512 path does it as a * 1 + b, which rounds
// once, exactly as the addition does, but runs on the multiply units, which a section uses
// for only two of its six operations.
//
// A section's state s1 is formed as (a1 x + s2) - a1 y: the sum waits only on the section's
// input, so of the chain from one sample's s1 to the next only the output y, the product a1 y
// and one subtraction remain.
template <class Ops, int G>
inline void runGroup (double* rows, int n, double* state1, double* state2, typename Ops::Vec a1,
                      typename Ops::Vec a2) noexcept
{
    using Vec = typename Ops::Vec;
    constexpr int stride = SpringChains::rowStride;
    constexpr int V = (SpringChains::numChains + Ops::lanes - 1) / Ops::lanes; // vectors per row

    Vec s1[G][V], s2[G][V];
    // What section g takes at the next step: x and its products with a1 and a2 (the products of
    // the previous section's output, formed once and used by both).
    Vec x[G][V], a1x[G][V], a2x[G][V];
    for (int g = 0; g < G; ++g)
        for (int v = 0; v < V; ++v)
        {
            s1[g][v] = Ops::load (state1 + g * stride + v * Ops::lanes);
            s2[g][v] = Ops::load (state2 + g * stride + v * Ops::lanes);
        }

    // Section g at step t, in descending g so that what g passes on is taken by g + 1 first.
    const auto section = [&] (int g, int t) noexcept
    {
        for (int v = 0; v < V; ++v)
        {
            if (g == 0)
            {
                x[0][v] = Ops::load (rows + t * stride + v * Ops::lanes);
                a1x[0][v] = Ops::mul (a1, x[0][v]);
                a2x[0][v] = Ops::mul (a2, x[0][v]);
            }
            const Vec y = Ops::add (a2x[g][v], s1[g][v]);
            const Vec a1y = Ops::mul (a1, y);
            const Vec a2y = Ops::mul (a2, y);
            s1[g][v] = Ops::sub (Ops::addOnFmaUnit (a1x[g][v], s2[g][v]), a1y);
            s2[g][v] = Ops::sub (x[g][v], a2y);
            if (g == G - 1)
            {
                Ops::store (rows + (t - g) * stride + v * Ops::lanes, y);
            }
            else
            {
                x[g + 1][v] = y;
                a1x[g + 1][v] = a1y;
                a2x[g + 1][v] = a2y;
            }
        }
    };

    // Filling and draining the wavefront: only the sections with a sample in the run work.
    const auto partialStep = [&] (int t) noexcept
    {
        for (int g = G - 1; g >= 0; --g)
            if (t - g >= 0 && t - g < n)
                section (g, t);
    };

    const int steadyFrom = G - 1, steadyTo = n; // steps where every section works
    int t = 0;
    for (; t < steadyFrom && t < n + G - 1; ++t)
        partialStep (t);
    for (; t < steadyTo; ++t)
        for (int g = G - 1; g >= 0; --g)
            section (g, t);
    for (; t < n + G - 1; ++t)
        partialStep (t);

    for (int g = 0; g < G; ++g)
        for (int v = 0; v < V; ++v)
        {
            Ops::store (state1 + g * stride + v * Ops::lanes, s1[g][v]);
            Ops::store (state2 + g * stride + v * Ops::lanes, s2[g][v]);
        }
}

// A single sample through every section in turn (a run of one gains nothing from the
// wavefront): the same arithmetic, with the sample kept in registers from section to section.
template <class Ops>
inline void runOneSample (double* row, double* state1, double* state2, int numSections, typename Ops::Vec a1,
                          typename Ops::Vec a2) noexcept
{
    using Vec = typename Ops::Vec;
    constexpr int V = (SpringChains::numChains + Ops::lanes - 1) / Ops::lanes;
    Vec x[V], a1x[V], a2x[V];
    for (int v = 0; v < V; ++v)
    {
        x[v] = Ops::load (row + v * Ops::lanes);
        a1x[v] = Ops::mul (a1, x[v]);
        a2x[v] = Ops::mul (a2, x[v]);
    }
    for (int k = 0; k < numSections; ++k)
    {
        double* s1 = state1 + k * SpringChains::rowStride;
        double* s2 = state2 + k * SpringChains::rowStride;
        for (int v = 0; v < V; ++v)
        {
            const Vec y = Ops::add (a2x[v], Ops::load (s1 + v * Ops::lanes));
            const Vec a1y = Ops::mul (a1, y);
            const Vec a2y = Ops::mul (a2, y);
            Ops::store (s1 + v * Ops::lanes, Ops::sub (Ops::addOnFmaUnit (a1x[v], Ops::load (s2 + v * Ops::lanes)), a1y));
            Ops::store (s2 + v * Ops::lanes, Ops::sub (x[v], a2y));
            x[v] = y;
            a1x[v] = a1y;
            a2x[v] = a2y;
        }
    }
    for (int v = 0; v < V; ++v)
        Ops::store (row + v * Ops::lanes, x[v]);
}

// All sections in groups of at most maxGroup, as even in size as possible.
template <class Ops, int maxGroup>
inline void runChains (double* rows, int n, double* state1, double* state2, int numSections, double a1,
                       double a2) noexcept
{
    static_assert (maxGroup >= 1 && maxGroup <= 8, "group sizes 1..8");
    const typename Ops::Vec va1 = Ops::broadcast (a1), va2 = Ops::broadcast (a2);
    if (n == 1)
    {
        runOneSample<Ops> (rows, state1, state2, numSections, va1, va2);
        return;
    }
    const int numGroups = (numSections + maxGroup - 1) / maxGroup;
    int done = 0;
    for (int group = 0; group < numGroups; ++group)
    {
        const int size = (numSections - done) / (numGroups - group);
        double* s1 = state1 + done * SpringChains::rowStride;
        double* s2 = state2 + done * SpringChains::rowStride;
        switch (size)
        {
            case 1: runGroup<Ops, 1> (rows, n, s1, s2, va1, va2); break;
            case 2: runGroup<Ops, (maxGroup >= 2 ? 2 : 1)> (rows, n, s1, s2, va1, va2); break;
            case 3: runGroup<Ops, (maxGroup >= 3 ? 3 : 1)> (rows, n, s1, s2, va1, va2); break;
            case 4: runGroup<Ops, (maxGroup >= 4 ? 4 : 1)> (rows, n, s1, s2, va1, va2); break;
            case 5: runGroup<Ops, (maxGroup >= 5 ? 5 : 1)> (rows, n, s1, s2, va1, va2); break;
            case 6: runGroup<Ops, (maxGroup >= 6 ? 6 : 1)> (rows, n, s1, s2, va1, va2); break;
            case 7: runGroup<Ops, (maxGroup >= 7 ? 7 : 1)> (rows, n, s1, s2, va1, va2); break;
            default: runGroup<Ops, (maxGroup >= 8 ? 8 : 1)> (rows, n, s1, s2, va1, va2); break;
        }
        done += size;
    }
}
} // namespace

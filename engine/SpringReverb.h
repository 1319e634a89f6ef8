#pragma once

#include "FilterKit.h"
#include "SpringChains.h"
#include "VectorPath.h"

#include <array>
#include <cstddef>
#include <vector>

// Constants of the three-spring reverb tank.
struct ReverbTuning
{
    static constexpr int numLines = 3;

    std::array<double, numLines> lineTimes { 0.023, 0.0263, 0.0286 };   // s, one per spring
    std::array<double, numLines> inputGainsDb { -1.0, 0.0, -3.0 };
    std::array<double, numLines> polarities { 1.0, -1.0, -1.0 };       // feedback sign per spring
    double decayTime = 3.08;               // s, T60 of the gains 10^(-3 T / T60) per chain

    double dampingHz = 7000.0;             // one-pole in each spring's return path
    double onePoleRatio = 0.45;            // one-pole frequencies are limited to this fraction of fs

    int allpassSections = 51;              // per chain
    double allpassPoleHz = 3967.0;
    double allpassBandwidthHz = 1726.0;
    double allpassPoleLimit = 0.45;        // pole frequency limited to this fraction of fs
    double groupDelayHz = 900.0;           // the line lengths are shortened by the chains' delay here

    double driveHighpass1Hz = 186.6, driveHighpass1Q = 0.942;
    double driveHighpass2Hz = 949.3, driveHighpass2Q = 0.58;
    double driveLowpass1Hz = 894.3, driveLowpass2Hz = 798.2;
    double bandLimitHz = 4800.0;
    double bandLimitQ1 = 0.5412, bandLimitQ2 = 1.3066; // fourth-order Butterworth pole pairs
    double driveGainDb = 5.4;

    double denormalOffset = 1e-20;         // added to the input
};

// The machine's spring reverb tank: three springs, each a loop of two delay lines, each line
// followed by a long chain of second-order all-passes (the dispersion that makes a spring chirp)
// with a damping low-pass in the return path, fed through a band-limiting drive filter.
// Audio thread only, like the engine.
class SpringReverb
{
public:
    static constexpr int numLines = ReverbTuning::numLines;
    static constexpr int numChains = 2 * numLines;
    static constexpr int maxSections = 96;

    // Sizes the delay lines and designs every filter for the rate, then clears. The chains run
    // on the given vector path (it must be supported; every path gives the same output).
    void prepare (double sampleRate, bool rateMatching, const ReverbTuning& tuning,
                  VectorPath path = VectorPaths::best());

    // Zeroes the delay lines and every filter state.
    void clear() noexcept;

    // Runs one sample of the machine input through the tank.
    double processSample (double x) noexcept;

    // Runs numSamples of the machine input through the tank, exactly as processSample would
    // one after the other. Each spring reads what it wrote a whole line length earlier, so up
    // to the shortest line length of samples pass the chains together.
    void processRun (const double* input, double* output, int numSamples) noexcept;

    // Delay line length in samples of a spring (0..2).
    int getLineLength (int line) const noexcept { return lines[(std::size_t) line].length; }

    // True when any delay-line sample or filter state is a subnormal number (for tests).
    bool hasSubnormalState() const noexcept;

private:
    struct Line
    {
        std::vector<float> bufferA, bufferB;
        int length = 1;
        int index = 0;
        double chainGain = 1.0;
        double inputGain = 1.0;
        double polarity = 1.0;
        RateMatchedOnePole damping;
    };

    // Samples that pass the chains together (a run is also never longer than a line).
    static constexpr int maxRun = 256;

    std::array<Line, numLines> lines;
    int numSections = 0;
    double allpassA1 = 0.0, allpassA2 = 0.0;
    double driveGain = 1.0;
    double denormalOffset = 0.0;

    Biquad driveHighpass1, driveHighpass2;
    RateMatchedOnePole driveLowpass1, driveLowpass2;
    Biquad bandLimit1, bandLimit2;

    // All-pass states, section by section; within a section one entry per chain in the order
    // spring 1 A, spring 1 B, spring 2 A, ... (padded to a row of 8) so that the six chains
    // run side by side. With lead lanes, row j holds section leadSections + j of each chain in
    // lanes 0..5, and lanes 6 and 7 the lead sections (see below).
    static constexpr int stride = SpringChains::rowStride;
    static_assert (numChains <= stride, "a row holds every chain");
    alignas (64) std::array<double, maxSections * stride> state1 {};
    alignas (64) std::array<double, maxSections * stride> state2 {};

    // A run's chain inputs and outputs, one row per sample, and its drive outputs.
    alignas (64) std::array<double, maxRun * stride> rows {};
    std::array<double, maxRun> drive {};
    int runLimit = 1;
    SpringChains::RunFunction runChains = SpringChains::runPortable;

    // Lead lanes. A row has room for eight chains and the tank has six, so on the kernels
    // that run all eight lanes (SpringChains::runsPaddingLanes) the two spare lanes take part
    // of the chains' work. The first leadSections sections of every chain (the lead) run
    // leadSamples ahead of the rest: lane 6 runs the lead of the three A chains and lane 7
    // that of the three B chains, spring after spring, each in its own stretch of rows of
    // state, while lanes 0..5 run the remaining sections on what the lead produced
    // leadSamples earlier. A chain's inputs were written a whole line length before they are
    // read, so the lead can read them ahead as long as leadSamples plus a run stays within the
    // shortest line. Every section still takes every sample in order, with the same
    // arithmetic; only which lane and which pass does it changes, and the row needs about a
    // quarter fewer steps.
    //
    // The lead's outputs wait in the rows: those of the next run's samples first, then the
    // rest of leadSamples; a run's lead leaves its outputs leadSamples rows further on.
    static constexpr int maxLeadSamples = maxRun / 2, minLeadSamples = 16;
    bool leadLanes = false;
    bool leadPrimed = false;
    int leadSections = 0, leadSamples = 0;

    void readChainInputs (int n) noexcept;
    void driveRun (const double* input, int n) noexcept;
    void writeRun (int n, double* output) noexcept;
    void processLeadRun (int n) noexcept;
    void handOverLead (int n, int done, int next) noexcept;
    void finishLeadRun (int n) noexcept;
    void primeLead() noexcept;
};

#include "EngineScenarios.h"
#include "GoldenRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// Golden renders: the exact output of the engine for a set of deterministic configurations,
// kept as one 64-bit hash per render. They guard the speed work on the audio path, which must
// leave every output sample bit for bit as it was.
//
// The checksums were captured from the reference implementation of the engine (before any
// optimisation of the per-sample code) with this toolchain and C library. A change meant to
// alter the sound must update them deliberately, after listening to and measuring the change.
// The four marked FastMath were captured again when the audio path's exp, log, sine and
// cosine moved from the C library to FastMath: one to three samples of each render moved by one
// step of a float, -205 dB or less from the earlier output.
namespace
{
using golden::Parameters;

struct GoldenCase
{
    const char* name;
    double fs;
    int numInputs, numOutputs;
    double seconds;
    std::vector<int> blockSizes; // used in turn
    bool inPlace;                 // outputs written over the inputs
    golden::Configure configure;
    std::uint64_t expected;
};

golden::Render renderOf (const GoldenCase& c)
{
    golden::Render r;
    r.fs = c.fs;
    r.numInputs = c.numInputs;
    r.numOutputs = c.numOutputs;
    r.seconds = c.seconds;
    r.blockSizes = c.blockSizes;
    r.inPlace = c.inPlace;
    r.configure = c.configure;
    return r;
}

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;

    cases.push_back ({ "HeadsTwoAndThreeStereo48k", 48000.0, 2, 2, 4.0, { 512 }, true,
                       [] (Parameters& p, bool&, double) { EngineScenarios::headsOnly.apply (p); },
                       0x4bc0979b886cc98eull }); // FastMath

    cases.push_back ({ "FullMachineStereo48k", 48000.0, 2, 2, 4.0, { 256 }, false,
                       [] (Parameters& p, bool&, double) { EngineScenarios::fullMachine.apply (p); },
                       0x6d4be0fd3e3daf7cull });

    // Rate, tone, age and mode jump mid-render, in blocks of uneven lengths.
    cases.push_back ({ "ChangesMidRenderStereo48k", 48000.0, 2, 2, 4.0, { 100, 37, 512, 1 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = t < 1.5 ? 3.0f : (t < 2.5 ? 7.0f : 10.0f);
                           p.feedback = 6.0f;
                           p.reverb = 4.0f;
                           p.rate = t < 1.5 ? 5.0f : (t < 2.5 ? 8.0f : 2.0f);
                           p.treble = t < 1.5 ? 5.0f : (t < 2.5 ? 9.0f : 1.0f);
                           p.bass = t < 1.5 ? 5.0f : (t < 2.5 ? 2.0f : 8.0f);
                           p.age = t < 1.5 ? 1.0f : (t < 2.5 ? 2.0f : 0.0f);
                           p.echo = t < 2.0 ? 5.0f : 7.0f;
                       },
                       0x73294d7a14571dd2ull }); // FastMath

    // Rate matching at 96 kHz, two inputs to one output, ducking and moving controls.
    cases.push_back ({ "StereoToMonoChanges96k", 96000.0, 2, 1, 3.0, { 300 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = 10.0f;
                           p.feedback = 7.0f;
                           p.reverb = 6.0f;
                           p.duck = 80.0f;
                           p.duckrel = 600.0f;
                           p.rate = t < 1.0 ? 5.0f : 9.0f;
                           p.treble = t < 1.5 ? 7.0f : 3.0f;
                           p.bass = t < 2.0 ? 6.5f : 5.0f;
                           p.age = t < 1.2 ? 1.0f : 2.0f;
                           p.input = t < 2.2 ? 5.0f : 7.5f;
                       },
                       0x7ef06d2f46c08f1bull }); // FastMath

    // Mono in, stereo out at 44.1 kHz: sync, splice moves, deep wow, loop cuts, a mix away from
    // the middle, wet only and a bypass crossfade, with feedback high enough to saturate.
    cases.push_back ({ "MonoToStereoEverything44k", 44100.0, 1, 2, 4.0, { 441, 64 }, false,
                       [] (Parameters& p, bool& active, double t)
                       {
                           p.mode = 9.0f;
                           p.feedback = 8.5f;
                           p.sync = 1.0f;
                           p.note = t < 2.0 ? 4.0f : 7.0f;
                           p.splice = t < 1.0 ? 0.0f : 1.0f;
                           p.lowcut = t < 0.5 ? 20.0f : 300.0f;
                           p.highcut = t < 1.8 ? 20000.0f : 3000.0f;
                           p.mix = t < 2.5 ? 30.0f : 80.0f;
                           p.wetonly = (t > 1.2 && t < 1.6) ? 1.0f : 0.0f;
                           p.echopan = 60.0f;
                           p.output = 6.0f;
                           p.wowdepth = t < 3.0 ? 180.0f : 40.0f;
                           active = ! (t > 2.8 && t < 3.3);
                       },
                       0xaf7e6e8f65855f19ull }); // FastMath

    // Mono in and out, every head and the reverb, treble and bass at their ends.
    cases.push_back ({ "MonoAllHeads48k", 48000.0, 1, 1, 3.0, { 512 }, true,
                       [] (Parameters& p, bool&, double)
                       {
                           p.mode = 10.0f;
                           p.feedback = 4.0f;
                           p.reverb = 3.0f;
                           p.treble = 10.0f;
                           p.bass = 0.0f;
                           p.age = 0.0f;
                       },
                       0x7cf30bcbd940b66eull });

    // A rate so low that the heads read samples recorded only a few dozen samples earlier, at
    // the fastest tape speed and while the delays change.
    cases.push_back ({ "ShortDelaysAtALowRate", 600.0, 2, 2, 20.0, { 512, 100 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = 10.0f;
                           p.feedback = 6.0f;
                           p.rate = t < 8.0 ? 10.0f : 7.0f;
                           p.reverb = 3.0f;
                       },
                       0x6221bea4ca57f462ull });

    // The tape speed and head positions settle completely, then move again.
    cases.push_back ({ "SettleThenMoveAtALowRate", 1000.0, 1, 2, 70.0, { 512 }, false,
                       [] (Parameters& p, bool&, double t)
                       {
                           p.mode = 7.0f;
                           p.feedback = 5.0f;
                           p.sync = t < 50.0 ? 0.0f : 1.0f;
                           p.rate = t < 45.0 ? 3.0f : 8.0f;
                       },
                       0x3187496a5b9dea95ull });

    return cases;
}
} // namespace

TEST (EngineGolden, RendersMatchTheCapturedChecksums)
{
    for (const auto& c : goldenCases())
    {
        SCOPED_TRACE (c.name);
        const double dB = golden::checkAgainstCapture (renderOf (c), c.expected, c.name);
        if (std::isfinite (dB))
            std::printf ("%s: %.1f dB from the captured output (treble glide table)\n", c.name, dB);
    }
}

TEST (EngineGolden, RenderIsRepeatable)
{
    // Two engines fed the same way give the same samples, so the checksums above are stable.
    const auto cases = goldenCases();
    EXPECT_EQ (golden::hashOf (golden::render (renderOf (cases[2]))), golden::hashOf (golden::render (renderOf (cases[2]))));
}

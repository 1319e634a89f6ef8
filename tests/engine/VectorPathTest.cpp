#include "GoldenRender.h"

#include "DuckGains.h"
#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <map>
#include <string>
#include <vector>

// Every vector path the processor supports gives exactly the output of the portable path, on
// a table of scenarios that exercise the vector kernels: the reverb at every rate, in blocks
// from 1 sample up, switched off and on again, and at a rate so low that its lines are
// shorter than a run. Paths this build or processor cannot run are skipped and named.
namespace
{
using golden::Parameters;

struct PathScenario
{
    const char* name;
    golden::Render render;
};

golden::Render renderOf (double fs, double seconds, std::vector<int> blocks, golden::Configure configure)
{
    golden::Render r;
    r.fs = fs;
    r.seconds = seconds;
    r.blockSizes = std::move (blocks);
    r.configure = std::move (configure);
    return r;
}

void fullMachine (Parameters& p, bool&, double)
{
    p.mode = 10.0f;
    p.feedback = 5.5f;
    p.reverb = 6.0f;
    p.duck = 40.0f;
    p.echopan = -30.0f;
    p.revpan = 50.0f;
}

const std::vector<PathScenario>& pathScenarios()
{
    static const std::vector<PathScenario> list {
        { "FullMachine48k", renderOf (48000.0, 1.0, { 512 }, fullMachine) },
        { "FullMachine44kSmallBlocks", renderOf (44100.0, 0.5, { 1, 64, 300, 7 }, fullMachine) },
        { "FullMachine96k", renderOf (96000.0, 0.5, { 64, 1000 }, fullMachine) },
        { "FullMachine192k", renderOf (192000.0, 0.3, { 512 }, fullMachine) },
        { "ReverbOffAndOnAgain48k", renderOf (48000.0, 1.5, { 100, 512 }, [] (Parameters& p, bool& active, double t)
          {
              p.mode = t < 0.3 ? 11.0f : (t < 0.8 ? 3.0f : 9.0f);
              p.reverb = 7.0f;
              p.feedback = 4.0f;
              p.treble = t < 1.0 ? 5.0f : 8.0f;
              active = ! (t > 1.1 && t < 1.2);
          }) },
        { "LinesShorterThanARun", renderOf (3000.0, 3.0, { 512, 33 }, fullMachine) },
        // The splice moved to the record head early, so that it passes the first heads and
        // their bumps act within the render.
        { "SpliceBump48k", renderOf (48000.0, 1.8, { 512 }, [] (Parameters& p, bool& active, double t)
          {
              fullMachine (p, active, t);
              p.splice = t > 0.05 ? 1.0f : 0.0f;
          }) },
    };
    return list;
}

golden::Channels renderOn (VectorPath path, const PathScenario& s)
{
    return golden::render (s.render, [path] (TapeEchoEngine& engine) { engine.setVectorPath (path); });
}

// The portable path's output of each scenario, rendered once.
const golden::Channels& portableOutput (size_t scenario)
{
    static std::map<size_t, golden::Channels> outputs;
    auto found = outputs.find (scenario);
    if (found == outputs.end())
        found = outputs.emplace (scenario, renderOn (VectorPath::portable, pathScenarios()[scenario])).first;
    return found->second;
}

class VectorPathOutput : public ::testing::TestWithParam<VectorPath>
{
};

TEST_P (VectorPathOutput, IsBitIdenticalToThePortablePath)
{
    const VectorPath path = GetParam();
    if (! VectorPaths::isSupported (path))
        GTEST_SKIP() << VectorPaths::nameOf (path) << " skipped: not supported by this build or processor";

    TapeEchoEngine engine;
    engine.setVectorPath (path);
    engine.prepare (48000.0, 2, 2);
    EXPECT_EQ (engine.getVectorPath(), path);

    for (size_t i = 0; i < pathScenarios().size(); ++i)
    {
        const auto& s = pathScenarios()[i];
        SCOPED_TRACE (s.name);
        const golden::Channels output = renderOn (path, s);
        const golden::Channels& reference = portableOutput (i);
        ASSERT_EQ (output.size(), reference.size());

        bool finite = true;
        EXPECT_GT (golden::meanSquare (reference, finite), 1.0e-6);
        EXPECT_EQ (golden::hashOf (output), golden::hashOf (reference)) << VectorPaths::nameOf (path) << " differs from portable";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPath, VectorPathOutput, ::testing::ValuesIn (VectorPaths::all),
                          [] (const ::testing::TestParamInfo<VectorPath>& info)
                          {
                              const std::string name = VectorPaths::nameOf (info.param);
                              return name == "AVX-512" ? std::string ("AVX512") : name;
                          });

// The ducker's gains, value by value, against the scalar formula: envelopes across the whole
// range the ducker meets (silence to far above full scale, both sides of the threshold and of
// the largest attenuation), plus values the vector lanes hand to the scalar formula (NaN,
// infinity, negative), in runs that end in a partial vector.
class DuckGainsPath : public ::testing::TestWithParam<VectorPath>
{
};

TEST_P (DuckGainsPath, GiveExactlyTheScalarGainOfEachValue)
{
    const VectorPath path = GetParam();
    if (! VectorPaths::isSupported (path))
        GTEST_SKIP() << VectorPaths::nameOf (path) << " skipped: not supported by this build or processor";

    std::vector<double> envelopes { 0.0, 1.0e-300, 0.01, std::nextafter (0.01, 0.0), std::nextafter (0.01, 1.0), 1.0, 30.0 };
    unsigned seed = 99;
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        envelopes.push_back (std::pow (10.0, -14.0 + 18.0 * (double) (seed >> 8) / 16777216.0));
    }
    envelopes[1000] = std::numeric_limits<double>::quiet_NaN();
    envelopes[2001] = std::numeric_limits<double>::infinity();
    envelopes[3002] = -0.5;
    envelopes.push_back (0.2); // a partial vector at the end

    for (double amount : { 1.0e-3, 0.37, 1.0 })
    {
        DuckGains::Settings settings;
        settings.amount = amount;
        std::vector<double> gains = envelopes;
        DuckGains::kernelFor (path) (gains.data(), (int) gains.size(), settings);

        int mismatches = 0;
        for (size_t i = 0; i < envelopes.size(); ++i)
        {
            const double expected = DuckGains::gainOf (envelopes[i], settings);
            if (std::memcmp (&expected, &gains[i], sizeof expected) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << VectorPaths::nameOf (path) << " amount " << amount << ", envelope " << envelopes[i]
                              << ": " << gains[i] << " instead of " << expected;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPath, DuckGainsPath, ::testing::ValuesIn (VectorPaths::all),
                          [] (const ::testing::TestParamInfo<VectorPath>& info)
                          {
                              const std::string name = VectorPaths::nameOf (info.param);
                              return name == "AVX-512" ? std::string ("AVX512") : name;
                          });

TEST (VectorPath, AnUnsupportedRequestFallsBackToTheWidestSupportedPath)
{
    TapeEchoEngine engine;
    engine.prepare (48000.0, 1, 1);
    EXPECT_EQ (engine.getVectorPath(), VectorPaths::best());
    EXPECT_TRUE (VectorPaths::isSupported (VectorPath::portable));

    for (VectorPath path : VectorPaths::all)
        if (! VectorPaths::isSupported (path))
        {
            engine.setVectorPath (path);
            engine.prepare (48000.0, 1, 1);
            EXPECT_EQ (engine.getVectorPath(), VectorPaths::best());
        }
}
} // namespace

// The lanes' exp on its own, value by value, against FastMath::exp: arguments across the range
// the transport and the ducker give it and beyond, the ends of exp's inner range, where the
// lanes hand over to the scalar exp (overflow, the subnormal results, NaN, infinities), and
// runs that end in a partial vector.
class ExpRunPath : public ::testing::TestWithParam<VectorPath>
{
};

TEST_P (ExpRunPath, GivesExactlyFastMathExpOfEachValue)
{
    const VectorPath path = GetParam();
    if (! VectorPaths::isSupported (path))
        GTEST_SKIP() << VectorPaths::nameOf (path) << " skipped: not supported by this build or processor";

    std::vector<double> arguments { 0.0, -0.0, 1.0e-300, -1.0e-300, 0.5, 1.0, -1.0, 707.9, -707.9, 708.0, -708.0,
                                    709.7, 709.8, -740.0, -746.0, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    unsigned seed = 7;
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double u = (double) (seed >> 8) / 16777216.0;
        arguments.push_back (i % 2 == 0 ? 0.05 + 3.0 * u : -720.0 + 1440.0 * u);
    }
    for (const int count : { (int) arguments.size(), 1, 3, 5, 7, 9 })
    {
        std::vector<double> values (arguments.begin(), arguments.begin() + count);
        DuckGains::expKernelFor (path) (values.data(), count);
        int mismatches = 0;
        for (int i = 0; i < count; ++i)
        {
            const double expected = FastMath::exp (arguments[(size_t) i]);
            if (std::memcmp (&expected, &values[(size_t) i], sizeof expected) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << VectorPaths::nameOf (path) << " exp (" << arguments[(size_t) i] << "): " << values[(size_t) i]
                              << " instead of " << expected;
        }
        EXPECT_EQ (mismatches, 0) << count << " values";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPath, ExpRunPath, ::testing::ValuesIn (VectorPaths::all),
                          [] (const ::testing::TestParamInfo<VectorPath>& info)
                          {
                              const std::string name = VectorPaths::nameOf (info.param);
                              return name == "AVX-512" ? std::string ("AVX512") : name;
                          });

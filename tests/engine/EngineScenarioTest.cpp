#include "EngineScenarios.h"
#include "GoldenRender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The scenario table: every mode, the settings of every factory preset, the sample rates the
// engine refits for (44.1, 48, 96 and 192 kHz), block sizes 1, 64, 512 and a varying one,
// and glides of the rate, the treble and the loop cuts. Each render is kept as the checksum
// of its exact output, captured before the speed work on the engine (same toolchain and C
// library); making the sound faster must leave every one of them bit for bit as it was.
// The five marked FastMath were captured again when the audio path's exp, log, sine and
// cosine moved from the C library to FastMath: one to three samples of each render moved by
// one step of a float, -203 dB or less from the earlier output. The two marked spring
// sections were captured again when the all-pass sections of the spring chains began to form
// their first state as (a1 x + s2) - a1 y: one and two samples moved by one step of a float,
// -187.5 and -237.7 dB from the earlier output.
namespace
{
using golden::Parameters;

struct Scenario
{
    std::string name;
    golden::Render render;
};

// The factory presets' parameter texts as they were when the checksums were captured: the
// renders stay comparable when the presets themselves are revoiced later.
const char* const presetSettings[] = {
    "",
    "mode=0 rate=8 feedback=1 echo=4.5 bass=4 wowdepth=70",
    "mode=6 rate=1 feedback=3.5 echo=5.5 reverb=2 duck=40 duckrel=400 lowcut=200 highcut=5000",
    "sync=1 note=6 mode=2 feedback=3.5 echo=5.5 duck=35 lowcut=250 highcut=7000 wowdepth=60",
    "mode=8 rate=3 feedback=4 echo=3.5 reverb=3 duck=35 duckrel=500 lowcut=180 highcut=6000",
    "mode=0 rate=9 feedback=1.5 echo=6 treble=6 age=0 input=6 output=4.5",
    "mode=4 rate=8 feedback=1 echo=3 reverb=5 treble=6",
    "mode=7 rate=3 feedback=4 echo=5 reverb=2.5 lowcut=150 highcut=6000 duck=30 duckrel=300",
    "mode=9 rate=4 feedback=4.5 echo=4.5 reverb=3.5 lowcut=150 highcut=7000 wowdepth=110",
    "mode=3 rate=4 feedback=4 echo=5 lowcut=120 highcut=8000 wowdepth=80",
    "sync=1 note=4 mode=5 feedback=4 echo=5 reverb=2 echopan=-70 revpan=70",
    "mode=1 rate=4 feedback=4.5 echo=5 age=2 wowdepth=170 highcut=5000",
    "mode=0 rate=6 feedback=4 echo=5 treble=8 age=0 lowcut=300 wowdepth=40",
    "mode=2 rate=2 feedback=4.5 echo=5.5 bass=4 lowcut=250 highcut=2500",
    "mode=0 rate=7 feedback=2 echo=6 bass=3.5 treble=6.5 input=7 output=4",
    "mode=4 rate=10 feedback=1 echo=3.5 reverb=2.5",
    "sync=1 note=4 mode=1 feedback=4 echo=5.5 duck=70 duckrel=120 lowcut=150",
    "mode=7 rate=8 feedback=3 echo=5 reverb=1.5 input=7.5 output=3.8 age=2 highcut=4500 wowdepth=130",
    "sync=1 note=3 mode=2 feedback=4.5 echo=5 lowcut=150 highcut=8000 wowdepth=50",
    "sync=1 note=6 mode=2 feedback=4.5 echo=5 wowdepth=50",
    "sync=1 note=6 mode=1 feedback=4.5 echo=5 wowdepth=50",
    "sync=1 note=4 mode=0 feedback=5.5 echo=4.5 highcut=6000 wowdepth=20",
    "sync=1 note=4 mode=10 feedback=3.5 echo=4.5 reverb=2 wowdepth=50",
    "mode=3 rate=3 feedback=6.2 echo=5.5 lowcut=200 highcut=2500 wowdepth=120",
    "sync=1 note=3 mode=2 feedback=5 echo=5 lowcut=300 highcut=3000 duck=30 duckrel=200",
    "mode=1 rate=2 feedback=5.8 echo=6 lowcut=250 highcut=2000 duck=35 duckrel=600",
    "mode=10 rate=2 feedback=5 echo=4 reverb=5 wowdepth=110 lowcut=120 mix=60",
    "mode=10 rate=0 feedback=6 echo=4.5 reverb=6 lowcut=200 highcut=4000 wowdepth=130 mix=65",
    "mode=8 rate=1 feedback=5.5 echo=5 reverb=5 duck=80 duckrel=1000 lowcut=150 highcut=6000",
    "mode=9 rate=1 feedback=5 echo=5 reverb=4 mix=75 highcut=3000 wowdepth=150 revpan=-30 echopan=30",
    "mode=1 rate=4 feedback=4 echo=5 age=2 wowdepth=140 treble=4 highcut=4500 input=6 output=4.5",
    "mode=1 rate=5 feedback=3.5 echo=5.5 bass=1.5 treble=6.5 lowcut=600 highcut=3000",
    "mode=3 rate=5 feedback=5 echo=4.5 input=8.5 output=3.4",
    "mix=100 mode=1 rate=4 feedback=3.5 echo=8 output=6 lowcut=150 highcut=7000 age=0 wowdepth=40",
    "mix=100 mode=11 reverb=6",
    "mix=20 mode=4 rate=8 feedback=1.5 echo=5 reverb=4",
    "mode=3 rate=4 feedback=7.6 echo=5 lowcut=200 highcut=3000",
    "mode=0 rate=6 feedback=8.5 echo=4 lowcut=700 highcut=1200",
    "mode=10 rate=1 feedback=7.2 echo=4 reverb=3 highcut=1000",
    "mode=10 rate=2 feedback=5.5 echo=5 reverb=3 age=2 wowdepth=200 highcut=5000",
    "mode=7 rate=5 feedback=4 echo=4.5 reverb=3.5 echopan=-100 revpan=100 output=4.5",
};

// The engine's defaults with "id=value" pairs applied.
Parameters parametersFrom (const std::string& text)
{
    Parameters p;
    float* const fields[Parameters::count] = { &p.input, &p.rate, &p.note, &p.sync, &p.feedback, &p.echo,
                                               &p.reverb, &p.output, &p.bass, &p.treble, &p.mode, &p.age,
                                               &p.splice, &p.wetonly, &p.echoin, &p.echopan, &p.revpan,
                                               &p.wowdepth, &p.mix, &p.duck, &p.duckrel, &p.lowcut, &p.highcut };
    std::istringstream pieces (text);
    std::string piece;
    while (pieces >> piece)
    {
        const auto equals = piece.find ('=');
        const std::string id = piece.substr (0, equals);
        bool known = false;
        for (size_t i = 0; i < (size_t) Parameters::count; ++i)
            if (id == Parameters::ids[i])
            {
                *fields[i] = std::strtof (piece.c_str() + equals + 1, nullptr);
                known = true;
            }
        EXPECT_TRUE (known) << id;
    }
    return p;
}

std::string rateName (double fs)
{
    return std::to_string ((int) (fs / 100.0)); // 441, 480, 960, 1920
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;
    const auto add = [&list] (std::string name, double fs, double seconds, std::vector<int> blocks, golden::Configure configure,
                              int ins = 2, int outs = 2)
    {
        golden::Render r;
        r.fs = fs;
        r.numInputs = ins;
        r.numOutputs = outs;
        r.seconds = seconds;
        r.blockSizes = std::move (blocks);
        r.configure = std::move (configure);
        list.push_back ({ std::move (name), std::move (r) });
    };

    // Every mode, with feedback, reverb, ducking and pans.
    for (int mode = 0; mode < 12; ++mode)
        add ("Mode" + std::to_string (mode), 48000.0, 1.0, { 512 }, [mode] (Parameters& p, bool&, double)
        {
            EngineScenarios::fullMachine.apply (p);
            p.mode = (float) mode;
        });

    // The settings of every factory preset.
    for (size_t i = 0; i < std::size (presetSettings); ++i)
    {
        const Parameters preset = parametersFrom (presetSettings[i]);
        add ("Preset" + std::to_string (i), 48000.0, 0.8, { 256 }, [preset] (Parameters& p, bool&, double) { p = preset; });
    }

    // The full machine at each rate in blocks of 1, 64, 512 and of varying length.
    const std::vector<std::pair<const char*, std::vector<int>>> blockPatterns {
        { "Block1", { 1 } }, { "Block64", { 64 } }, { "Block512", { 512 } }, { "BlockVarying", { 512, 1, 77, 300, 64, 5 } }
    };
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& pattern : blockPatterns)
            add ("FullMachine" + rateName (fs) + pattern.first, fs, 0.4, pattern.second,
                 [] (Parameters& p, bool&, double) { EngineScenarios::fullMachine.apply (p); });

    // Glides at each rate: the rate knob sweeping, the treble jumping between its ends (it then
    // glides), the loop cuts switching and moving, and everything else moving at once.
    const std::vector<int> varying { 512, 64, 300, 1, 128 };
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        add ("RateSweep" + rateName (fs), fs, 0.8, varying, [] (Parameters& p, bool&, double t)
        {
            EngineScenarios::headsOnly.apply (p);
            const double phase = std::fmod (t / 0.6, 2.0);
            p.rate = (float) (10.0 * (phase < 1.0 ? phase : 2.0 - phase));
        });
        add ("TrebleGlide" + rateName (fs), fs, 0.8, varying, [] (Parameters& p, bool&, double t)
        {
            EngineScenarios::headsOnly.apply (p);
            p.treble = std::fmod (t, 0.25) < 0.125 ? 10.0f : 0.0f;
            if (t > 0.6)
                p.treble = 6.5f;
        });
        add ("LoopCutGlide" + rateName (fs), fs, 0.8, varying, [] (Parameters& p, bool&, double t)
        {
            p.mode = 7.0f;
            p.feedback = 6.5f;
            p.reverb = 3.0f;
            p.lowcut = t < 0.1 ? 20.0f : (t < 0.3 ? 400.0f : (t < 0.5 ? 60.0f : (t < 0.65 ? 20.0f : 900.0f)));
            p.highcut = t < 0.15 ? 20000.0f : (t < 0.35 ? 1500.0f : (t < 0.55 ? 9000.0f : (t < 0.7 ? 20000.0f : 2500.0f)));
        });
        add ("EverythingMoves" + rateName (fs), fs, 0.8, varying, [] (Parameters& p, bool& active, double t)
        {
            p.mode = t < 0.2 ? 10.0f : (t < 0.45 ? 3.0f : (t < 0.6 ? 11.0f : 8.0f));
            p.feedback = t < 0.3 ? 6.0f : 4.0f;
            p.reverb = t < 0.4 ? 5.0f : 7.0f;
            p.bass = t < 0.25 ? 7.0f : 2.0f;
            p.age = t < 0.35 ? 1.0f : (t < 0.55 ? 2.0f : 0.0f);
            p.wowdepth = t < 0.3 ? 150.0f : 60.0f;
            p.mix = t < 0.5 ? 50.0f : 70.0f;
            p.duck = t < 0.4 ? 0.0f : 60.0f;
            p.echopan = t < 0.3 ? -40.0f : 50.0f;
            p.revpan = t < 0.3 ? 40.0f : -20.0f;
            p.splice = t < 0.5 ? 0.0f : 1.0f;
            p.wetonly = (t > 0.62 && t < 0.7) ? 1.0f : 0.0f;
            p.input = t < 0.66 ? 5.0f : 6.5f;
            active = ! (t > 0.7 && t < 0.74);
        }, 2, 2);
    }
    return list;
}

// Checksums captured before the speed work (and after FastMath where marked), by scenario name.
const std::map<std::string, std::uint64_t>& capturedChecksums()
{
    static const std::map<std::string, std::uint64_t> checksums {
        { "Mode0", 0x80d949ddbca53032ull },
        { "Mode1", 0xbd926f33ade2b77full },
        { "Mode2", 0x562307755df94edull },
        { "Mode3", 0xdc95fe0ed6220e36ull },
        { "Mode4", 0xf5b79b4bf85a6e12ull },
        { "Mode5", 0xf18bea5536cf7b8bull },
        { "Mode6", 0xc14e9dff4e67cfcfull },
        { "Mode7", 0x28aca327edc25449ull },
        { "Mode8", 0xe9d4713d528b4419ull },
        { "Mode9", 0x240c22736568f79dull },
        { "Mode10", 0x312091dd1bbd422full },
        { "Mode11", 0x94a6a9be7c8b1542ull },
        { "Preset0", 0x850ecfbcb4e7037dull },
        { "Preset1", 0x7a0f5485100b63e0ull },
        { "Preset2", 0xef3dd0f08662519bull },
        { "Preset3", 0xc01a270c2d3671c2ull },
        { "Preset4", 0xe39988118604b2a9ull },
        { "Preset5", 0xfe541c20c46d9db0ull },
        { "Preset6", 0x1d70760a398baea7ull },
        { "Preset7", 0x91b0ecc3f7cfb8c5ull },
        { "Preset8", 0x5d5678e26a9ae5fcull },
        { "Preset9", 0x87c680a1d1913fb6ull },
        { "Preset10", 0xb7a459281081aa74ull }, // FastMath
        { "Preset11", 0xb47e9c724a6b4ee3ull },
        { "Preset12", 0xe7a9e7494366e70cull },
        { "Preset13", 0x729fefe3a987af48ull },
        { "Preset14", 0x35825da7ad8c6cecull },
        { "Preset15", 0x86c6edeb82043721ull },
        { "Preset16", 0x32bf24cf9c0fa11cull },
        { "Preset17", 0x2d85b6b9a676f1eaull },
        { "Preset18", 0x5affe397e30a3a42ull },
        { "Preset19", 0x704fb73394864c38ull },
        { "Preset20", 0x9425f6fd7b333742ull },
        { "Preset21", 0x81591e0a53407dddull },
        { "Preset22", 0x5321723dca76a22ull },
        { "Preset23", 0x461c3be8fd9830eaull },
        { "Preset24", 0xd4abdacb304a94f4ull },
        { "Preset25", 0x29fa25c484d40f27ull },
        { "Preset26", 0x1fa7e9acc1647a11ull }, // FastMath
        { "Preset27", 0x4c609f8126b94dfcull },
        { "Preset28", 0x805c378790057523ull },
        { "Preset29", 0x53af24c0cb86e5ecull },
        { "Preset30", 0xbc6545f57c79a52bull },
        { "Preset31", 0xfd7a646caed61f87ull },
        { "Preset32", 0x7090c88dbcaf1b0cull },
        { "Preset33", 0x2613061f2192e1ddull },
        { "Preset34", 0x1655e698b3c151edull }, // spring sections
        { "Preset35", 0x6a7bc55bbb164089ull },
        { "Preset36", 0x6fdf7da31b22278bull },
        { "Preset37", 0x94a84016c26401d9ull },
        { "Preset38", 0x6bbecbb0980506e9ull },
        { "Preset39", 0xb4cd933cd5e2138ull },
        { "Preset40", 0xeeeef29916c2e28aull },
        { "FullMachine441Block1", 0xb83a4ac10ac67348ull },
        { "FullMachine441Block64", 0xb83a4ac10ac67348ull },
        { "FullMachine441Block512", 0xb83a4ac10ac67348ull },
        { "FullMachine441BlockVarying", 0xb83a4ac10ac67348ull },
        { "FullMachine480Block1", 0x6068ad87ea705b97ull },
        { "FullMachine480Block64", 0x6068ad87ea705b97ull },
        { "FullMachine480Block512", 0x6068ad87ea705b97ull },
        { "FullMachine480BlockVarying", 0x6068ad87ea705b97ull },
        { "FullMachine960Block1", 0xb58a2f2df90a74ceull },
        { "FullMachine960Block64", 0xb58a2f2df90a74ceull },
        { "FullMachine960Block512", 0xb58a2f2df90a74ceull },
        { "FullMachine960BlockVarying", 0xb58a2f2df90a74ceull },
        { "FullMachine1920Block1", 0x6087d33491dc5b55ull },
        { "FullMachine1920Block64", 0x6087d33491dc5b55ull },
        { "FullMachine1920Block512", 0x6087d33491dc5b55ull },
        { "FullMachine1920BlockVarying", 0x6087d33491dc5b55ull },
        { "RateSweep441", 0x36c74063598b3aceull },
        { "TrebleGlide441", 0xe40316fb5e1796dbull },
        { "LoopCutGlide441", 0x5e599ae06104b98aull },
        { "EverythingMoves441", 0x118b2997b840e49bull },
        { "RateSweep480", 0x72feffd3cfce1be9ull },
        { "TrebleGlide480", 0xcf33823b6820c2cfull },
        { "LoopCutGlide480", 0x5f40bb68bc558f0dull },
        { "EverythingMoves480", 0xe980cf944ea30cedull },
        { "RateSweep960", 0xbaacbed3f6585fb3ull },
        { "TrebleGlide960", 0x40c3ebf435a81fbull },
        { "LoopCutGlide960", 0x6b852e382f5b85d1ull },
        { "EverythingMoves960", 0x8e2248b4fb6d8ff7ull },
        { "RateSweep1920", 0x8d91911013c680bcull }, // FastMath
        { "TrebleGlide1920", 0x17baeddabdd375d6ull }, // FastMath
        { "LoopCutGlide1920", 0xe8a2c504195572ebull }, // FastMath
        { "EverythingMoves1920", 0xb2e8bc462d2e355bull }, // spring sections
    };
    return checksums;
}

class EngineScenario : public ::testing::TestWithParam<size_t>
{
};

TEST_P (EngineScenario, OutputMatchesTheCapturedChecksum)
{
    const auto list = scenarios();
    const Scenario& s = list[GetParam()];
    const auto& checksums = capturedChecksums();
    const auto expected = checksums.find (s.name);
    ASSERT_NE (expected, checksums.end()) << "{ \"" << s.name << "\", 0x" << std::hex
                                          << golden::hashOf (golden::render (s.render)) << "ull },";

    const double dB = golden::checkAgainstCapture (s.render, expected->second, s.name.c_str());
    if (std::isfinite (dB))
        std::printf ("%s: %.1f dB from the captured output (treble glide table)\n", s.name.c_str(), dB);
}

INSTANTIATE_TEST_SUITE_P (Table, EngineScenario, ::testing::Range<size_t> (0, scenarios().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return scenarios()[info.param].name; });
} // namespace

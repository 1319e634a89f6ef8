#pragma once

#include <array>
#include <cstddef>

// The plain values of the 23 parameters the engine receives, in their own units
// (knob scale 0..10, percent, ms, Hz, pan -100..100, choice index, 0/1 for a switch).
struct EngineParameters
{
    float input = 5.0f, rate = 5.0f, note = 4.0f, sync = 0.0f, feedback = 3.0f, echo = 5.0f,
          reverb = 0.0f, output = 5.0f, bass = 5.0f, treble = 5.0f, mode = 0.0f, age = 1.0f,
          splice = 0.0f, wetonly = 0.0f, echoin = 1.0f, echopan = 0.0f, revpan = 0.0f,
          wowdepth = 100.0f, mix = 50.0f, duck = 0.0f, duckrel = 250.0f, lowcut = 20.0f,
          highcut = 20000.0f;

    static constexpr int count = 23;

    // The IDs in the order the processor hands them over (every parameter but "bypass").
    static constexpr std::array<const char*, count> ids {
        "input", "rate", "note", "sync", "feedback", "echo", "reverb", "output",
        "bass", "treble", "mode", "age", "splice", "wetonly", "echoin", "echopan",
        "revpan", "wowdepth", "mix", "duck", "duckrel", "lowcut", "highcut"
    };

    // Builds the record from values in the order of ids.
    static EngineParameters fromArray (const std::array<float, count>& v) noexcept
    {
        EngineParameters p;
        float* fields[count] = { &p.input, &p.rate, &p.note, &p.sync, &p.feedback, &p.echo,
                                 &p.reverb, &p.output, &p.bass, &p.treble, &p.mode, &p.age,
                                 &p.splice, &p.wetonly, &p.echoin, &p.echopan, &p.revpan,
                                 &p.wowdepth, &p.mix, &p.duck, &p.duckrel, &p.lowcut, &p.highcut };
        for (int i = 0; i < count; ++i)
            *fields[i] = v[static_cast<std::size_t> (i)];
        return p;
    }
};

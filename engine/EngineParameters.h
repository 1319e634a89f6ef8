#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The 23 parameters the engine receives, each once: its ID (which is also the field's name)
// and its default in own units, in the order the processor hands them over (the layout's
// order without "bypass"). The fields, ids, defaults and fromArray all come from this list.
#define TAVILON_ENGINE_PARAMETERS(X) \
    X (input, 5.0f)                  \
    X (rate, 5.0f)                   \
    X (note, 4.0f)                   \
    X (sync, 0.0f)                   \
    X (feedback, 3.0f)               \
    X (echo, 5.0f)                   \
    X (reverb, 0.0f)                 \
    X (output, 5.0f)                 \
    X (bass, 5.0f)                   \
    X (treble, 5.0f)                 \
    X (mode, 0.0f)                   \
    X (age, 1.0f)                    \
    X (splice, 0.0f)                 \
    X (wetonly, 0.0f)                \
    X (echoin, 1.0f)                 \
    X (echopan, 0.0f)                \
    X (revpan, 0.0f)                 \
    X (wowdepth, 100.0f)             \
    X (mix, 50.0f)                   \
    X (duck, 0.0f)                   \
    X (duckrel, 250.0f)              \
    X (lowcut, 20.0f)                \
    X (highcut, 20000.0f)

// The plain values of the 23 parameters the engine receives, in their own units
// (knob scale 0..10, percent, ms, Hz, pan -100..100, choice index, 0/1 for a switch).
struct EngineParameters
{
#define TAVILON_ENGINE_FIELD(name, defaultValue) float name = defaultValue;
    TAVILON_ENGINE_PARAMETERS (TAVILON_ENGINE_FIELD)
#undef TAVILON_ENGINE_FIELD

#define TAVILON_ENGINE_ONE(name, defaultValue) +1
    static constexpr int count = 0 TAVILON_ENGINE_PARAMETERS (TAVILON_ENGINE_ONE);
#undef TAVILON_ENGINE_ONE

    // The IDs in the order the processor hands them over (every parameter but "bypass").
#define TAVILON_ENGINE_ID(name, defaultValue) #name,
    static constexpr std::array<const char*, count> ids { TAVILON_ENGINE_PARAMETERS (TAVILON_ENGINE_ID) };
#undef TAVILON_ENGINE_ID

    // The defaults in own units, in the order of ids.
#define TAVILON_ENGINE_DEFAULT(name, defaultValue) defaultValue,
    static constexpr std::array<float, count> defaults { TAVILON_ENGINE_PARAMETERS (TAVILON_ENGINE_DEFAULT) };
#undef TAVILON_ENGINE_DEFAULT

    // The position of an ID in ids, or -1 when the engine has no such parameter.
    static constexpr int indexOf (std::string_view id) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (id == ids[static_cast<std::size_t> (i)])
                return i;
        return -1;
    }

    // Builds the record from values in the order of ids.
    static EngineParameters fromArray (const std::array<float, count>& v) noexcept
    {
        EngineParameters p;
        std::size_t i = 0;
#define TAVILON_ENGINE_TAKE(name, defaultValue) p.name = v[i++];
        TAVILON_ENGINE_PARAMETERS (TAVILON_ENGINE_TAKE)
#undef TAVILON_ENGINE_TAKE
        return p;
    }
};

static_assert (EngineParameters::count == 23, "every parameter but \"bypass\" reaches the engine");
static_assert (sizeof (EngineParameters) == EngineParameters::count * sizeof (float),
               "one float field per entry of the list, and nothing else");
static_assert (EngineParameters::indexOf ("input") == 0 && EngineParameters::indexOf ("highcut") == EngineParameters::count - 1
                   && EngineParameters::indexOf ("bypass") < 0,
               "the processor hands the values over in layout order, without \"bypass\"");

// The fields lie in the order of ids, so the record reads like the array it is built from.
#define TAVILON_ENGINE_OFFSET(name, defaultValue) \
    static_assert (offsetof (EngineParameters, name) == static_cast<std::size_t> (EngineParameters::indexOf (#name)) * sizeof (float), \
                   "field out of order");
TAVILON_ENGINE_PARAMETERS (TAVILON_ENGINE_OFFSET)
#undef TAVILON_ENGINE_OFFSET

#undef TAVILON_ENGINE_PARAMETERS

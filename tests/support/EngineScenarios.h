#pragma once

#include "EngineParameters.h"

// Named settings of the engine that the golden and scenario renders, the engine benchmark and
// the speed table all run. Each applies its values over whatever the parameters hold (the
// engine's defaults, as a rule); settings that move with time are written where they are used,
// on top of one of these.
namespace EngineScenarios
{
struct Scenario
{
    const char* name;
    void (*apply) (EngineParameters&);
};

// Every head with feedback, the reverb, ducking and the echo and reverb panned apart.
inline constexpr Scenario fullMachine { "full machine", [] (EngineParameters& p)
{
    p.mode = 10.0f;
    p.feedback = 5.0f;
    p.reverb = 5.0f;
    p.duck = 50.0f;
    p.echopan = -30.0f;
    p.revpan = 30.0f;
} };

// The full machine with the echo and the reverb left in the middle.
inline constexpr Scenario fullMachineCentred { "full machine centred", [] (EngineParameters& p)
{
    p.mode = 10.0f;
    p.feedback = 5.0f;
    p.reverb = 5.0f;
    p.duck = 50.0f;
} };

// Heads 2 and 3 with feedback, no reverb.
inline constexpr Scenario headsOnly { "heads only", [] (EngineParameters& p)
{
    p.mode = 3.0f;
    p.feedback = 5.0f;
} };

// The reverb alone, no heads.
inline constexpr Scenario reverbOnly { "reverb only", [] (EngineParameters& p)
{
    p.mode = 11.0f;
    p.reverb = 5.0f;
} };
} // namespace EngineScenarios

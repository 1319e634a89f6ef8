#pragma once

// Where the host tests find the built plug-in and the state corpus. The build gives its own
// paths; the environment variables TAVILON_VST3_PATH, TAVILON_LV2_PATH and TAVILON_STATE_CORPUS
// override them, for a build that runs on another system (the Windows build under Wine, which
// sees the files under other names) and for the installed package's copies.

#include <JuceHeader.h>

namespace HostPaths
{
inline juce::File fromEnvironmentOr (const char* variable, const char* builtIn)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    return juce::File (value.isNotEmpty() ? value : juce::String (builtIn));
}

// The bundle folder "Tavilon.vst3", as a user installs it.
inline juce::File bundle() { return fromEnvironmentOr ("TAVILON_VST3_PATH", TAVILON_VST3_PATH); }

// The module binary inside the bundle.
inline juce::File binary()
{
#if JUCE_WINDOWS
    return bundle().getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile ("Tavilon.vst3");
#else
    return bundle().getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile ("Tavilon.so");
#endif
}

// What JUCE's VST3 hosting is given: the bundle on Linux; on Windows JUCE 7.0.5 loads the
// module file named, so it is given the binary inside the bundle (a DAW resolves bundles
// itself).
inline juce::File hostingPath()
{
#if JUCE_WINDOWS
    return binary();
#else
    return bundle();
#endif
}

// The bundle folder "Tavilon.lv2", and the plug-in's URI in it (none where no LV2 is built).
#ifdef TAVILON_LV2_PATH
inline juce::File lv2Bundle() { return fromEnvironmentOr ("TAVILON_LV2_PATH", TAVILON_LV2_PATH); }
inline juce::String lv2Uri() { return TAVILON_LV2_URI; }
#else
inline juce::File lv2Bundle() { return {}; }
inline juce::String lv2Uri() { return {}; }
#endif

// The saved states of the factory presets (tests/fuzz/corpus/state).
inline juce::File stateCorpus() { return fromEnvironmentOr ("TAVILON_STATE_CORPUS", TAVILON_STATE_CORPUS); }
} // namespace HostPaths

#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Command line of tavilon-render, parsed without touching any file.
struct RenderOptions
{
    std::string preset;                                 // factory name or preset file; empty = none
    std::vector<std::pair<std::string, double>> sets;   // --set ID=VALUE, in order
    double sampleRate = 48000.0;                        // used only without an input file
    bool sampleRateGiven = false;
    int blockSize = 512;
    double tempo = 120.0;                               // 0 = the host supplies no tempo
    double tailSeconds = 2.0;
    int inputChannels = 2;
    int outputChannels = 2;
    std::string inputPath;                              // empty = the built-in demo phrase
    std::string outputPath;
    std::string stateInPath;                            // state block restored before the render; empty = none
    std::string stateOutPath;                           // state block written after the render; empty = none
    bool listPresets = false;                           // list the presets instead of rendering
};

// Parses the arguments after the program name. On failure returns nothing and sets error
// to a one-line message.
std::optional<RenderOptions> parseRenderOptions (const std::vector<std::string>& arguments, std::string& error);

// Reads a whole string as a finite number; false for anything else.
bool parseNumber (const std::string& text, double& value);

extern const char* const renderUsage;

/*
 * Turns the argument list into a RenderOptions in one pass from left to right. Options store their
 * values as they are met, while other arguments collect as files whose roles are settled after the
 * loop. The first error ends parsing with a message and no result. A repeated option overwrites
 * its earlier value, except --set, which adds an entry each time.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const renderUsage =
    "usage: tavilon-render [--state-in FILE] [--preset NAME|FILE] [--set ID=VALUE]... [--rate HZ] [--block N] "
    "[--tempo BPM] [--tail SECONDS] [--channels IN:OUT] [--state-out FILE] [INPUT.wav] OUTPUT.wav\n"
    "       tavilon-render --list-presets";

// Leaves value untouched on failure. strtod skips leading blanks, so " 5" passes while "5 " fails
// on the remaining character. It also reads "inf" and "nan", which the isfinite test turns away,
// and it follows the decimal point of the current C locale.
bool parseNumber (const std::string& text, double& value)
{
    if (text.empty())
        return false;
    // strtod never clears errno, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

std::optional<RenderOptions> parseRenderOptions (const std::vector<std::string>& arguments, std::string& error)
{
    RenderOptions options;
    std::vector<std::string> files;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& arg = arguments[i];

        // Parsing goes on after this, so a bad option later in the list is still an error.
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            continue;
        }

        // A lone "-" counts as a file. A file name that starts with a dash needs a path in front,
        // such as ./-x.wav.
        if (arg.size() > 1 && arg[0] == '-' && arg != "-")
        {
            std::string name = arg, inlineValue;
            bool hasInlineValue = false;
            // Cuts at the first equals sign only, so --set=mix=0.5 gives the name --set and the
            // value mix=0.5.
            if (const auto eq = arg.find ('='); arg.rfind ("--", 0) == 0 && eq != std::string::npos)
            {
                name = arg.substr (0, eq);
                inlineValue = arg.substr (eq + 1);
                hasInlineValue = true;
            }

            // An option needs an entry here as well as a branch below; without the entry it is
            // refused before its value is read.
            static const char* known[] = { "--preset", "--set", "--rate", "--block", "--tempo", "--tail", "--channels", "--state-in", "--state-out" };
            bool isKnown = false;
            for (auto* k : known)
                isKnown = isKnown || name == k;
            if (! isKnown)
            {
                error = "unknown option '" + arg + "'";
                return std::nullopt;
            }

            std::string value;
            if (hasInlineValue)
                value = inlineValue;
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
            {
                error = "option " + name + " needs a value";
                return std::nullopt;
            }

            double number = 0.0;
            // Both limits are allowed values. The parsed result is left in number, which callers
            // use only after a true return.
            const auto needNumber = [&] (const char* what, double low, double high)
            {
                if (! parseNumber (value, number) || number < low || number > high)
                {
                    error = "option " + name + ": '" + value + "' is not " + what;
                    return false;
                }
                return true;
            };

            if (name == "--preset")
            {
                if (value.empty())
                {
                    error = "option --preset needs a preset name or file";
                    return std::nullopt;
                }
                options.preset = value;
            }
            else if (name == "--state-in" || name == "--state-out")
            {
                if (value.empty())
                {
                    error = "option " + name + " needs a file";
                    return std::nullopt;
                }
                (name == "--state-in" ? options.stateInPath : options.stateOutPath) = value;
            }
            else if (name == "--set")
            {
                // An equals sign at position 0 would mean an empty ID. Whether the ID exists is
                // not checked here.
                const auto eq = value.find ('=');
                if (eq == std::string::npos || eq == 0)
                {
                    error = "option --set: '" + value + "' is not ID=VALUE";
                    return std::nullopt;
                }
                double v = 0.0;
                if (! parseNumber (value.substr (eq + 1), v))
                {
                    error = "option --set: value '" + value.substr (eq + 1) + "' of " + value.substr (0, eq) + " is not a number";
                    return std::nullopt;
                }
                options.sets.emplace_back (value.substr (0, eq), v);
            }
            else if (name == "--rate")
            {
                if (! needNumber ("a sample rate between 8000 and 384000 Hz", 8000.0, 384000.0))
                    return std::nullopt;
                options.sampleRate = number;
                // Tells an explicit --rate 48000 from the default of the same value.
                options.sampleRateGiven = true;
            }
            else if (name == "--block")
            {
                // 512.5 is within the range but differs from its floor of 512, so it is refused.
                // The range keeps the cast to int exact.
                if (! needNumber ("a block size between 1 and 65536", 1.0, 65536.0) || number != std::floor (number))
                {
                    error = "option --block: '" + value + "' is not a block size between 1 and 65536";
                    return std::nullopt;
                }
                options.blockSize = (int) number;
            }
            else if (name == "--tempo")
            {
                if (! needNumber ("a tempo between 0 and 10000 BPM", 0.0, 10000.0))
                    return std::nullopt;
                options.tempo = number;
            }
            else if (name == "--tail")
            {
                if (! needNumber ("a tail between 0 and 3600 seconds", 0.0, 3600.0))
                    return std::nullopt;
                options.tailSeconds = number;
            }
            else if (name == "--channels")
            {
                if (value == "1:1" || value == "1:2" || value == "2:2")
                {
                    // The value is one of three exact strings here, so positions 0 and 2 are
                    // single digits: "1:2" gives 1 and 2.
                    options.inputChannels = value[0] - '0';
                    options.outputChannels = value[2] - '0';
                }
                else
                {
                    error = "option --channels: layout '" + value + "' is not supported (1:1, 1:2 or 2:2)";
                    return std::nullopt;
                }
            }
        }
        else
        {
            files.push_back (arg);
        }
    }

    // Other options may accompany the listing and have been checked by now; outputPath stays empty
    // in this result.
    if (options.listPresets)
    {
        if (! files.empty())
        {
            error = "--list-presets takes no files";
            return std::nullopt;
        }
        return options;
    }

    if (files.empty())
    {
        error = "no output file given";
        return std::nullopt;
    }
    if (files.size() > 2)
    {
        error = "too many files: '" + files[2] + "'";
        return std::nullopt;
    }

    // The last file is the output, so a single file leaves inputPath empty, and "a.wav b.wav"
    // reads a.wav and writes b.wav.
    options.outputPath = files.back();
    if (files.size() == 2)
        options.inputPath = files.front();

    return options;
}

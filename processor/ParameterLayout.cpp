/*
 * Turns parameter values into display text, turns typed text back into values, and builds the
 * parameter layout the processor hands to its parameter tree. Typed text arrives at a parameter,
 * which passes it to the reader it was built with; the reader strips case and spaces, splits off
 * the leading number and matches what is left against the units it accepts. The result is in own
 * units and is normalised only at the end, by the parameter's range. A reader that returns nothing
 * leaves the parameter where it is. Defaults come from the engine's list by ID, so IDs here have
 * to match that list.
 */
#include "ParameterLayout.h"

#include "ModeTable.h"
#include "TapeAge.h"
#include "TapeEchoProcessor.h"
#include "TapeTransport.h"

#include <cmath>
#include <cstring>

juce::String ParameterText::formatPan (float value)
{
    const int amount = juce::roundToInt (std::abs (value));
    // Tested after rounding, so -0.4 reads "C" rather than "0 L".
    if (amount == 0)
        return "C";
    return juce::String (amount) + (value < 0.0f ? " L" : " R");
}

juce::String ParameterText::formatFrequency (float value)
{
    // The limits are compared with the unrounded value, so 999.6 still takes this branch and reads
    // "1000 Hz".
    if (value < 1000.0f)
        return juce::String (juce::roundToInt (value)) + " Hz";
    if (value < 10000.0f)
        return juce::String (value / 1000.0f, 2) + " kHz";
    return juce::String (value / 1000.0f, 1) + " kHz";
}

juce::String ParameterText::formatLowCut (float value)
{
    // The small margin above the range's start of 20 Hz lets a value that comes back from the 0..1
    // scale slightly off still read "Off".
    return value <= 20.002f ? juce::String ("Off") : formatFrequency (value);
}

juce::String ParameterText::formatHighCut (float value)
{
    return value >= 19998.0f ? juce::String ("Off") : formatFrequency (value);
}

namespace
{
// The text in lower case without any spaces: "2 kHz" -> "2khz", "Heads 2+3 + Reverb" -> "heads2+3+reverb".
juce::String compact (const juce::String& text)
{
    juce::String result;
    // The no-break space is named separately, so that text pasted with one between number and unit
    // still matches.
    for (auto c : text.toLowerCase())
        if (! juce::CharacterFunctions::isWhitespace (c) && c != 0xa0)
            result << juce::String::charToString (c);
    return result;
}

struct LeadingNumber
{
    double number;
    juce::String rest;
};

// The number a compact text starts with (a sign, then digits with at most one point) and what
// follows it. Only plain decimals: "1,5", "1e3", "nan" and "inf" are not numbers here.
std::optional<LeadingNumber> leadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool negative = false;
    // At most one sign is taken; a second one stops the digit loop at once, so "--5" has no digits
    // and is refused.
    if (*p == '+' || *p == '-' || *p == 0x2212) // U+2212 is the minus sign
    {
        negative = *p != '+';
        ++p;
    }

    juce::String digits;
    bool point = false;
    int count = 0;
    for (;; ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            ++count;
        else if (c != '.' || point)
            break;
        // A second point ends the number: "1.2.3" gives 1.2 with ".3" left over, which matches no
        // unit and so is refused by the caller.
        point = point || c == '.';
        digits << juce::String::charToString (c);
    }

    const double number = digits.getDoubleValue();
    // A lone sign or point has no digits, and a very long run of digits can overflow to infinity;
    // neither counts as a number.
    if (count == 0 || ! std::isfinite (number))
        return std::nullopt;
    return LeadingNumber { negative ? -number : number, juce::String (p) };
}

struct Unit
{
    // Must be lower case without spaces, because it is compared with compacted text.
    const char* name;
    double factor; // to own units
};

// A number followed by one of the units (compact; "" for a bare number).
std::optional<float> numberWithUnit (const juce::String& compactText, std::initializer_list<Unit> units)
{
    // The whole remainder has to equal a unit, so trailing text makes the reading fail. "0.25 s"
    // arrives as "0.25s", splits into 0.25 and "s", and with factor 1000 gives 250. The clamp
    // comes before the cast, so a huge number stays finite as a float.
    if (const auto reading = leadingNumber (compactText))
        for (const auto& unit : units)
            if (reading->rest == unit.name)
                return (float) juce::jlimit (-1.0e9, 1.0e9, reading->number * unit.factor); // no range reaches that far
    return std::nullopt;
}

// A number of steps from 0 to last, rounded to the nearest.
std::optional<float> step (std::optional<float> value, int last)
{
    if (! value)
        return std::nullopt;
    // Clamped before rounding, so the result stays within 0..last: with last = 4, 2.5 gives 3 and
    // 99 gives 4.
    return std::floor (juce::jlimit (0.0f, (float) last, *value) + 0.5f);
}
} // namespace

std::optional<float> ParameterText::readPlain (const juce::String& text)
{
    return numberWithUnit (compact (text), { { "", 1.0 } });
}

std::optional<float> ParameterText::readPercent (const juce::String& text)
{
    return numberWithUnit (compact (text), { { "", 1.0 }, { "%", 1.0 } });
}

std::optional<float> ParameterText::readMilliseconds (const juce::String& text)
{
    return numberWithUnit (compact (text), { { "", 1.0 }, { "ms", 1.0 }, { "msec", 1.0 }, { "s", 1000.0 }, { "sec", 1000.0 } });
}

std::optional<float> ParameterText::readPan (const juce::String& text)
{
    const auto c = compact (text);
    if (c == "c" || c == "centre" || c == "center")
        return 0.0f;

    // An amount without a sign, with its side before or after it.
    const Unit sides[] = { { "left", -1.0 }, { "right", 1.0 }, { "l", -1.0 }, { "r", 1.0 } };
    // The factor serves as the side's sign here. "L30" becomes "l30": it does not end with "l" but
    // starts with it, so "30" is read and -30 returned.
    for (const auto& side : sides)
    {
        const int length = (int) std::strlen (side.name);
        std::optional<float> amount;
        if (c.endsWith (side.name))
            amount = readPlain (c.dropLastCharacters (length));
        if (! amount && c.startsWith (side.name))
            amount = readPlain (c.substring (length));

        // A sign together with a side is refused: "-30 L" fails here, and the plain reading below
        // fails too because of the "l" left over.
        if (amount && *amount >= 0.0f)
            return (float) side.factor * *amount;
    }
    return readPlain (c); // the signed amount
}

std::optional<float> ParameterText::readFrequency (const juce::String& text, float offValue)
{
    const auto c = compact (text);
    // Each caller passes the end of its range at which the matching formatter shows "Off", so the
    // text survives a round trip.
    if (c == "off")
        return offValue;
    return numberWithUnit (c, { { "", 1.0 }, { "hz", 1.0 }, { "k", 1000.0 }, { "khz", 1000.0 } });
}

std::optional<float> ParameterText::readChoice (const juce::String& text, const juce::StringArray& names)
{
    const auto c = compact (text);
    // Names are tried before numbers, so a name made up of digits wins over the index of the same
    // value. Both sides are compacted, and the first match counts.
    for (int i = 0; i < names.size(); ++i)
        if (compact (names[i]) == c)
            return (float) i;
    // The index counts from 0, and one past the end selects the last name.
    return step (numberWithUnit (c, { { "", 1.0 } }), names.size() - 1);
}

std::optional<float> ParameterText::readSwitch (const juce::String& text)
{
    const auto c = compact (text);
    if (c == "on" || c == "yes" || c == "true")
        return 1.0f;
    if (c == "off" || c == "no" || c == "false")
        return 0.0f;
    // Rounded and clamped to 0 or 1: "0.5" and "7" both switch on, "0.4" switches off.
    return step (numberWithUnit (c, { { "", 1.0 } }), 1);
}

double ParameterRanges::duckReleaseSkew()
{
    // JUCE raises the linear position to the power of the skew. 250 ms lies at 200 / 950 = 0.2105
    // of the range, and ln 0.5 / ln 0.2105 is about 0.445, so 0.2105 to that power gives 0.5.
    return std::log (0.5) / std::log ((250.0 - 50.0) / (1000.0 - 50.0));
}

// Position p maps to start * (end / start)^p, so the middle is the geometric mean: 20..1000 gives
// about 141 at 0.5. Both ends must be above 0 and must differ, since the inverse divides by the
// logarithm of their ratio.
juce::NormalisableRange<float> ParameterRanges::logarithmic (float start, float end)
{
    // Worked out in double precision: in float, every save and restore of a state moved a
    // value by a few steps of the last digit.
    return juce::NormalisableRange<float> (
        start, end,
        [] (float a, float b, float p) { return (float) ((double) a * std::pow ((double) b / a, (double) juce::jlimit (0.0f, 1.0f, p))); },
        [] (float a, float b, float v)
        {
            // Clamping first keeps zero and negative values away from the logarithm.
            const double clamped = juce::jlimit (a, b, v);
            return (float) juce::jlimit (0.0, 1.0, std::log (clamped / a) / std::log ((double) b / a));
        },
        [] (float a, float b, float v) { return juce::jlimit (a, b, v); });
}

namespace
{
// A JUCE parameter that reads typed text with its own reader. A host's text field cannot refuse
// what the user typed, so text that names no value leaves the parameter where it is.
template <typename Parameter>
class TypedTextParameter final : public Parameter
{
public:
    template <typename... Args>
    explicit TypedTextParameter (ParameterText::Reader readerToUse, Args&&... args)
        : Parameter (std::forward<Args> (args)...), reader (std::move (readerToUse))
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        // The reader's value is in own units and may lie outside the range; the conversion limits
        // it, so "20" typed into a 0..10 knob gives 1.0, its maximum.
        if (const auto typedValue = reader (text))
            return this->convertTo0to1 (*typedValue);
        // Already normalised, so it is returned without conversion.
        return static_cast<const juce::AudioProcessorParameter&> (*this).getValue(); // private in the JUCE classes
    }

private:
    const ParameterText::Reader reader;
};

template <typename Parameter, typename... Args>
std::unique_ptr<Parameter> makeParameter (ParameterText::Reader reader, Args&&... args)
{
    return std::make_unique<TypedTextParameter<Parameter>> (std::move (reader), std::forward<Args> (args)...);
}

// The default of a parameter the engine receives, from the engine's own list.
float engineDefault (const char* id)
{
    const int index = EngineParameters::indexOf (id);
    jassert (index >= 0);
    // The assertion acts in debug builds only; elsewhere an unknown ID gets 0.
    return index >= 0 ? EngineParameters::defaults[(size_t) index] : 0.0f;
}

template <size_t size>
juce::StringArray namesOf (const std::array<const char*, size>& names)
{
    return juce::StringArray (names.data(), (int) size);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TapeEchoProcessor::createParameterLayout()
{
    using namespace juce;

    const auto oneDecimal = [] (float v, int) { return String (v, 1); };
    const auto percent = [] (float v, int) { return String (roundToInt (v)) + " %"; };
    const auto milliseconds = [] (float v, int) { return String (roundToInt (v)) + " ms"; };
    const auto pan = [] (float v, int) { return ParameterText::formatPan (v); };

    const auto knob = [&] (const char* id, const char* name)
    {
        return makeParameter<AudioParameterFloat> (ParameterText::readPlain, ParameterID { id, 1 }, name, NormalisableRange<float> (0.0f, 10.0f),
                                                   engineDefault (id), AudioParameterFloatAttributes().withStringFromValueFunction (oneDecimal));
    };

    const auto notes = namesOf (TransportTuning::noteNames);
    const auto modes = namesOf (ModeTable::names);
    const auto ages = namesOf (TapeAge::names);

    const auto choice = [] (const char* id, const char* name, const StringArray& names)
    {
        // The names are captured by copy because the reader lives as long as the parameter, while
        // the arrays it is given are locals of this function.
        return makeParameter<AudioParameterChoice> ([names] (const String& text) { return ParameterText::readChoice (text, names); },
                                                    ParameterID { id, 1 }, name, names, (int) engineDefault (id));
    };
    const auto makeToggle = [] (const char* id, const char* name, bool defaultValue)
    {
        return makeParameter<AudioParameterBool> (ParameterText::readSwitch, ParameterID { id, 1 }, name, defaultValue);
    };
    const auto toggle = [&] (const char* id, const char* name) { return makeToggle (id, name, engineDefault (id) >= 0.5f); };

    AudioProcessorValueTreeState::ParameterLayout layout;
    // The order of these calls is the host's parameter order and also that of trackedParameters,
    // by which slot values are stored. The processor's constructor looks up each engine ID and
    // uses the parameter it finds, so an ID missing here would leave it with a null pointer.
    layout.add (knob ("input", "Input"),
                knob ("rate", "Rate"),
                choice ("note", "Note", notes),
                toggle ("sync", "Sync"),
                knob ("feedback", "Feedback"),
                knob ("echo", "Echo"),
                knob ("reverb", "Reverb"),
                knob ("output", "Output"),
                knob ("bass", "Bass"),
                knob ("treble", "Treble"),
                choice ("mode", "Mode", modes),
                choice ("age", "Tape", ages),
                toggle ("splice", "Move splice"),
                toggle ("wetonly", "Wet only"),
                toggle ("echoin", "Echo input"));

    for (auto [id, name] : { std::pair { "echopan", "Echo pan" }, std::pair { "revpan", "Reverb pan" } })
        layout.add (makeParameter<AudioParameterFloat> (ParameterText::readPan, ParameterID { id, 1 }, name, NormalisableRange<float> (-100.0f, 100.0f),
                                                        engineDefault (id), AudioParameterFloatAttributes().withStringFromValueFunction (pan)));

    // Not an engine parameter: the engine gets it as its active flag.
    layout.add (makeToggle ("bypass", "Bypass", false));

    // These parameters carry version hint 2 where the ones above carry 1; JUCE uses the hint to
    // order parameters in Audio Units, so changing it can shift the order a host sees.
    const auto floatV2 = [] (const char* id, const char* name, ParameterText::Reader reader, NormalisableRange<float> range,
                             std::function<String (float, int)> text)
    {
        return makeParameter<AudioParameterFloat> (std::move (reader), ParameterID { id, 2 }, name, range, engineDefault (id),
                                                   AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text)));
    };
    const auto lowCutText = [] (float v, int) { return ParameterText::formatLowCut (v); };
    const auto highCutText = [] (float v, int) { return ParameterText::formatHighCut (v); };
    // 20 Hz is the start of the low cut's range and 20000 Hz, below, the end of the high cut's; a
    // changed range needs its reader and formatter changed with it.
    const auto lowCutReader = [] (const String& text) { return ParameterText::readFrequency (text, 20.0f); };
    const auto highCutReader = [] (const String& text) { return ParameterText::readFrequency (text, 20000.0f); };

    layout.add (floatV2 ("wowdepth", "Wow / Flutter", ParameterText::readPercent, NormalisableRange<float> (0.0f, 200.0f), percent),
                floatV2 ("mix", "Mix", ParameterText::readPercent, NormalisableRange<float> (0.0f, 100.0f), percent),
                floatV2 ("duck", "Duck", ParameterText::readPercent, NormalisableRange<float> (0.0f, 100.0f), percent),
                floatV2 ("duckrel", "Duck release", ParameterText::readMilliseconds,
                         NormalisableRange<float> (50.0f, 1000.0f, 0.0f, (float) ParameterRanges::duckReleaseSkew()), milliseconds),
                floatV2 ("lowcut", "Loop low cut", lowCutReader, ParameterRanges::logarithmic (20.0f, 1000.0f), lowCutText),
                floatV2 ("highcut", "Loop high cut", highCutReader, ParameterRanges::logarithmic (1000.0f, 20000.0f), highCutText));
    return layout;
}

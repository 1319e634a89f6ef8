/*
 * Holds the built-in preset table and the code that applies a preset to the tracked parameters and
 * tells whether they have moved away from it since. A preset's text becomes a map of ids to
 * values, applyPresetValues sets the parameters from it, and the preset's name and file path go
 * into the parameter tree. Those two properties are the only record of which preset is loaded:
 * getFactoryPresetIndex finds the table row from them, and isPresetModified compares against that
 * row or, for a user preset, against userPresetValues. Loading and comparing skip the same
 * parameters through isPresetExcluded.
 */
#include "FactoryPresets.h"

#include "PresetScope.h"
#include "StateKeys.h"
#include "TapeEchoProcessor.h"

#include <cmath>

// A row lists only what differs from the parameter defaults, so changing a default changes the
// sound of the rows that do not name that parameter. Names must stay unique, and a renamed row is
// no longer found by states saved under its old name, because the lookup goes by name. The array
// size must follow the number of rows, here and in the header: with too few rows the last ones
// would hold null pointers.
const std::array<FactoryPreset, 41> factoryPresets { {
    { "", "Default", "" },
    { "Vocals", "Vocal Slap", "mode=0 rate=8 feedback=1 echo=4.5 bass=4 wowdepth=70" },
    { "Vocals", "Ballad Throw", "mode=6 rate=1 feedback=3.5 echo=5.5 reverb=2 duck=40 duckrel=400 lowcut=200 highcut=5000" },
    { "Vocals", "Pop Vocal Eighths", "sync=1 note=6 mode=2 feedback=3.5 echo=5.5 duck=35 lowcut=250 highcut=7000 wowdepth=60" },
    { "Vocals", "Vocal Halo", "mode=8 rate=3 feedback=4 echo=3.5 reverb=3 duck=35 duckrel=500 lowcut=180 highcut=6000" },
    { "Guitar", "Rockabilly Slap", "mode=0 rate=9 feedback=1.5 echo=6 treble=6 age=0 input=6 output=4.5" },
    { "Guitar", "Surf Spring", "mode=4 rate=8 feedback=1 echo=3 reverb=5 treble=6" },
    { "Guitar", "Lead Solo Echo", "mode=7 rate=3 feedback=4 echo=5 reverb=2.5 lowcut=150 highcut=6000 duck=30 duckrel=300" },
    { "Guitar", "Arpeggio Bloom", "mode=9 rate=4 feedback=4.5 echo=4.5 reverb=3.5 lowcut=150 highcut=7000 wowdepth=110" },
    { "Synth", "Synth Lead Echo", "mode=3 rate=4 feedback=4 echo=5 lowcut=120 highcut=8000 wowdepth=80" },
    { "Synth", "Wide Arp Echo", "sync=1 note=4 mode=5 feedback=4 echo=5 reverb=2 echopan=-70 revpan=70" },
    { "Synth", "Analog Drift", "mode=1 rate=4 feedback=4.5 echo=5 age=2 wowdepth=170 highcut=5000" },
    { "Synth", "Glass Pluck", "mode=0 rate=6 feedback=4 echo=5 treble=8 age=0 lowcut=300 wowdepth=40" },
    { "Bass", "Dub Bass Echo", "mode=2 rate=2 feedback=4.5 echo=5.5 bass=4 lowcut=250 highcut=2500" },
    { "Bass", "Rubber Bass Slap", "mode=0 rate=7 feedback=2 echo=6 bass=3.5 treble=6.5 input=7 output=4" },
    { "Drums", "Drum Room Slap", "mode=4 rate=10 feedback=1 echo=3.5 reverb=2.5" },
    { "Drums", "Ducked Drum Echo", "sync=1 note=4 mode=1 feedback=4 echo=5.5 duck=70 duckrel=120 lowcut=150" },
    { "Drums", "Tape Smash Drums", "mode=7 rate=8 feedback=3 echo=5 reverb=1.5 input=7.5 output=3.8 age=2 highcut=4500 wowdepth=130" },
    { "Tempo Sync", "Dotted Eighth", "sync=1 note=3 mode=2 feedback=4.5 echo=5 lowcut=150 highcut=8000 wowdepth=50" },
    { "Tempo Sync", "Eighth Notes", "sync=1 note=6 mode=2 feedback=4.5 echo=5 wowdepth=50" },
    { "Tempo Sync", "Eighth Triplets", "sync=1 note=6 mode=1 feedback=4.5 echo=5 wowdepth=50" },
    { "Tempo Sync", "Sixteenth Ripple", "sync=1 note=4 mode=0 feedback=5.5 echo=4.5 highcut=6000 wowdepth=20" },
    { "Tempo Sync", "Cross Rhythm", "sync=1 note=4 mode=10 feedback=3.5 echo=4.5 reverb=2 wowdepth=50" },
    { "Dub", "Dub Spiral", "mode=3 rate=3 feedback=6.2 echo=5.5 lowcut=200 highcut=2500 wowdepth=120" },
    { "Dub", "Skank Chops", "sync=1 note=3 mode=2 feedback=5 echo=5 lowcut=300 highcut=3000 duck=30 duckrel=200" },
    { "Dub", "Steppers Throw", "mode=1 rate=2 feedback=5.8 echo=6 lowcut=250 highcut=2000 duck=35 duckrel=600" },
    { "Ambient", "Pad Wash", "mode=10 rate=2 feedback=5 echo=4 reverb=5 wowdepth=110 lowcut=120 mix=60" },
    { "Ambient", "Cloud Bank", "mode=10 rate=0 feedback=6 echo=4.5 reverb=6 lowcut=200 highcut=4000 wowdepth=130 mix=65" },
    { "Ambient", "Slow Bloom", "mode=8 rate=1 feedback=5.5 echo=5 reverb=5 duck=80 duckrel=1000 lowcut=150 highcut=6000" },
    { "Ambient", "Distant Shore", "mode=9 rate=1 feedback=5 echo=5 reverb=4 mix=75 highcut=3000 wowdepth=150 revpan=-30 echopan=30" },
    { "Lo-Fi", "Worn Out Tape", "mode=1 rate=4 feedback=4 echo=5 age=2 wowdepth=140 treble=4 highcut=4500 input=6 output=4.5" },
    { "Lo-Fi", "Telephone Echo", "mode=1 rate=5 feedback=3.5 echo=5.5 bass=1.5 treble=6.5 lowcut=600 highcut=3000" },
    { "Lo-Fi", "Saturated Loop", "mode=3 rate=5 feedback=5 echo=4.5 input=8.5 output=3.4" },
    { "Bus", "Echo Return", "mix=100 mode=1 rate=4 feedback=3.5 echo=8 output=6 lowcut=150 highcut=7000 age=0 wowdepth=40" },
    { "Bus", "Spring Return", "mix=100 mode=11 reverb=6" },
    { "Bus", "Subtle Ambience", "mix=20 mode=4 rate=8 feedback=1.5 echo=5 reverb=4" },
    { "FX", "Runaway Loop", "mode=3 rate=4 feedback=7.6 echo=5 lowcut=200 highcut=3000" },
    { "FX", "Siren Spiral", "mode=0 rate=6 feedback=8.5 echo=4 lowcut=700 highcut=1200" },
    { "FX", "Dark Drone", "mode=10 rate=1 feedback=7.2 echo=4 reverb=3 highcut=1000" },
    { "FX", "Melting Tape", "mode=10 rate=2 feedback=5.5 echo=5 reverb=3 age=2 wowdepth=200 highcut=5000" },
    { "FX", "Echo L / Spring R", "mode=7 rate=5 feedback=4 echo=4.5 reverb=3.5 echopan=-100 revpan=100 output=4.5" },
} };

namespace
{
// The normalised value a preset asks of a parameter: its default when the preset does not
// name it or names it with an unusable value.
float presetTarget (const juce::RangedAudioParameter& parameter, const PresetValues& values)
{
    // Values in the map are in the parameter's own units, while the result is normalised to 0..1
    // for setValueNotifyingHost. A value outside the parameter's range ends at the nearest limit.
    const auto entry = values.find (parameter.paramID);
    if (entry == values.end() || ! std::isfinite (entry->second))
        return parameter.getDefaultValue();
    return parameter.convertTo0to1 (entry->second);
}
} // namespace

juce::String TapeEchoProcessor::getCurrentPresetName() const
{
    // A tree without the property counts as "Default", which getFactoryPresetIndex then resolves
    // to row 0.
    return parameters.state.getProperty (StateKeys::preset, "Default").toString();
}

juce::File TapeEchoProcessor::getCurrentPresetFile() const
{
    const auto path = parameters.state.getProperty (StateKeys::presetFile).toString();

    // A path restored from a host project is outside input: anything but an absolute path
    // names no file here.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

bool TapeEchoProcessor::isMixLocked() const
{
    // The lock is a property of the parameter tree, so it is saved and restored with the host's
    // state. Without the property, mix is unlocked.
    return (bool) parameters.state.getProperty (StateKeys::mixLock, false);
}

PresetValues parsePresetText (const juce::String& text)
{
    PresetValues values;

    for (const auto& piece : juce::StringArray::fromTokens (text, " ", {}))
    {
        // For "rate=8" the sign is at index 4, giving the id "rate" and the value 8. The test
        // below drops index -1 (no sign, as in the empty piece between two spaces) and index 0 (no
        // id).
        const int equals = piece.indexOfChar ('=');
        if (equals <= 0)
            continue;

        values[piece.substring (0, equals)] = (float) piece.substring (equals + 1).getDoubleValue();
    }

    return values;
}

PresetValues TapeEchoProcessor::parseFactoryPreset (int index)
{
    // The empty map returned for a bad index looks the same as the one for "Default", so callers
    // that must tell them apart check the index themselves.
    if (index < 0 || index >= (int) factoryPresets.size())
        return {};

    return parsePresetText (factoryPresets[(size_t) index].parameters);
}

int TapeEchoProcessor::getFactoryPresetIndex() const
{
    // A file path marks a user preset, even one that shares its name with a built-in one: "Dub
    // Spiral" with a path gives -1, without a path its row in the table.
    if (parameters.state.getProperty (StateKeys::presetFile).toString().isNotEmpty())
        return -1;

    const auto name = getCurrentPresetName();
    for (size_t i = 0; i < factoryPresets.size(); ++i)
        if (name == factoryPresets[i].name)
            return (int) i;

    return -1;
}

PresetValues TapeEchoProcessor::getPresetReferenceValues() const
{
    const int index = getFactoryPresetIndex();
    // For "Default" this is an empty map, which means that every compared parameter is expected at
    // its default.
    return index >= 0 ? parseFactoryPreset (index) : userPresetValues;
}

bool TapeEchoProcessor::isPresetExcluded (const juce::RangedAudioParameter& parameter, bool mixLocked) const
{
    const auto& id = parameter.paramID;
    // mixLocked is passed in so that a loop over the parameters reads the property once and uses
    // one answer throughout.
    return presetsLeaveAlone (id) || (mixLocked && id == "mix");
}

bool TapeEchoProcessor::isPresetModified() const
{
    // Without a table row or user preset values there is nothing to compare with. The index has to
    // be tested as well, because userPresetValues is also empty while a factory preset is loaded.
    if (getFactoryPresetIndex() < 0 && userPresetValues.empty())
        return false;

    const auto reference = getPresetReferenceValues();
    const bool mixLocked = isMixLocked();

    for (const auto* parameter : trackedParameters)
    {
        if (isPresetExcluded (*parameter, mixLocked))
            continue;

        const auto entry = reference.find (parameter->paramID);
        const float target = entry != reference.end() ? parameter->convertTo0to1 (entry->second)
                                                      : parameter->getDefaultValue();
        // The tolerance is wider than the 1.0e-6 below which applyPresetValues leaves a parameter
        // alone, so such a leftover does not count as a change. With a target of 0.45, a value of
        // 0.45005 still matches and 0.4502 does not.
        if (std::abs (parameter->getValue() - target) > 1.0e-4f)
            return true;
    }

    return false;
}

void TapeEchoProcessor::applyPresetValues (const PresetValues& values, const juce::String& name, const juce::String& file)
{
    const bool mixLocked = isMixLocked();

    for (auto* parameter : trackedParameters)
    {
        if (isPresetExcluded (*parameter, mixLocked))
            continue;

        const float target = presetTarget (*parameter, values);
        // Parameters already at their target are skipped, so the host gets no gesture or
        // automation for them. The others are wrapped in a gesture, as a change made by hand would
        // be.
        if (std::abs (parameter->getValue() - target) > 1.0e-6f)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (target);
            parameter->endChangeGesture();
        }
    }

    parameters.state.setProperty (StateKeys::preset, name, nullptr);
    parameters.state.setProperty (StateKeys::presetFile, file, nullptr);
}

void TapeEchoProcessor::loadFactoryPreset (int index)
{
    // Checked here because a bad index would otherwise parse to an empty map and send the
    // parameters to their defaults.
    if (index < 0 || index >= (int) factoryPresets.size())
        return;

    // Values left from a user preset would no longer belong to the loaded one. The empty file path
    // passed below is what makes getFactoryPresetIndex look the name up in the table.
    userPresetValues.clear();
    applyPresetValues (parseFactoryPreset (index), factoryPresets[(size_t) index].name, {});
}

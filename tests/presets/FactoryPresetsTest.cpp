/*
 * Checks the factory preset table, the parser for its "id=value" text and the code that applies
 * the result to the parameters. Parsing yields a map from ID to number without knowing IDs or
 * ranges; applying it clamps the values, resets unnamed parameters to their defaults and stores
 * the preset's name and file. Wet only, bypass and splice are left alone, and mix too while it is
 * locked. The modified flag and the factory index are then derived from the current values and
 * that stored name and file.
 */
#include "FactoryPresets.h"
#include "PresetTestSupport.h"

#include <cmath>
#include <set>

namespace
{
using FactoryPresetTest = ProcessorFixture;

// Linear search by ID. Tracked means part of slots and history, which is wider than what presets
// set: wetonly is tracked too.
bool isTracked (const TapeEchoProcessor& processor, const juce::String& id)
{
    for (const auto* p : processor.trackedParameters)
        if (p->paramID == id)
            return true;
    return false;
}

// Every row names only tracked parameters with values inside their ranges (whole numbers
// for choices and switches), and loading it makes it the current, unmodified preset.
TEST_F (FactoryPresetTest, EveryRowParsesToTrackedInRangeValuesAndLoadsUnmodified)
{
    std::set<std::string> names;
    for (int i = 0; i < (int) factoryPresets.size(); ++i)
    {
        SCOPED_TRACE (factoryPresets[(size_t) i].name);
        EXPECT_TRUE (names.insert (factoryPresets[(size_t) i].name).second) << "duplicate name";

        const auto values = TapeEchoProcessor::parseFactoryPreset (i);
        // Row 0 is the one row without values, since loading an empty set already puts everything
        // presets act on at its default.
        EXPECT_EQ (values.empty(), i == 0);

        for (const auto& [id, v] : values)
        {
            SCOPED_TRACE (id.toStdString());
            // Fatal, so that the range lookup below is not reached with an ID the processor does
            // not track.
            ASSERT_TRUE (isTracked (processor, id));
            EXPECT_NE (id, "wetonly");

            const auto& range = parameter (id).getNormalisableRange();
            EXPECT_GE (v, range.start);
            EXPECT_LE (v, range.end);
            // An interval of exactly 1 marks choices and switches, where a fraction would be
            // snapped to a neighbouring step on loading.
            if (range.interval == 1.0f)
            {
                EXPECT_EQ (v, std::round (v));
            }
        }

        processor.loadFactoryPreset (i);
        EXPECT_EQ (processor.getFactoryPresetIndex(), i);
        EXPECT_EQ (processor.getCurrentPresetName(), factoryPresets[(size_t) i].name);
        EXPECT_TRUE (processor.getCurrentPresetFile() == juce::File());
        EXPECT_FALSE (processor.isPresetModified());
        // Values pass through the normalised scale and back, so they may be off by a thousandth of
        // the range: 0.1 for mix (0 to 100), 0.011 for mode (0 to 11).
        for (const auto& [id, v] : values)
            EXPECT_NEAR (value (id), v, 1.0e-3f * (parameter (id).getNormalisableRange().end - parameter (id).getNormalisableRange().start)) << id;
    }
}

// The menu groups consecutive rows, so each category must form one run, in menu order.
TEST_F (FactoryPresetTest, CategoriesFormOneRunEachInMenuOrder)
{
    juce::StringArray runs;
    // Starts at row 1 because "Default" has no category. A category split in two, such as Dub,
    // Bass, Dub, would add its name twice and fail the comparison.
    for (size_t i = 1; i < factoryPresets.size(); ++i)
        if (runs.isEmpty() || runs[runs.size() - 1] != factoryPresets[i].category)
            runs.add (factoryPresets[i].category);

    EXPECT_EQ (runs, juce::StringArray ({ "Vocals", "Guitar", "Synth", "Bass", "Drums", "Tempo Sync", "Dub", "Ambient", "Lo-Fi", "Bus", "FX" }));
    EXPECT_STREQ (factoryPresets[0].name, "Default");
    EXPECT_STREQ (factoryPresets[0].category, "");
}

TEST_F (FactoryPresetTest, IndexesOutsideTheTableParseEmptyAndLoadNothing)
{
    EXPECT_TRUE (TapeEchoProcessor::parseFactoryPreset (-1).empty());
    EXPECT_TRUE (TapeEchoProcessor::parseFactoryPreset (41).empty());

    turn ("feedback", 8.0f);
    // A bad index parses to the same empty map as row 0. The load therefore has to reject it by
    // index, or feedback would drop from 8 to its default.
    processor.loadFactoryPreset (41);
    processor.loadFactoryPreset (-1);
    EXPECT_FLOAT_EQ (value ("feedback"), 8.0f);
    EXPECT_FALSE (processor.parameters.state.hasProperty ("preset"));
}

// Moves every tracked parameter and the three that presets leave alone off their defaults.
void moveEverything (TapeEchoProcessor& processor)
{
    // Goes to the far end of each range, at least 0.5 away from the normalised default. A default
    // of exactly 0.5, such as that of mix, goes to 1.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
}

TEST_F (FactoryPresetTest, DefaultSetsEverythingPresetsActOnToItsDefault)
{
    moveEverything (processor);
    // The path only has to be non-empty: loading a factory preset must clear it, or the preset
    // would still count as a user file.
    processor.parameters.state.setProperty ("presetFile", "/somewhere/x.ovpreset", nullptr);

    processor.loadFactoryPreset (0);

    for (const auto* p : processor.trackedParameters)
    {
        if (p->paramID != "wetonly")
        {
            EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
        }
    }

    EXPECT_EQ (normalised ("wetonly"), 1.0f);
    EXPECT_EQ (normalised ("bypass"), 1.0f);
    EXPECT_EQ (normalised ("splice"), 1.0f);
    EXPECT_EQ (property ("preset"), "Default");
    EXPECT_EQ (property ("presetFile"), "");
    EXPECT_EQ (processor.getFactoryPresetIndex(), 0);
}

TEST_F (FactoryPresetTest, SpringReturnSetsItsThreeValuesAndHonoursTheMixLock)
{
    const int springReturn = 34;
    ASSERT_STREQ (factoryPresets[springReturn].name, "Spring Return");

    // Both passes share one processor, so everything is moved off its default again before each
    // load.
    for (const bool locked : { false, true })
    {
        SCOPED_TRACE (locked ? "mix locked" : "mix free");
        moveEverything (processor);
        // moveEverything leaves mix at 100, which is also what this preset sets. At 30 the locked
        // and the free result can be told apart.
        turn ("mix", 30.0f);
        processor.parameters.state.setProperty ("mixlock", locked, nullptr);

        processor.loadFactoryPreset (springReturn);

        EXPECT_FLOAT_EQ (value ("mix"), locked ? 30.0f : 100.0f);
        EXPECT_FLOAT_EQ (value ("mode"), 11.0f);
        EXPECT_FLOAT_EQ (value ("reverb"), 6.0f);
        for (const auto* p : processor.trackedParameters)
        {
            if (! juce::StringArray ({ "wetonly", "mix", "mode", "reverb" }).contains (p->paramID))
            {
                EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
            }
        }

        EXPECT_EQ (normalised ("wetonly"), 1.0f);
        EXPECT_EQ (normalised ("bypass"), 1.0f);
        EXPECT_EQ (normalised ("splice"), 1.0f);
        // With the lock on, mix is 30 instead of the preset's 100 and still does not count as a
        // modification.
        EXPECT_FALSE (processor.isPresetModified());
    }
}

TEST (PresetTextTest, SkipsMalformedPiecesAndKeepsTheLastOfARepeatedId)
{
    // Pieces without an ID ("=5"), without an equals sign ("junk") or empty (the double space) are
    // dropped. The first equals sign splits a piece, and text that is no number reads as 0.
    const auto values = parsePresetText ("=5 feedback=7 junk  nosuch=3 echo=abc feedback=8 mode=99 lowcut=x a=b=c");

    // What remains is feedback, nosuch, echo, mode, lowcut and a; the second feedback replaces the
    // first instead of adding an entry.
    EXPECT_EQ (values.size(), 6u);
    EXPECT_EQ (values.at ("feedback"), 8.0f);
    EXPECT_EQ (values.at ("echo"), 0.0f);
    EXPECT_EQ (values.at ("nosuch"), 3.0f);
    EXPECT_EQ (values.at ("mode"), 99.0f);
    EXPECT_EQ (values.at ("lowcut"), 0.0f);
    EXPECT_EQ (values.at ("a"), 0.0f); // "b=c" does not read as a number
    EXPECT_EQ (values.count (""), 0u);
}

TEST_F (FactoryPresetTest, AppliedTextClampsIntoRangesAndIgnoresUnknownIds)
{
    turn ("echo", 9.0f);
    turn ("rate", 2.0f);

    // Unreadable numbers arrive as 0 and are then clamped like any other value, so lowcut ends at
    // its minimum of 20 and duckrel at 50. Likewise mode 99 becomes 11 and mix -40 becomes 0.
    processor.applyPresetValues (parsePresetText ("=5 feedback=7 junk  nosuch=3 echo=abc mode=99 lowcut=x duckrel=y mix=-40"), "Odd", "");

    EXPECT_FLOAT_EQ (value ("feedback"), 7.0f);
    EXPECT_FLOAT_EQ (value ("echo"), 0.0f);
    EXPECT_FLOAT_EQ (value ("mode"), 11.0f);
    EXPECT_FLOAT_EQ (value ("lowcut"), 20.0f);
    EXPECT_FLOAT_EQ (value ("duckrel"), 50.0f);
    EXPECT_FLOAT_EQ (value ("mix"), 0.0f);
    EXPECT_FLOAT_EQ (value ("rate"), 5.0f); // not named: back to its default
    EXPECT_EQ (processor.getCurrentPresetName(), "Odd");
}

TEST_F (FactoryPresetTest, ModifiedMarkerFollowsTheValuesThePresetActsOn)
{
    processor.loadFactoryPreset (1); // "Vocal Slap"
    ASSERT_FALSE (processor.isPresetModified());

    auto& echo = parameter ("echo");
    const float loaded = echo.getValue();
    // The offsets are on the normalised scale: 5e-5 passes and 2e-4 does not. This tolerance is
    // wider than the one for comparing slot snapshots.
    echo.setValueNotifyingHost (loaded + 5.0e-5f);
    EXPECT_FALSE (processor.isPresetModified()) << "within the tolerance";
    echo.setValueNotifyingHost (loaded + 2.0e-4f);
    EXPECT_TRUE (processor.isPresetModified());
    echo.setValueNotifyingHost (loaded);
    EXPECT_FALSE (processor.isPresetModified());

    automate ("wetonly", 1.0f);
    automate ("bypass", 1.0f);
    automate ("splice", 1.0f);
    EXPECT_FALSE (processor.isPresetModified());

    processor.parameters.state.setProperty ("mixlock", true, nullptr);
    automate ("mix", 90.0f);
    EXPECT_FALSE (processor.isPresetModified());
    // No parameter moves here, yet the answer changes: the flag is computed from the current lock
    // and values on each call, not remembered.
    processor.parameters.state.setProperty ("mixlock", false, nullptr);
    EXPECT_TRUE (processor.isPresetModified());
}

TEST_F (FactoryPresetTest, FactoryIndexNeedsAnExactNameAndNoFile)
{
    // A new processor has no stored preset name, and that reads as the factory default.
    EXPECT_EQ (processor.getCurrentPresetName(), "Default");
    EXPECT_EQ (processor.getFactoryPresetIndex(), 0);
    EXPECT_FALSE (processor.isMixLocked());

    auto& state = processor.parameters.state;
    // Only the name is written, no values, which shows that the index is a pure name lookup.
    state.setProperty ("preset", "Dub Spiral", nullptr);
    EXPECT_EQ (processor.getFactoryPresetIndex(), 23);

    // A user file may share a factory name; a stored path makes it a user preset and hides the
    // factory row.
    state.setProperty ("presetFile", "/home/user/Dub Spiral.ovpreset", nullptr);
    EXPECT_EQ (processor.getFactoryPresetIndex(), -1);
    EXPECT_EQ (processor.getCurrentPresetFile().getFullPathName(), "/home/user/Dub Spiral.ovpreset");

    state.setProperty ("presetFile", "", nullptr);
    state.setProperty ("preset", "dub spiral", nullptr);
    EXPECT_EQ (processor.getFactoryPresetIndex(), -1);

    // Neither a factory preset nor a user file: nothing to be modified against.
    automate ("feedback", 9.0f);
    EXPECT_FALSE (processor.isPresetModified());
}
} // namespace

// The equaliser wrapper's band names, clamps, refusals and presets.

#include "plugins/effects/EQPlugin.h"
#include "tests/chorus_phaser_eq/WrapperFixture.h"

namespace
{
// One band-parameter write: the name sent, the engine property behind it, and the value expected
// there after clamping.
struct ParameterCase
{
    const char* name;
    float value;
    const char* property;
    float stored;
    const char* logged;     // "Set band <index> <param> to <value received>"
};

// The bands low, mid1, mid2 and high are numbered 0 to 3 in the log. Each row hits a clamp or
// stays inside it: frequency 5 rises to 20 and 30000 falls to 20000, gain at ±30 stops at ±24, q
// at 0 and 0.05 rises to 0.1, and q at 12 falls to 10.
const ParameterCase parameterCases[] {
    { "low_gain",  -6.5f,   "loGain",   -6.5f,   "Set band 0 gain to -6.5" },
    { "low_freq",  5.0f,    "loFreq",   20.0f,   "Set band 0 freq to 5" },
    { "low_q",     0.0f,    "loQ",      0.1f,    "Set band 0 q to 0" },
    { "mid1_gain", -30.0f,  "midGain1", -24.0f,  "Set band 1 gain to -30" },
    { "mid1_freq", 640.0f,  "midFreq1", 640.0f,  "Set band 1 freq to 640" },
    { "mid1_q",    12.0f,   "midQ1",    10.0f,   "Set band 1 q to 12" },
    { "mid2_gain", 30.0f,   "midGain2", 24.0f,   "Set band 2 gain to 30" },
    { "mid2_freq", 3000.0f, "midFreq2", 3000.0f, "Set band 2 freq to 3000" },
    { "mid2_q",    2.5f,    "midQ2",    2.5f,    "Set band 2 q to 2.5" },
    { "high_gain", 3.0f,    "hiGain",   3.0f,    "Set band 3 gain to 3" },
    { "high_freq", 30000.0f, "hiFreq",  20000.0f, "Set band 3 freq to 30000" },
    { "high_q",    0.05f,   "hiQ",      0.1f,    "Set band 3 q to 0.05" },
};

using Band = std::array<float, 3>;   // gain, freq, q

// A preset's expected values, band by band, each in the gain, freq, q order of Band.
struct PresetRow
{
    const char* name;
    Band low, mid1, mid2, high;
};

// flat comes first because the start-up test reads it as the wrapper's initial state.
const PresetRow presetRows[] {
    { "flat",           { 0, 100, 0.7f },   { 0, 500, 0.7f },   { 0, 2000, 0.7f },  { 0, 8000, 0.7f } },
    { "bright",         { -2, 100, 0.7f },  { 1, 3000, 0.8f },  { 3, 8000, 0.6f },  { 5, 12000, 0.7f } },
    { "warm",           { 4, 200, 0.6f },   { 2, 500, 0.5f },   { -2, 4000, 0.8f }, { -3, 10000, 0.7f } },
    { "vocal_presence", { -3, 80, 0.7f },   { 2, 2500, 1.0f },  { 3, 5000, 0.8f },  { 2, 12000, 0.6f } },
    { "bass_boost",     { 8, 80, 0.5f },    { 2, 200, 0.6f },   { 0, 1000, 0.7f },  { 0, 8000, 0.7f } },
    { "smiley_curve",   { 6, 100, 0.6f },   { -4, 500, 0.8f },  { -3, 2000, 0.7f }, { 5, 10000, 0.6f } },
    { "telephone",      { -12, 300, 1.5f }, { 4, 1000, 2.0f },  { 3, 2500, 1.5f },  { -10, 4000, 1.5f } },
    { "low_cut",        { -12, 80, 0.7f },  { 0, 500, 0.7f },   { 0, 2000, 0.7f },  { 0, 8000, 0.7f } },
    { "high_cut",       { 0, 100, 0.7f },   { 0, 500, 0.7f },   { 0, 2000, 0.7f },  { -12, 5000, 0.7f } },
    { "radio",          { -8, 200, 1.0f },  { 3, 1500, 1.2f },  { 2, 3000, 1.0f },  { -6, 6000, 1.0f } },
    { "air",            { 0, 100, 0.7f },   { 0, 1000, 0.7f },  { 2, 8000, 0.5f },  { 6, 15000, 0.5f } },
};

// Builds the twelve names that getParameters reports, each a band, an underscore, then gain, freq
// or q; for example, row.mid1[1] becomes mid1_freq.
std::map<juce::String, float> parametersOf (const PresetRow& row)
{
    std::map<juce::String, float> result;
    const std::pair<const char*, Band> bands[] { { "low", row.low }, { "mid1", row.mid1 }, { "mid2", row.mid2 }, { "high", row.high } };

    for (const auto& [band, values] : bands)
    {
        result[juce::String (band) + "_gain"] = values[0];
        result[juce::String (band) + "_freq"] = values[1];
        result[juce::String (band) + "_q"] = values[2];
    }

    return result;
}
} // namespace

using EQWrapper = WrapperFixture;

TEST_F (EQWrapper, StartsFlatThroughItsPreset)
{
    LogCapture log;
    auto eq = addWrapper ("EQ");
    ASSERT_NE (eq, nullptr);

    // Every one of the twelve reported values must equal the flat row.
    EXPECT_EQ (eq->getParameters(), parametersOf (presetRows[0]));

    const auto lines = linesStartingWith (log, "EQPlugin: ");
    // 14 lines: the initialised line, one set line for each of the twelve parameters, and the
    // preset line.
    ASSERT_EQ (lines.size(), 14u);
    EXPECT_EQ (lines.front(), "EQPlugin: Initialized on track with frontend ID: fx-1");
    // Ascending parameter-name order: high_freq first, mid2_q last.
    EXPECT_EQ (lines[1], "EQPlugin: Set band 3 freq to 8000");
    EXPECT_EQ (lines[12], "EQPlugin: Set band 2 q to 0.7");
    EXPECT_EQ (lines.back(), "EQPlugin: Applied preset 'flat'");
}

TEST_F (EQWrapper, BandNamesWriteClampedValues)
{
    auto eq = addWrapper ("EQ");
    ASSERT_NE (eq, nullptr);

    // Each case writes a different name, so running them all on one wrapper leaves each check free
    // of the others.
    for (const auto& c : parameterCases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " = " << c.value);
        LogCapture log;

        EXPECT_TRUE (eq->setParameter (c.name, c.value));
        EXPECT_FLOAT_EQ (engineValue (*eq, c.property), c.stored);
        // The reported value is the clamped one too, while the log line shows the number received.
        EXPECT_FLOAT_EQ (eq->getParameters().at (c.name), c.stored);
        EXPECT_EQ (linesStartingWith (log, "EQPlugin: "), (std::vector<std::string> { std::string ("EQPlugin: ") + c.logged }));
    }
}

TEST_F (EQWrapper, RefusesNamesNotOfTheBandUnderscoreParameterForm)
{
    auto eq = addWrapper ("EQ");
    ASSERT_NE (eq, nullptr);
    const auto before = eq->getState();

    // Each of these draws the format line: a band other than the four lowercase ones, a missing
    // underscore, a second underscore, an empty band, or the empty name.
    for (const char* name : { "LOW_gain", "lowgain", "low.gain", "low_gain_extra", "bass_gain", "_gain", "gain", "" })
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_FALSE (eq->setParameter (name, 1.0f));
        EXPECT_EQ (linesStartingWith (log, "EQPlugin: "),
                   (std::vector<std::string> { std::string ("EQPlugin: Unknown parameter format: ") + name }));
    }

    // A known band with a parameter it does not have: refused without a word.
    for (const char* name : { "low_Gain", "mid1_frequency", "high_", "mid2_bandwidth" })
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_FALSE (eq->setParameter (name, 1.0f));
        EXPECT_TRUE (linesStartingWith (log, "EQPlugin: ").empty());
    }

    // Neither kind of refusal changes the state.
    EXPECT_TRUE (eq->getState().isEquivalentTo (before));
}

TEST_F (EQWrapper, BandSetterChecksItsBandIndex)
{
    // The wrapper is released and cast to EQPlugin to reach setBandParameter directly; owner takes
    // it back so it is deleted when the test ends.
    auto* eq = dynamic_cast<EQPlugin*> (addWrapper ("EQ").release());
    ASSERT_NE (eq, nullptr);
    std::unique_ptr<EQPlugin> owner (eq);
    LogCapture log;

    // -1 and 4 lie just outside the band indices 0 to 3.
    for (int band : { -1, 4 })
    {
        EXPECT_FALSE (eq->setBandParameter (band, "gain", 1.0f));
        EXPECT_TRUE (log.contains ("EQPlugin: Band index out of range: " + std::to_string (band)));
    }

    // Band 1 is mid1, so its gain lands in midGain1.
    EXPECT_TRUE (eq->setBandParameter (1, "gain", 1.0f));
    EXPECT_FLOAT_EQ (engineValue (*eq, "midGain1"), 1.0f);
}

TEST_F (EQWrapper, PresetsWriteEveryBand)
{
    auto eq = addWrapper ("EQ");
    ASSERT_NE (eq, nullptr);

    // Presets follow each other on one wrapper, so each row must rewrite all twelve values left by
    // the one before.
    for (const auto& row : presetRows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (eq->applyPreset (row.name));
        EXPECT_EQ (eq->getParameters(), parametersOf (row));
    }

    // The engine's own values, for one row.
    ASSERT_TRUE (eq->applyPreset ("Telephone"));
    // The same row as the engine's own property names hold it, which checks the mapping from band
    // names to loGain, midFreq1 and the rest.
    const std::pair<const char*, float> telephone[] {
        { "loGain", -12 },  { "loFreq", 300 },    { "loQ", 1.5f },  { "midGain1", 4 }, { "midFreq1", 1000 }, { "midQ1", 2 },
        { "midGain2", 3 },  { "midFreq2", 2500 }, { "midQ2", 1.5f }, { "hiGain", -10 }, { "hiFreq", 4000 },  { "hiQ", 1.5f },
    };

    for (const auto& [property, value] : telephone)
        EXPECT_FLOAT_EQ (engineValue (*eq, property), value) << property;
}

// The phaser wrapper's names, clamps and presets.

#include "tests/chorus_phaser_eq/WrapperFixture.h"

namespace
{
// One setParameter call: the value sent, the value expected after clamping, and the text expected
// in the log.
struct ParameterCase
{
    const char* name;
    float value;
    float stored;
    // The log reports the value as received, before clamping, e.g. rate 10 logs "10" but stores 5.
    const char* logged;     // the value received
};

// The bounds these rows imply are rate 0.05 to 5, depth 0 to 1 and feedback -0.95 to 0.95.
// In-range values such as 1.25 or -0.2 pass unchanged.
const ParameterCase parameterCases[] {
    { "rate",     0.01f,  0.05f,  "0.01" },
    { "rate",     10.0f,  5.0f,   "10" },
    { "rate",     1.25f,  1.25f,  "1.25" },
    { "depth",    -0.5f,  0.0f,   "-0.5" },
    { "depth",    2.0f,   1.0f,   "2" },
    { "feedback", -1.0f,  -0.95f, "-1" },
    { "feedback", 1.0f,   0.95f,  "1" },
    { "feedback", 0.95f,  0.95f,  "0.95" },
    { "feedback", -0.2f,  -0.2f,  "-0.2" },
};

struct PresetRow
{
    const char* name;
    float rate, depth, feedback;
};

// The expected rate, depth and feedback each preset writes. Rows are listed here in table order,
// not in the name order the presets are applied.
const PresetRow presetRows[] {
    { "subtle_phaser",   0.3f,  0.4f,  0.2f },
    { "classic_phaser",  0.5f,  0.6f,  0.4f },
    { "deep_sweep",      0.2f,  0.8f,  0.6f },
    { "fast_swoosh",     2.0f,  0.5f,  0.3f },
    { "vintage_phase",   0.4f,  0.55f, 0.35f },
    { "psychedelic",     0.8f,  0.9f,  0.8f },
    { "jet_plane",       0.15f, 1.0f,  0.9f },
    { "gentle_movement", 0.1f,  0.3f,  0.1f },
};
} // namespace

using PhaserWrapper = WrapperFixture;

TEST_F (PhaserWrapper, StartsWithItsStartingValuesSetOneByOne)
{
    LogCapture log;
    auto phaser = addWrapper ("Phaser");
    ASSERT_NE (phaser, nullptr);

    // The starting values a fresh phaser reports, before any preset or parameter call.
    const std::map<juce::String, float> expected { { "rate", 0.5f }, { "depth", 0.5f }, { "feedback", 0.3f } };
    EXPECT_EQ (phaser->getParameters(), expected);

    // The starting values are set one by one after the "Initialized" line, in rate, depth,
    // feedback order. "fx-1" is the id addWrapper gives when none is passed.
    EXPECT_EQ (linesStartingWith (log, "PhaserPlugin: "),
               (std::vector<std::string> { "PhaserPlugin: Initialized on track with frontend ID: fx-1",
                                           "PhaserPlugin: Set rate to 0.5", "PhaserPlugin: Set depth to 0.5",
                                           "PhaserPlugin: Set feedback to 0.3" }));
}

TEST_F (PhaserWrapper, NamesWriteClampedValues)
{
    auto phaser = addWrapper ("Phaser");
    ASSERT_NE (phaser, nullptr);

    for (const auto& c : parameterCases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " = " << c.value);
        // A fresh capture per case, so exactly one "Set" line is expected.
        LogCapture log;

        EXPECT_TRUE (phaser->setParameter (c.name, c.value));
        // Both the engine plugin's stored value and the wrapper's reported map must hold the
        // clamped value.
        EXPECT_FLOAT_EQ (engineValue (*phaser, c.name), c.stored);
        EXPECT_FLOAT_EQ (phaser->getParameters().at (c.name), c.stored);
        EXPECT_EQ (linesStartingWith (log, "PhaserPlugin: "),
                   (std::vector<std::string> { std::string ("PhaserPlugin: Set ") + c.name + " to " + c.logged }));
    }
}

TEST_F (PhaserWrapper, HasNoAliases)
{
    auto phaser = addWrapper ("Phaser");
    ASSERT_NE (phaser, nullptr);
    const auto before = phaser->getState();

    // Names are case-sensitive ("Rate" is refused), and the chorus names "mix" and "speedHz" are
    // refused here too.
    for (const char* name : { "speed", "mix", "enabled", "bypass", "Rate", "speedHz", "" })
    {
        SCOPED_TRACE (name);
        LogCapture log;
        EXPECT_FALSE (phaser->setParameter (name, 0.5f));
        EXPECT_TRUE (log.contains (std::string ("PhaserPlugin: Unknown parameter: ") + name));
    }

    // Refused names neither change the state nor switch the phaser off.
    EXPECT_TRUE (phaser->getState().isEquivalentTo (before));
    EXPECT_TRUE (phaser->isEnabled());
}

TEST_F (PhaserWrapper, PresetsWriteTheirRowsInNameOrder)
{
    auto phaser = addWrapper ("Phaser");
    ASSERT_NE (phaser, nullptr);

    for (const auto& row : presetRows)
    {
        SCOPED_TRACE (row.name);
        LogCapture log;

        // The upper-cased name checks that preset lookup ignores case.
        ASSERT_TRUE (phaser->applyPreset (juce::String (row.name).toUpperCase()));
        const std::map<juce::String, float> expected { { "rate", row.rate }, { "depth", row.depth }, { "feedback", row.feedback } };
        EXPECT_EQ (phaser->getParameters(), expected);

        const auto lines = linesStartingWith (log, "PhaserPlugin: ");
        // Three "Set" lines in name order (depth, feedback, rate), then one more line that is not
        // checked here.
        ASSERT_EQ (lines.size(), 4u);
        // rfind with position 0 returning 0 is a starts-with test: only the prefix is checked, not
        // the printed number.
        EXPECT_EQ (lines[0].rfind ("PhaserPlugin: Set depth to ", 0), 0u);
        EXPECT_EQ (lines[1].rfind ("PhaserPlugin: Set feedback to ", 0), 0u);
        EXPECT_EQ (lines[2].rfind ("PhaserPlugin: Set rate to ", 0), 0u);
    }
}

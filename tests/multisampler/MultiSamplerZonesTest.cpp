// The multi-sampler in process: settings, presets, the zone map and its engine sounds, state,
// the zone-building operations, lookups and gain curves.

#include "engine/plugins/sampler/SamplerPlugin.h"
#include "plugins/instruments/MultiSamplerPlugin.h"
#include "tests/effects/WrapperTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <limits>

using namespace orvanth::test;
using Zone = MultiSamplerPlugin::SampleZone;

namespace
{
// Builds the multi-sampler either on the fixture's track, with an engine sampler behind it, or
// detached with none. The wrapper owns it, and each make call replaces the previous one, so a
// reference returned earlier must not be used after the next call.
struct MultiSamplerTest : public WrapperTestFixture
{
    TemporaryFolder folder { "orvanth-multisampler" };
    std::unique_ptr<BasePlugin> wrapper;

    MultiSamplerPlugin& makeMultiSampler (const juce::String& id = "ms-1")
    {
        wrapper = makeWrapper ("MultiSampler", id);
        return cast();
    }

    // A wrapper with no engine plugin: zones only.
    MultiSamplerPlugin& makeDetached()
    {
        // Created without a track, so initialize never runs: zones are recorded, but
        // getSamplerPlugin stays null.
        wrapper = PluginFactory::createPlugin ("MultiSampler");
        return cast();
    }

    // Throws rather than asserting so that it can return a reference; gtest reports the exception
    // as a failure of the running test.
    MultiSamplerPlugin& cast() const
    {
        auto* found = dynamic_cast<MultiSamplerPlugin*> (wrapper.get());

        if (found == nullptr)
            throw std::runtime_error ("no multi-sampler");

        return *found;
    }

    // Relies on the wrapper's engine plugin being the last plugin on the fixture's track.
    engine::SamplerPlugin& engineSampler() const
    {
        auto* found = dynamic_cast<engine::SamplerPlugin*> (lastPluginOnTrack());

        if (found == nullptr)
            throw std::runtime_error ("no engine sampler");

        return *found;
    }

    // Writes a half-second mono sine at -6 dB and 48 kHz into the test's folder and returns the
    // path in the form Zone::samplePath takes.
    juce::String writeTone (const std::string& name, double hz = 440.0)
    {
        const auto path = folder / name;
        EXPECT_TRUE (writeSineWav (path, hz, -6.0, 0.5, 48000.0, 1));
        return juce::String (path.string());
    }

    // The sample path names no file, so on an initialized sampler this zone is stored without an
    // engine sound. It is used where only ranges, group and enabled matter.
    static Zone zone (int low, int high, int lowVelocity = 0, int highVelocity = 127, int group = 0, bool enabled = true)
    {
        Zone z;
        z.samplePath = "/nowhere/z.wav";
        z.lowNote = low;
        z.highNote = high;
        z.lowVelocity = lowVelocity;
        z.highVelocity = highVelocity;
        z.roundRobinGroup = group;
        z.enabled = enabled;
        return z;
    }
};

// Root notes in the order getZones iterates, used to show that a call left the zones untouched.
std::vector<int> rootsOf (const MultiSamplerPlugin& sampler)
{
    std::vector<int> roots;

    for (const auto& [id, z] : sampler.getZones())
        roots.push_back (z.rootNote);

    return roots;
}
} // namespace

//==============================================================================
TEST_F (MultiSamplerTest, ANewMultiSamplerTagsAnEmptyEngineSamplerAndReportsItsSettings)
{
    LogCapture log;
    auto& sampler = makeMultiSampler ("ms-7");

    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Initialized 5 presets"));
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Initialized with ID ms-7"));
    EXPECT_EQ (sampler.getPluginType(), "MultiSampler");
    EXPECT_EQ (sampler.getAvailablePresets(), juce::StringArray ({ "default", "drumkit", "layered_pads", "orchestral", "piano_multi" }));
    // The engine sampler carries the front-end id as a state property and starts with no sounds.
    EXPECT_EQ (engineSampler().state.getProperty ("frontendId").toString(), "ms-7");
    EXPECT_EQ (engineSampler().getNumSounds(), 0);

    expectParameters (sampler.getParameters(), { { "crossfadeEnabled", 0.0f }, { "crossfadeRange", 3.0f },
                                                 { "velocitySensitive", 1.0f }, { "velocityCurve", 0.0f },
                                                 { "globalAttack", 0.01f }, { "globalDecay", 0.1f },
                                                 { "globalSustain", 1.0f }, { "globalRelease", 0.1f }, { "numZones", 0.0f } });

    // This multi-sampler is never placed on a track. Initialize with a null track fails, and so do
    // setParameter and setState, but getParameters still answers with the defaults.
    LogCapture refused;
    MultiSamplerPlugin unplaced;
    EXPECT_FALSE (unplaced.initialize (nullptr, "x"));
    EXPECT_FALSE (unplaced.setParameter ("crossfadeRange", 4.0f));
    EXPECT_FALSE (unplaced.getState().isValid());
    EXPECT_FALSE (unplaced.setState (juce::ValueTree ("PLUGIN")));
    EXPECT_EQ (unplaced.getParameters().at ("numZones"), 0.0f);
    EXPECT_TRUE (refused.contains ("MultiSamplerPlugin: Cannot initialize - track is null"));
    EXPECT_TRUE (refused.contains ("MultiSamplerPlugin: Cannot set parameter - plugin not initialized"));
}

TEST_F (MultiSamplerTest, SettingsAreClampedAndLoggedWithTheValueAsGiven)
{
    auto& sampler = makeMultiSampler();

    // crossfadeRange is clamped to 1..12 with fractions dropped, so 5.9 gives 5. velocityCurve is
    // clamped to -1..1, attack to at most 10, decay to at least 0 and sustain to at most 1.
    // crossfadeEnabled is on only above 0.5, and velocitySensitive 0.2 reads as off.
    const struct
    {
        const char* name;
        float value;
        float stored;
    } cases[] = {
        { "crossfadeRange", 0.0f, 1.0f },       { "crossfadeRange", 20.7f, 12.0f },   { "crossfadeRange", 5.9f, 5.0f },
        { "crossfadeRange", -1.0e30f, 1.0f },   { "velocityCurve", -3.0f, -1.0f },     { "velocityCurve", 0.25f, 0.25f },
        { "globalSustain", 2.0f, 1.0f },        { "globalAttack", 11.0f, 10.0f },      { "globalDecay", -1.0f, 0.0f },
        { "globalRelease", 2.5f, 2.5f },        { "crossfadeEnabled", 0.5f, 0.0f },    { "crossfadeEnabled", 0.6f, 1.0f },
        { "velocitySensitive", 0.2f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " " << c.value);
        LogCapture log;
        ASSERT_TRUE (sampler.setParameter (c.name, c.value));
        EXPECT_FLOAT_EQ (sampler.getParameters().at (c.name), c.stored);
        // The log shows the value as passed, so 20.7 is logged while 12 is kept.
        EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Set " + std::string (c.name) + " to " + shown (c.value)));
    }

    LogCapture log;
    const auto before = sampler.getParameters();
    // Unknown names, a dotted name and non-finite values are all refused, and none of them changes
    // a setting.
    EXPECT_FALSE (sampler.setParameter ("gain", 1.0f));
    EXPECT_FALSE (sampler.setParameter ("zones.crossfadeRange", 1.0f));
    EXPECT_FALSE (sampler.setParameter ("velocityCurve", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE (sampler.setParameter ("globalAttack", std::numeric_limits<float>::infinity()));
    EXPECT_EQ (sampler.getParameters(), before);
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Unknown parameter: gain"));
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Unknown parameter: zones.crossfadeRange"));
}

TEST_F (MultiSamplerTest, APresetInAnyCaseClearsEveryZoneAndSoundThenSetsItsEntriesInKeyOrder)
{
    auto& sampler = makeMultiSampler();
    auto withFile = zone (0, 127);
    withFile.samplePath = writeTone ("a.wav");
    sampler.addSampleZone (withFile);
    // The same zone added twice gives two zones and two sounds; nothing merges duplicates.
    sampler.addSampleZone (withFile);
    ASSERT_EQ (engineSampler().getNumSounds(), 2);

    LogCapture log;
    // The preset name matches regardless of case, and the log keeps the case given.
    ASSERT_TRUE (sampler.applyPreset ("ORCHESTRAL"));

    // The preset removes every zone and sound and adds no zones of its own.
    EXPECT_TRUE (sampler.getZones().empty());
    EXPECT_EQ (engineSampler().getNumSounds(), 0);
    expectParameters (sampler.getParameters(), { { "crossfadeEnabled", 1.0f }, { "crossfadeRange", 6.0f },
                                                 { "velocitySensitive", 1.0f }, { "velocityCurve", 0.0f },
                                                 { "globalAttack", 0.1f }, { "globalDecay", 0.5f },
                                                 { "globalSustain", 0.8f }, { "globalRelease", 1.0f }, { "numZones", 0.0f } });

    std::vector<std::string> setLines;

    // Cuts the setting's name out of each "Set" line, where 24 is the prefix length. For
    // "MultiSamplerPlugin: Set crossfadeRange to 6", " to " starts at 38, so the length taken is
    // 38 - 24 = 14, which is "crossfadeRange".
    for (const auto& line : log.messages())
        if (line.rfind ("MultiSamplerPlugin: Set ", 0) == 0)
            setLines.push_back (line.substr (std::string ("MultiSamplerPlugin: Set ").size(), line.find (" to ") - 24));

    // The preset's settings go through setParameter one by one, in alphabetical order of their
    // names.
    EXPECT_EQ (setLines, (std::vector<std::string> { "crossfadeEnabled", "crossfadeRange", "globalAttack", "globalDecay",
                                                     "globalRelease", "globalSustain", "velocityCurve", "velocitySensitive" }));
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Applied preset 'ORCHESTRAL'"));

    EXPECT_FALSE (sampler.applyPreset ("church_organ"));
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Unknown preset: church_organ"));
}

//==============================================================================
TEST_F (MultiSamplerTest, ZonesGetFreshIdsAndTheirFilesBecomeEngineSoundsWithTheirRanges)
{
    auto& sampler = makeMultiSampler();
    LogCapture log;

    Zone low;
    low.samplePath = writeTone ("low.wav");
    low.rootNote = 48;
    low.lowNote = 40;
    low.highNote = 55;
    low.lowVelocity = 10;
    low.highVelocity = 90;
    low.gain = -6.0f;
    low.pan = 0.5f;

    // Ids start at 1 and rise by one. A zone whose file is missing still gets its id and is kept.
    EXPECT_EQ (sampler.addSampleZone (low), 1);
    EXPECT_EQ (sampler.addSampleZone (zone (0, 127)), 2);   // its file is missing: kept without a sound
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Added zone 1 with sample: " + low.samplePath.toStdString()));
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Sample file not found: /nowhere/z.wav"));
    EXPECT_EQ (sampler.getZones().size(), 2u);

    auto& engine = engineSampler();
    // Only the zone with a readable file became a sound, at index 0, carrying its root, its key
    // and velocity ranges, its gain in dB and its pan.
    ASSERT_EQ (engine.getNumSounds(), 1);
    EXPECT_EQ (engine.getKeyNote (0), 48);
    EXPECT_EQ (engine.getMinKey (0), 40);
    EXPECT_EQ (engine.getMaxKey (0), 55);
    EXPECT_EQ (engine.getMinVelocity (0), 10);
    EXPECT_EQ (engine.getMaxVelocity (0), 90);
    EXPECT_FLOAT_EQ (engine.getSoundGainDb (0), -6.0f);
    EXPECT_FLOAT_EQ (engine.getSoundPan (0), 0.5f);

    // A relative path is never read against the working folder.
    auto relative = zone (0, 127);
    relative.samplePath = "low.wav";
    // The relative path is stored under id 3 but gives no sound, although a file of that name
    // exists in the test's folder.
    EXPECT_EQ (sampler.addSampleZone (relative), 3);
    EXPECT_EQ (engine.getNumSounds(), 1);

    // Clearing removes the sounds but not the id counter, so the next zone gets 4, not 1.
    sampler.clearAllZones();
    EXPECT_EQ (engine.getNumSounds(), 0);
    EXPECT_EQ (sampler.addSampleZone (low), 4);

    // Record operations leave the engine sounds alone.
    auto changed = low;
    changed.rootNote = 50;
    // Updating and removing change only the stored record; an unknown id and a second removal are
    // refused.
    EXPECT_TRUE (sampler.updateSampleZone (4, changed));
    EXPECT_FALSE (sampler.updateSampleZone (99, changed));
    ASSERT_NE (sampler.getSampleZone (4), nullptr);
    EXPECT_EQ (sampler.getSampleZone (4)->rootNote, 50);
    EXPECT_TRUE (sampler.removeSampleZone (4));
    EXPECT_FALSE (sampler.removeSampleZone (4));
    EXPECT_EQ (sampler.getSampleZone (4), nullptr);
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Removed zone 4"));
    EXPECT_EQ (engine.getNumSounds(), 1);
}

TEST_F (MultiSamplerTest, AZoneAddedBeforeInitialiseIsStoredWithoutASound)
{
    auto& sampler = makeDetached();
    // Without an engine, the zone is still counted in numZones.
    EXPECT_EQ (sampler.addSampleZone (zone (0, 127)), 1);
    EXPECT_EQ (sampler.getParameters().at ("numZones"), 1.0f);
    EXPECT_EQ (sampler.getSamplerPlugin(), nullptr);
}

//==============================================================================
TEST_F (MultiSamplerTest, ZonesAnswerTheirKeyAndVelocityRanges)
{
    auto& sampler = makeDetached();
    sampler.addSampleZone (zone (0, 59));                      // 1
    sampler.addSampleZone (zone (60, 127, 0, 63));             // 2
    sampler.addSampleZone (zone (60, 127, 64, 127));           // 3
    sampler.addSampleZone (zone (60, 60, 0, 127, 0, false));   // 4: disabled

    // Bounds include both ends, so velocity 63 falls in zone 2 and 64 in zone 3. The disabled zone
    // 4 never answers, and a note or velocity outside 0..127 finds nothing.
    const struct
    {
        int note, velocity;
        std::vector<int> zones;
    } cases[] = {
        { 0, 0, { 1 } },     { 59, 127, { 1 } },   { 60, 63, { 2 } },   { 60, 64, { 3 } },
        { 127, 127, { 3 } }, { 128, 100, {} },     { -1, 100, {} },     { 70, 200, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " velocity " << c.velocity);
        // With no round-robin groups, findZoneForNote gives the first id findZonesForNote lists,
        // or -1.
        EXPECT_EQ (sampler.findZonesForNote (c.note, c.velocity), c.zones);
        EXPECT_EQ (sampler.findZoneForNote (c.note, c.velocity), c.zones.empty() ? -1 : c.zones.front());
    }
}

TEST_F (MultiSamplerTest, RoundRobinGroupsTakeTurnsAndWinOverZonesOutsideAGroup)
{
    auto& sampler = makeDetached();
    sampler.addSampleZone (zone (0, 127));   // 1: no group, matches everything

    // Each call adds one zone per file under the next ids and gives them a new group number, 1 and
    // then 2.
    sampler.createRoundRobin ({ "/s/a.wav", "/s/b.wav", "/s/c.wav" }, 60, 48, 72, 0, 127);   // 2, 3, 4
    sampler.createRoundRobin ({ "/s/d.wav", "/s/e.wav" }, 84, 80, 90, 0, 127);               // 5, 6

    EXPECT_EQ (sampler.getSampleZone (2)->roundRobinGroup, 1);
    EXPECT_EQ (sampler.getSampleZone (5)->roundRobinGroup, 2);

    std::vector<int> firstGroup, secondGroup;

    for (int i = 0; i < 7; ++i)
    {
        firstGroup.push_back (sampler.findZoneForNote (60, 100));
        secondGroup.push_back (sampler.findZoneForNote (85, 100));
    }

    // Each lookup moves its group's turn on through the group's zones in id order. A group wins
    // over zone 1 even though zone 1 matches and has the lowest id.
    EXPECT_EQ (firstGroup, (std::vector<int> { 2, 3, 4, 2, 3, 4, 2 }));
    EXPECT_EQ (secondGroup, (std::vector<int> { 5, 6, 5, 6, 5, 6, 5 }));

    // Outside every group's keys the plain zone answers.
    EXPECT_EQ (sampler.findZoneForNote (10, 100), 1);

    // A new group restarts its own counter only.
    sampler.createRoundRobin ({ "/s/f.wav" }, 20, 0, 30, 0, 127);
    EXPECT_EQ (sampler.getSampleZone (7)->roundRobinGroup, 3);
    // Seven lookups left group 1 at 2, 3, 4, 2, so the next is 3: adding group 3, whose keys miss
    // 60, did not reset it.
    EXPECT_EQ (sampler.findZoneForNote (60, 100), 3);
}

TEST_F (MultiSamplerTest, VelocityAndCrossfadeGainCurves)
{
    auto& sampler = makeDetached();

    // Velocity 127 gives 1 and velocity 0 gives 0 at any curve. Curve 0 is linear, 64 / 127. A
    // positive curve raises the middle and a negative one lowers it. Without sensitivity every
    // velocity gives 1, and velocities outside 0..127 are clamped.
    const struct
    {
        bool sensitive;
        float curve;
        int velocity;
        float gain;
    } velocityCases[] = {
        { true, 0.0f, 64, 64.0f / 127.0f }, { true, 0.3f, 64, 0.5903f }, { true, -0.2f, 64, 0.4394f },
        { true, 0.7f, 127, 1.0f },          { true, -1.0f, 127, 1.0f },  { true, 0.5f, 0, 0.0f },
        { false, 0.3f, 1, 1.0f },           { true, -0.5f, -20, 0.0f },  { true, 0.5f, 300, 1.0f },
    };

    for (const auto& c : velocityCases)
    {
        SCOPED_TRACE (testing::Message() << "curve " << c.curve << " velocity " << c.velocity);
        sampler.setVelocitySensitivity (c.sensitive, c.curve);
        EXPECT_NEAR (sampler.calculateVelocityGain (c.velocity), c.gain, 1.0e-4f);
    }

    LogCapture log;
    // A range of 0 is raised to 1, as the log line shows.
    sampler.setCrossfade (true, 0);
    EXPECT_TRUE (log.contains ("MultiSamplerPlugin: Crossfade enabled with range 1"));
    sampler.setCrossfade (true, 3);

    // With range 3 over keys 48..72, the gain ramps up from 0 at each edge note. Note 49 gives (49
    // - 48) / 3 = 1/3, note 51 reaches 1, and note 71 gives (72 - 71) / 3 = 1/3. Notes outside the
    // zone give 0.
    const auto keys = zone (48, 72);
    const struct
    {
        int note;
        float gain;
    } crossfadeCases[] = { { 48, 0.0f }, { 49, 1.0f / 3.0f }, { 50, 2.0f / 3.0f }, { 51, 1.0f },
                           { 60, 1.0f }, { 71, 1.0f / 3.0f }, { 72, 0.0f }, { 40, 0.0f }, { 80, 0.0f } };

    for (const auto& c : crossfadeCases)
        EXPECT_NEAR (sampler.calculateCrossfadeGain (c.note, keys), c.gain, 1.0e-6f) << "note " << c.note;

    sampler.setCrossfade (false, 3);
    // With crossfade off, the gain is 1 even on an edge note.
    EXPECT_EQ (sampler.calculateCrossfadeGain (48, keys), 1.0f);
}

//==============================================================================
TEST_F (MultiSamplerTest, RootNotesAreReadFromNoteNamesInFileNames)
{
    auto& sampler = makeDetached();

    // A name needs an upper-case letter, an optional sharp and an octave digit, with C4 as 60, so
    // A#2 is 12 * 3 + 10 = 46. Lower case, flats and notes above 127 (G#9, B9) give -1. A note in
    // a folder name counts too.
    const struct
    {
        const char* name;
        int note;
    } cases[] = {
        { "Piano_C4.wav", 60 }, { "Strings A#2.aif", 46 }, { "kick.wav", -1 }, { "c4.wav", -1 },
        { "Bb3.wav", -1 },      { "G9.wav", 127 },         { "G#9.wav", -1 },  { "B9.wav", -1 },
        { "C0.wav", 12 },       { "/x/D3/y.wav", 50 },     { "", -1 },         { "A#", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sampler.detectRootNoteFromFilename (c.name), c.note) << c.name;
}

TEST_F (MultiSamplerTest, AutoMappingSpreadsFilesOverTheKeyboardAndIntoVelocityLayers)
{
    auto& sampler = makeDetached();
    // Set before mapping, this envelope reaches every zone the mapping creates.
    sampler.setGlobalEnvelope (0.2f, 0.3f, 0.4f, 0.5f);

    struct Expected
    {
        int root, low, high, lowVelocity, highVelocity;
    };

    // Roots come from note names or the list given; otherwise they spread evenly from 36 to 96, or
    // sit at 60 for one file. If any name lacks a note, all the files are spread. Each key
    // boundary is the midpoint of neighbouring roots, shared by both zones, even across layers.
    // Two layers split velocity at 63, shared, and a leftover file joins the top layer.
    const struct
    {
        const char* what;
        juce::StringArray files;
        std::vector<int> roots;
        int layers;
        std::vector<Expected> zones;
    } cases[] = {
        { "note names", { "/s/Piano_C3.wav", "/s/Piano_C4.wav", "/s/Piano_C5.wav" }, {}, 1,
          { { 48, 0, 54, 0, 127 }, { 60, 54, 66, 0, 127 }, { 72, 66, 127, 0, 127 } } },
        { "a name without a note spreads them all", { "/s/x_C4.wav", "/s/y.wav" }, {}, 0,
          { { 36, 0, 66, 0, 127 }, { 96, 66, 127, 0, 127 } } },
        { "one file", { "/s/y.wav" }, {}, 1, { { 60, 0, 127, 0, 127 } } },
        { "three spread", { "/s/a.wav", "/s/b.wav", "/s/c.wav" }, {}, 1,
          { { 36, 0, 51, 0, 127 }, { 66, 51, 81, 0, 127 }, { 96, 81, 127, 0, 127 } } },
        { "two layers", { "/s/a.wav", "/s/b.wav", "/s/c.wav", "/s/d.wav" }, { 40, 50, 60, 70 }, 2,
          { { 40, 0, 45, 0, 63 }, { 50, 45, 55, 0, 63 }, { 60, 55, 65, 63, 127 }, { 70, 65, 127, 63, 127 } } },
        { "a file left over joins the top layer", { "/s/a.wav", "/s/b.wav", "/s/c.wav", "/s/d.wav", "/s/e.wav" },
          { 40, 50, 60, 70, 80 }, 2,
          { { 40, 0, 45, 0, 63 }, { 50, 45, 55, 0, 63 }, { 60, 55, 65, 63, 127 }, { 70, 65, 75, 63, 127 },
            { 80, 75, 127, 63, 127 } } },
        { "a short root list leaves the rest open", { "/s/a.wav", "/s/b.wav", "/s/c.wav" }, { 40 }, 1,
          { { 40, 0, 127, 0, 127 }, { 60, 50, 127, 0, 127 }, { 60, 0, 127, 0, 127 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A zone is added before each mapping, and the size check shows the mapping replaces zones
        // rather than adding to them.
        sampler.addSampleZone (zone (0, 1));   // replaced by the mapping
        sampler.autoMapSamples (c.files, c.roots, c.layers);

        ASSERT_EQ (sampler.getZones().size(), c.zones.size());
        size_t i = 0;

        for (const auto& [id, z] : sampler.getZones())
        {
            const auto& e = c.zones[i];
            // Zones come back in file order, so iterating by id walks the files in turn.
            EXPECT_EQ (z.samplePath, c.files[(int) i]);
            EXPECT_EQ ((std::vector<int> { z.rootNote, z.lowNote, z.highNote, z.lowVelocity, z.highVelocity }),
                       (std::vector<int> { e.root, e.low, e.high, e.lowVelocity, e.highVelocity }))
                << "zone " << i;
            EXPECT_EQ ((std::vector<float> { z.attack, z.decay, z.sustain, z.release }),
                       (std::vector<float> { 0.2f, 0.3f, 0.4f, 0.5f }));
            ++i;
        }
    }

    // No files: nothing changes.
    const auto before = rootsOf (sampler);
    // An empty file list leaves the last case's zones as they were.
    sampler.autoMapSamples ({}, {}, 1);
    EXPECT_EQ (rootsOf (sampler), before);
}

TEST_F (MultiSamplerTest, VelocityLayersAddToTheZonesAndShareTheirBoundaries)
{
    auto& sampler = makeDetached();
    sampler.addSampleZone (zone (0, 127));
    // Three files split velocity into thirds, with 127 / 3 truncated to 42: 0..42, 42..84 and
    // 84..127, each boundary shared. The layers take ids 2 to 4.
    sampler.createVelocityLayers ({ "/s/p.wav", "/s/mf.wav", "/s/f.wav" }, 60, 48, 72);

    ASSERT_EQ (sampler.getZones().size(), 4u);
    std::vector<std::pair<int, int>> layers;

    for (int id = 2; id <= 4; ++id)
    {
        const auto* z = sampler.getSampleZone (id);
        layers.emplace_back (z->lowVelocity, z->highVelocity);
        EXPECT_EQ (z->rootNote, 60);
        EXPECT_EQ (z->lowNote, 48);
        EXPECT_EQ (z->highNote, 72);
    }

    EXPECT_EQ (layers, (std::vector<std::pair<int, int>> { { 0, 42 }, { 42, 84 }, { 84, 127 } }));

    // Every velocity finds a layer; the shared boundary goes to the lower one.
    EXPECT_EQ (sampler.findZoneForNote (60, 42), 1);   // the whole-range zone has the lowest id
    // Zone 1 covers every note and velocity and, with the lowest id, answers first; removing it
    // exposes the layers.
    sampler.removeSampleZone (1);
    // Velocity 42 sits on the boundary of layers 2 and 3 and goes to layer 2.
    EXPECT_EQ (sampler.findZoneForNote (60, 42), 2);
    EXPECT_EQ (sampler.findZoneForNote (60, 43), 3);
    EXPECT_EQ (sampler.findZoneForNote (60, 127), 4);

    // A new envelope reaches every zone present; values out of range are clamped.
    sampler.setGlobalEnvelope (20.0f, -1.0f, 2.0f, 5.0f);
    // Attack 20 is clamped to 10, decay -1 to 0 and sustain 2 to 1, while release 5 is kept.
    for (const auto& [id, z] : sampler.getZones())
        EXPECT_EQ ((std::vector<float> { z.attack, z.decay, z.sustain, z.release }), (std::vector<float> { 10.0f, 0.0f, 1.0f, 5.0f }));
}

//==============================================================================
TEST_F (MultiSamplerTest, StateKeepsTheSettingsAndOneZonesChildAndRestoresZonesAndSounds)
{
    auto& sampler = makeMultiSampler ("ms-s");
    sampler.setParameter ("crossfadeEnabled", 1.0f);
    sampler.setParameter ("crossfadeRange", 7.0f);
    sampler.setParameter ("velocityCurve", -0.4f);
    // globalAttack is set here, yet it is not written into the state as a property.
    sampler.setParameter ("globalAttack", 2.0f);

    auto first = zone (0, 59);
    first.samplePath = writeTone ("low.wav", 220.0);
    first.rootNote = 48;
    first.gain = -3.0f;
    first.pan = -0.25f;
    // Keys 60..127, velocities 5..100, group 2 and disabled, so the restore has to carry each of
    // these.
    auto second = zone (60, 127, 5, 100, 2, false);
    second.samplePath = writeTone ("high.wav", 880.0);
    second.sustain = 0.5f;
    sampler.addSampleZone (first);
    sampler.addSampleZone (second);

    const auto state = sampler.getState();
    EXPECT_EQ (state.getProperty ("pluginType").toString(), "MultiSampler");
    EXPECT_EQ (state.getProperty ("frontendId").toString(), "ms-s");
    EXPECT_EQ ((bool) state.getProperty ("crossfadeEnabled"), true);
    EXPECT_EQ ((int) state.getProperty ("crossfadeRange"), 7);
    EXPECT_FALSE (state.hasProperty ("globalAttack"));

    const auto zonesTree = state.getChildWithName ("zones");
    ASSERT_EQ (zonesTree.getNumChildren(), 2);
    EXPECT_EQ ((int) zonesTree.getChild (0).getProperty ("id"), 1);
    EXPECT_EQ ((int) zonesTree.getChild (1).getProperty ("id"), 2);

    // Restored into a second multi-sampler through XML, as a project or the front end would.
    auto restoredTrack = fixture.addTrack();
    MultiSamplerPlugin restored;
    ASSERT_TRUE (restored.initialize (restoredTrack.get(), "ms-r"));
    // The restored state replaces this zone, so only the two saved zones remain.
    restored.addSampleZone (zone (0, 1));
    // The state goes through XML text, as a saved project would.
    ASSERT_TRUE (restored.setState (juce::ValueTree::fromXml (state.toXmlString())));

    ASSERT_EQ (restored.getZones().size(), 2u);
    const auto& [firstId, back] = *restored.getZones().begin();
    EXPECT_EQ (firstId, 1);
    EXPECT_EQ (back.samplePath, first.samplePath);
    EXPECT_EQ ((std::vector<int> { back.rootNote, back.lowNote, back.highNote }), (std::vector<int> { 48, 0, 59 }));
    EXPECT_FLOAT_EQ (back.gain, -3.0f);
    EXPECT_FLOAT_EQ (back.pan, -0.25f);
    const auto* backSecond = restored.getSampleZone (2);
    ASSERT_NE (backSecond, nullptr);
    EXPECT_EQ ((std::vector<int> { backSecond->lowVelocity, backSecond->highVelocity, backSecond->roundRobinGroup }),
               (std::vector<int> { 5, 100, 2 }));
    EXPECT_FALSE (backSecond->enabled);
    EXPECT_FLOAT_EQ (backSecond->sustain, 0.5f);

    // The sounds come back with the engine state, not by loading again.
    auto* restoredEngine = restored.getSamplerPlugin();
    ASSERT_NE (restoredEngine, nullptr);
    EXPECT_EQ (restoredEngine->getNumSounds(), 2);
    EXPECT_EQ (restored.getParameters().at ("crossfadeRange"), 7.0f);
    EXPECT_NEAR (restored.getParameters().at ("velocityCurve"), -0.4f, 1.0e-6f);

    // Exactly one "zones" child after any number of rounds, and new ids continue past the old.
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE (restored.setState (restored.getState()));

    // Three save-and-restore rounds add neither a zones child nor a sound. The id counter
    // continues past the highest restored id, 2.
    int zonesChildren = 0;
    for (const auto& child : restored.getState())
        zonesChildren += child.hasType ("zones") ? 1 : 0;

    EXPECT_EQ (zonesChildren, 1);
    EXPECT_EQ (restored.getSamplerPlugin()->getNumSounds(), 2);
    EXPECT_EQ (restored.addSampleZone (zone (0, 1)), 3);
}

TEST_F (MultiSamplerTest, StateFromOutsideIsReadAsWrittenButCannotBreakTheLookups)
{
    auto& sampler = makeMultiSampler();

    auto state = sampler.getState();
    state.setProperty ("crossfadeEnabled", true, nullptr);
    state.setProperty ("crossfadeRange", 0, nullptr);   // would divide by zero
    // A non-numeric text for the curve; the gains below must stay finite anyway.
    state.setProperty ("velocityCurve", "nan", nullptr);
    auto zonesTree = state.getOrCreateChildWithName ("zones", nullptr);

    // A zone with only an id, a path and lowNote, to show what missing properties become.
    juce::ValueTree sparse ("zone");
    sparse.setProperty ("id", 7, nullptr);
    sparse.setProperty ("samplePath", "/s/a.wav", nullptr);
    sparse.setProperty ("lowNote", 10, nullptr);
    zonesTree.appendChild (sparse, nullptr);

    juce::ValueTree other ("zone");
    other.setProperty ("id", 3, nullptr);
    zonesTree.appendChild (other, nullptr);

    // An id at the top of int's range, where adding one for the next id would overflow.
    juce::ValueTree overflowing ("zone");
    overflowing.setProperty ("id", std::numeric_limits<int>::max(), nullptr);
    zonesTree.appendChild (overflowing, nullptr);

    ASSERT_TRUE (sampler.setState (state));

    // Two of the three entries are kept, zone 7 among them.
    ASSERT_EQ (sampler.getZones().size(), 2u);
    const auto* z = sampler.getSampleZone (7);
    ASSERT_NE (z, nullptr);
    EXPECT_EQ (z->lowNote, 10);
    EXPECT_EQ (z->highNote, 0);      // missing: zero, not the record's default
    // A missing enabled reads as false, so lookups skip this zone.
    EXPECT_FALSE (z->enabled);
    // The next id is 8, one past the kept 7, so the int-max entry did not move the counter.
    EXPECT_EQ (sampler.addSampleZone (zone (0, 1)), 8);

    // A range of 0 read from outside is raised to 1, as setParameter does.
    EXPECT_EQ (sampler.getParameters().at ("crossfadeRange"), 1.0f);
    const auto gain = sampler.calculateCrossfadeGain (5, zone (0, 10));
    const auto velocityGain = sampler.calculateVelocityGain (64);
    EXPECT_TRUE (std::isfinite (gain));
    // Both gains stay finite with the zero range and the non-numeric curve read in.
    EXPECT_TRUE (std::isfinite (velocityGain));

    // Without a "zones" child the wrapper is left with none.
    ASSERT_TRUE (sampler.setState (juce::ValueTree ("PLUGIN")));
    // setState still succeeds with no zones child and drops the zones that were there.
    EXPECT_TRUE (sampler.getZones().empty());
}

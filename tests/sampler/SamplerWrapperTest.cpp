/*
 * Tests drive the sampler wrapper directly, without the server. Each test makes a wrapper through
 * WrapperTestFixture, then checks what the wrapper returns and logs against the state and sounds
 * of the engine sampler it placed last on the fixture's track. Settings, presets, sample loading,
 * state restore, key mapping, envelope, filter and sound removal are judged this way. The final
 * test changes a file while the engine decodes it, using the decoder's observer, and judges the
 * outcome by rendering a note.
 */
#include "engine/plugins/sampler/SamplerPlugin.h"
#include "plugins/instruments/SamplerPlugin.h"
#include "tests/effects/WrapperTestFixture.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>

using namespace orvanth::test;

namespace
{
    // The build puts this beside every binary, where a new sampler looks first.
    const juce::String defaultSampleName = "orvanth-pluck-c4.wav";

    juce::File defaultSamplesFolder()
    {
        // The samples folder beside the running test binary, where the default file and bare
        // sample names are looked up.
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory().getChildFile ("samples");
    }

    struct SamplerWrapperTest : public WrapperTestFixture
    {
        TemporaryFolder folder;

        // Assigning the new wrapper destroys the one held before. The returned reference lives
        // only as long as `wrapper` holds this sampler. Throws rather than asserting so that it
        // can return a reference.
        SamplerPlugin& makeSampler (const juce::String& id = "sampler-1")
        {
            wrapper = makeWrapper ("Sampler", id);
            auto* sampler = dynamic_cast<SamplerPlugin*> (wrapper.get());

            if (sampler == nullptr)
                throw std::runtime_error ("no sampler");

            return *sampler;
        }

        engine::SamplerPlugin& engineSampler() const
        {
            // Takes the last plugin on the track, which relies on the wrapper just made having
            // appended its engine plugin there.
            auto* found = dynamic_cast<engine::SamplerPlugin*> (lastPluginOnTrack());

            if (found == nullptr)
                throw std::runtime_error ("no engine sampler");

            return *found;
        }

        juce::String writeTone (const std::string& name)
        {
            const auto path = folder / name;
            // A 440 Hz mono tone at -6 dB and 48 kHz.
            EXPECT_TRUE (writeSineWav (path, 440.0, -6.0, 0.5, 48000.0, 1));
            return juce::String (path.string());
        }

        // Owns the wrapper under test and is replaced by every makeSampler call.
        std::unique_ptr<BasePlugin> wrapper;
    };
}

TEST_F (SamplerWrapperTest, ANewSamplerTagsItsEnginePluginAndLoadsTheDefaultSample)
{
    // Every default-sample check below depends on this file being present.
    ASSERT_TRUE (defaultSamplesFolder().getChildFile (defaultSampleName).existsAsFile()) << "the build makes it";

    // Created before the sampler, so the lines logged while it initializes are captured.
    LogCapture log;
    auto& sampler = makeSampler ("smp-7");

    EXPECT_TRUE (log.contains ("SamplerPlugin: Initialized 6 presets"));
    // The six preset names come back in alphabetical order.
    EXPECT_EQ (sampler.getAvailablePresets(), juce::StringArray ({ "bass", "default", "lead", "pad", "percussion", "piano" }));
    // The wrapper writes its own id into the engine plugin's state as frontendId.
    EXPECT_EQ (engineSampler().state.getProperty ("frontendId").toString(), "smp-7");
    EXPECT_TRUE (log.contains ("SamplerPlugin: Loaded sample: " + defaultSampleName.toStdString()));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Initialized with ID smp-7"));

    const auto expectedPath = defaultSamplesFolder().getChildFile (defaultSampleName).getFullPathName();
    EXPECT_EQ (sampler.getCurrentSamplePath(), expectedPath);
    ASSERT_EQ (engineSampler().getNumSounds(), 1);
    // The default mapping puts root key 60 in the middle of 36..84, two octaves either side.
    EXPECT_EQ (engineSampler().getKeyNote (0), 60);
    EXPECT_EQ (engineSampler().getMinKey (0), 36);
    EXPECT_EQ (engineSampler().getMaxKey (0), 84);

    const auto state = sampler.getState();
    EXPECT_EQ (state.getProperty ("pluginType").toString(), "Sampler");
    EXPECT_EQ (state.getProperty ("frontendId").toString(), "smp-7");
    EXPECT_EQ (state.getProperty ("currentSamplePath").toString(), expectedPath);

    expectParameters (sampler.getParameters(), { { "gain", 0.0f }, { "pan", 0.0f }, { "pitchBend", 0.0f }, { "attack", 0.01f },
                                                 { "decay", 0.1f }, { "sustain", 1.0f }, { "release", 0.1f } });
}

TEST_F (SamplerWrapperTest, SettingsAreClampedWrittenAndLogged)
{
    auto& sampler = makeSampler();

    // The cases show the clamping ranges: gain -60..12, pan -1..1, pitchBend -12..12, attack up to
    // 10, decay from 0, filter frequency 20..20000 and resonance up to 1. The aliases volume and
    // level write gain, tune and pitch write pitchBend, and filterFreq and filterRes write the
    // long names. Resonance 0.3 is compared as (double) 0.3f because it is stored from a float.
    const struct
    {
        const char* name;
        float value;
        const char* property;
        double stored;
    } cases[] = {
        { "gain", 20.0f, "gain", 12.0 },
        { "volume", -100.0f, "gain", -60.0 },
        { "level", -3.5f, "gain", -3.5 },
        { "pan", -2.0f, "pan", -1.0 },
        { "tune", 24.0f, "pitchBend", 12.0 },
        { "pitch", -0.5f, "pitchBend", -0.5 },
        { "pitchBend", -13.0f, "pitchBend", -12.0 },
        { "attack", 11.0f, "attack", 10.0 },
        { "decay", -1.0f, "decay", 0.0 },
        { "sustain", 0.25f, "sustain", 0.25 },
        { "release", 3.0f, "release", 3.0 },
        { "filterFreq", 5.0f, "filterFrequency", 20.0 },
        { "filterFrequency", 30000.0f, "filterFrequency", 20000.0 },
        { "filterRes", 0.3f, "filterResonance", (double) 0.3f },
        { "filterResonance", 7.0f, "filterResonance", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LogCapture log;
        EXPECT_TRUE (sampler.setParameter (c.name, c.value));
        EXPECT_EQ ((double) engineSampler().state.getProperty (c.property), c.stored);
        // The log names the parameter as it was sent, followed by the clamped value formatted by
        // shown.
        EXPECT_TRUE (log.contains ("SamplerPlugin: Set " + std::string (c.name) + " to " + shown ((float) c.stored)));
    }

    // The switch is a flag, written as one; its log shows the value as it came.
    EXPECT_TRUE (sampler.setParameter ("filterEnabled", 0.5f));
    // Stored as a bool rather than a number: 0.5 reads as off and 0.6 as on.
    EXPECT_TRUE (engineSampler().state.getProperty ("filterEnabled").isBool());
    EXPECT_FALSE ((bool) engineSampler().state.getProperty ("filterEnabled"));
    EXPECT_TRUE (sampler.setParameter ("filterEnabled", 0.6f));
    EXPECT_TRUE ((bool) engineSampler().state.getProperty ("filterEnabled"));

    const struct
    {
        const char* name;
        float value;
        std::string line;
    } refusals[] = {
        { "envelope.attack", 0.2f, "SamplerPlugin: Unknown parameter: envelope.attack" },
        { "Gain", 1.0f, "SamplerPlugin: Unknown parameter: Gain" },
        { "samplePath", 1.0f, "SamplerPlugin: Use loadSample() method to load samples" },
        { "sample", 1.0f, "SamplerPlugin: Sample loading through setParameter not supported. Use presets or loadSample method." },
        { "gain", std::numeric_limits<float>::quiet_NaN(), "SamplerPlugin: Invalid value for parameter: gain" },
        { "attack", std::numeric_limits<float>::infinity(), "SamplerPlugin: Invalid value for parameter: attack" },
    };

    // A snapshot of the engine state, used to show that no refusal changes anything.
    const auto before = engineSampler().state.createCopy();

    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.name);
        LogCapture log;
        EXPECT_FALSE (sampler.setParameter (r.name, r.value));
        EXPECT_TRUE (log.contains (r.line));
    }

    EXPECT_TRUE (engineSampler().state.isEquivalentTo (before)) << "a refused setting changes nothing";

    // Without an engine plugin nothing is set.
    auto unused = PluginFactory::createPlugin ("Sampler");
    LogCapture log;
    EXPECT_FALSE (unused->setParameter ("gain", 1.0f));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Cannot set parameter - plugin not initialized"));
    EXPECT_TRUE (unused->getParameters().empty());
    EXPECT_FALSE (unused->getState().isValid());
    EXPECT_FALSE (unused->setState (juce::ValueTree ("PLUGIN")));
    EXPECT_FALSE (unused->initialize (nullptr, "x"));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Cannot initialize - track is null"));
}

TEST_F (SamplerWrapperTest, PresetsApplyTheirEntriesInNameOrder)
{
    auto& sampler = makeSampler();
    // Filter values are set first so the preset's own filter entries can be seen overwriting them.
    ASSERT_TRUE (sampler.setParameter ("filterFreq", 1234.0f));
    ASSERT_TRUE (sampler.setParameter ("filterRes", 0.75f));

    {
        LogCapture log;
        // The upper-case name applies the piano preset, so preset names are matched without regard
        // to case.
        ASSERT_TRUE (sampler.applyPreset ("PIANO"));

        std::vector<std::string> setLines;

        for (auto& line : log.messages())
            if (line.rfind ("SamplerPlugin: Set ", 0) == 0)
                setLines.push_back (line);

        // Entries are applied and logged in alphabetical order of their names, including values
        // equal to what was already set, such as gain 0 and pan 0.
        const std::vector<std::string> expected {
            "SamplerPlugin: Set attack to " + shown (0.001f), "SamplerPlugin: Set decay to " + shown (2.0f),
            "SamplerPlugin: Set filterEnabled to " + shown (1.0f), "SamplerPlugin: Set filterFrequency to " + shown (8000.0f),
            "SamplerPlugin: Set filterResonance to " + shown (0.1f), "SamplerPlugin: Set gain to " + shown (0.0f),
            "SamplerPlugin: Set pan to " + shown (0.0f), "SamplerPlugin: Set release to " + shown (0.5f),
            "SamplerPlugin: Set sustain to " + shown (0.7f),
        };
        EXPECT_EQ (setLines, expected);
        EXPECT_TRUE (log.contains ("SamplerPlugin: Applied preset 'PIANO'"));
        EXPECT_EQ ((double) engineSampler().state["sustain"], (double) 0.7f);
    }

    // "percussion" names no filter frequency or resonance: those stay as they are.
    ASSERT_TRUE (sampler.applyPreset ("percussion"));
    EXPECT_EQ ((double) engineSampler().state["filterFrequency"], 8000.0);
    EXPECT_EQ ((double) engineSampler().state["filterResonance"], (double) 0.1f);
    // Percussion does switch the filter off, which piano had turned on, and sets sustain to 0.
    EXPECT_FALSE ((bool) engineSampler().state["filterEnabled"]);
    EXPECT_EQ ((double) engineSampler().state["sustain"], 0.0);

    LogCapture log;
    EXPECT_FALSE (sampler.applyPreset ("organ"));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Unknown preset: organ"));
    EXPECT_EQ (sampler.getCurrentSamplePath(), defaultSamplesFolder().getChildFile (defaultSampleName).getFullPathName())
        << "no preset touches the sample";
}

TEST_F (SamplerWrapperTest, LoadSampleResolvesThePathAndRefusesWhatItCannotPlay)
{
    auto& sampler = makeSampler();
    const auto tone = writeTone ("tone.wav");

    {
        LogCapture log;
        // Loading first clears the one default sound, then adds one sound named after the file's
        // stem, with the same 60 / 36..84 mapping.
        ASSERT_TRUE (sampler.loadSample (tone));
        EXPECT_TRUE (log.contains ("SamplerPlugin: Cleared 1 sounds"));
        EXPECT_TRUE (log.contains ("SamplerPlugin: Loaded sample: tone.wav"));
        EXPECT_EQ (sampler.getCurrentSamplePath(), tone);
        ASSERT_EQ (engineSampler().getNumSounds(), 1);
        EXPECT_EQ (engineSampler().getSoundName (0), "tone");
        EXPECT_EQ (engineSampler().getKeyNote (0), 60);
        EXPECT_EQ (engineSampler().getMinKey (0), 36);
        EXPECT_EQ (engineSampler().getMaxKey (0), 84);
    }

    const auto text = folder.writeFile ("words.wav", "not audio at all, only words");
    const auto empty = folder.writeFile ("empty.wav", "");
    const auto missing = folder / "missing.wav";

    // An empty path resolves to the default samples folder itself and a bare name to a file inside
    // it, and each is reported as not found at its resolved path. A folder counts as not found;
    // unreadable content counts as an invalid format.
    const struct
    {
        const char* what;
        juce::String path;
        std::string line;
    } refusals[] = {
        { "missing file", juce::String (missing.string()), "SamplerPlugin: Sample file not found: " + missing.string() },
        { "text file", juce::String (text.string()), "SamplerPlugin: Invalid audio file format: " + text.string() },
        { "empty file", juce::String (empty.string()), "SamplerPlugin: Invalid audio file format: " + empty.string() },
        { "folder", juce::String (folder.path().string()), "SamplerPlugin: Sample file not found: " + folder.path().string() },
        { "empty path", juce::String(), "SamplerPlugin: Sample file not found: " + defaultSamplesFolder().getFullPathName().toStdString() },
        { "name missing from the default folder", "nothing-here.wav",
          "SamplerPlugin: Sample file not found: " + defaultSamplesFolder().getChildFile ("nothing-here.wav").getFullPathName().toStdString() },
    };

    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.what);
        LogCapture log;
        EXPECT_FALSE (sampler.loadSample (r.path));
        EXPECT_TRUE (log.contains (r.line));
        // After every refusal the earlier tone is still the one sound, loaded and named as the
        // current path.
        EXPECT_EQ (sampler.getCurrentSamplePath(), tone) << "the sound loaded before stays";
        ASSERT_EQ (engineSampler().getNumSounds(), 1);
        EXPECT_TRUE (engineSampler().isSoundLoaded (0));
    }

    // A bare name is looked up in the default samples folder.
    ASSERT_TRUE (sampler.loadSample (defaultSampleName));
    EXPECT_EQ (sampler.getCurrentSamplePath(), defaultSamplesFolder().getChildFile (defaultSampleName).getFullPathName());

    auto unused = PluginFactory::createPlugin ("Sampler");
    LogCapture log;
    // A wrapper that was never initialized refuses to load, as it refuses settings.
    EXPECT_FALSE (dynamic_cast<SamplerPlugin&> (*unused).loadSample (tone));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Cannot load sample - plugin not initialized"));
}

TEST_F (SamplerWrapperTest, SetStateRestoresTheSettingsAndReloadsTheNamedSample)
{
    auto& sampler = makeSampler ("a");
    const auto tone = writeTone ("tone.wav");
    ASSERT_TRUE (sampler.loadSample (tone));
    ASSERT_TRUE (sampler.setParameter ("release", 1.5f));
    const auto saved = sampler.getState();

    // Replaces wrapper "a" with "b", so engineSampler now returns b's engine plugin, the last one
    // on the track.
    auto& other = makeSampler ("b");
    ASSERT_TRUE (other.setState (saved));
    EXPECT_EQ (other.getCurrentSamplePath(), tone);
    // The restored state keeps the receiving wrapper's own id and takes only the settings and the
    // sample.
    EXPECT_EQ (engineSampler().state.getProperty ("frontendId").toString(), "b") << "identity is not restored";
    EXPECT_EQ ((double) engineSampler().state["release"], 1.5);
    ASSERT_EQ (engineSampler().getNumSounds(), 1);
    EXPECT_EQ (engineSampler().getSoundFile (0).getFullPathName(), tone);

    // A state naming a file that is gone still restores the rest.
    auto gone = saved.createCopy();
    gone.setProperty ("currentSamplePath", juce::String ((folder / "gone.wav").string()), nullptr);
    // Release is changed as well, so the test can see the rest of the state restored after the
    // file fails to load.
    gone.setProperty ("release", 0.25, nullptr);
    LogCapture log;
    // A missing sample file is logged, but setState still succeeds.
    EXPECT_TRUE (other.setState (gone));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Sample file not found: " + (folder / "gone.wav").string()));
    EXPECT_EQ ((double) engineSampler().state["release"], 0.25);
}

TEST_F (SamplerWrapperTest, KeyMappingEnvelopeFilterAndSoundRemoval)
{
    auto& sampler = makeSampler();
    LogCapture log;

    // Only sound 0 exists, so index 3 is refused.
    EXPECT_FALSE (sampler.setKeyMapping (3, 60, 0, 127));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Invalid sound index: 3"));
    // Out-of-range values are clamped: root 200 becomes 127, low key -5 becomes 0, and high key 70
    // is kept.
    EXPECT_TRUE (sampler.setKeyMapping (0, 200, -5, 70));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Set key mapping for sound 0 - Root: 127, Range: 0-70"));
    EXPECT_EQ (engineSampler().getKeyNote (0), 127);

    // Decay 20 is held at 10, sustain 2 at 1 and release -1 at 0. The log prints each value to two
    // decimals.
    EXPECT_TRUE (sampler.setEnvelope (0.5f, 20.0f, 2.0f, -1.0f));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Set envelope - A:0.50 D:10.00 S:1.00 R:0.00"));
    // 5 Hz is raised to the 20 Hz floor, and resonance 0.333 is logged as 0.33.
    EXPECT_TRUE (sampler.setFilter (true, 5.0f, 0.333f));
    EXPECT_TRUE (log.contains ("SamplerPlugin: Set filter - Enabled:true Freq:" + shown (20.0f) + " Res:0.33"));
    EXPECT_EQ ((double) engineSampler().state["filterFrequency"], 20.0);

    EXPECT_EQ (sampler.getNumSounds(), 1);
    // Index 1 does not exist. Removing sound 0 leaves none and clears the current sample path to
    // "".
    EXPECT_FALSE (sampler.removeSound (1));
    EXPECT_TRUE (sampler.removeSound (0));
    EXPECT_EQ (sampler.getNumSounds(), 0);
    EXPECT_EQ (sampler.getCurrentSamplePath(), "");
}

//==============================================================================
namespace
{
    namespace fs = std::filesystem;

    // Overwrites the file's bytes where it stands (the same file, as an editor saving in place).
    void overwriteInPlace (const fs::path& file, const fs::path& with)
    {
        std::ifstream in (with, std::ios::binary);
        const std::string bytes ((std::istreambuf_iterator<char> (in)), {});
        // The in/out mode does not truncate: a shorter source leaves the old tail in place, and a
        // longer one extends the file.
        std::fstream out (file, std::ios::binary | std::ios::in | std::ios::out);
        out.write (bytes.data(), (std::streamsize) bytes.size());
    }

    // The pitch the sampler plays for a note 60 held over the first second.
    std::optional<double> pitchOfNote60 (EditFixture& fixture, engine::AudioTrack& track, const TemporaryFolder& folder)
    {
        // Adds a temporary clip with note 60 held for 2 beats (1 s at 120 bpm) and renders the
        // first second. It returns nullopt if the clip cannot be made, the render gives no audio,
        // or the peak between 0.05 and 0.4 s is below -40 dB, so silence is never read as a pitch.
        auto notes = track.insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (2.0)));

        if (notes == nullptr)
            return std::nullopt;

        notes->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (2.0), 127, 0, nullptr);
        const auto result = fixture.render (folder / "render.wav", 48000.0,
                                            engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)));
        // Removes the clip so that the next call starts with no notes from an earlier one.
        notes->removeFromParent();

        if (! result.audio || peakDb (*result.audio, { 0.05, 0.4 }) < -40.0)
            return std::nullopt;

        return dominantFrequency (*result.audio, { 0.05, 0.4 });
    }
}

// Another process changes the sample file while it is decoded (the change made at a known moment
// through the decoder's observer): the load is refused and the sampler plays the sound it had. A
// load that read one file whole plays it.
TEST_F (SamplerWrapperTest, ASampleChangedWhileItLoadsIsRefusedAndThePreviousSoundPlays)
{
    // Three distinct pitches: "previous" is loaded first, "loading" is the file under test, and
    // "other" supplies the bytes for the in-place rewrite.
    constexpr double previousHz = 440.0, loadingHz = 660.0, otherHz = 880.0;
    auto& sampler = makeSampler();
    const auto previous = folder / "previous.wav";
    const auto loading = folder / "loading.wav";
    const auto other = folder / "other.wav";
    ASSERT_TRUE (writeSineWav (previous, previousHz, -6.0, 2.0, 48000.0, 1));
    ASSERT_TRUE (writeSineWav (other, otherHz, -6.0, 4.0, 48000.0, 1));

    const struct
    {
        const char* what;
        std::function<void()> change;
        bool accepted;
    } cases[] = {
        { "cut to its header", [&] { fs::resize_file (loading, 44); }, false },
        { "cut to half", [&] { fs::resize_file (loading, fs::file_size (loading) / 2); }, false },
        { "rewritten in place", [&] { overwriteInPlace (loading, other); }, false },
        { "grown", [&] { std::ofstream (loading, std::ios::binary | std::ios::app) << std::string (4096, '\x10'); }, false },
        { "left alone", [] {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reloads the previous tone every round, so a refused load has a known sound to fall back
        // to.
        ASSERT_TRUE (sampler.loadSample (juce::String (previous.string())));

        // Removing and rewriting gives each case a fresh 660 Hz file, whatever the last case did
        // to it.
        fs::remove (loading);
        ASSERT_TRUE (writeSineWav (loading, loadingHz, -6.0, 4.0, 48000.0, 1));
        // File times move in clock ticks of a few milliseconds: the change must come in a later
        // tick than the writing, as any change by another process at another moment does.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        bool changed = false;

        // The change is made once, on the first report of at least 48000 decoded frames (one
        // second at 48 kHz), partway through the file.
        engine::SampleBuffer::setDecodeObserver ([&] (juce::int64 framesDecoded)
        {
            if (! changed && framesDecoded >= 48000)
            {
                changed = true;
                c.change();
            }
        });

        LogCapture log;
        const auto loaded = sampler.loadSample (juce::String (loading.string()));
        // The observer captures this round's locals by reference, so it is cleared before they go
        // out of scope.
        engine::SampleBuffer::setDecodeObserver ({});

        EXPECT_TRUE (changed) << "the decode never reached the moment of the change";
        EXPECT_EQ (loaded, c.accepted);
        // The "changed while it was read" line must appear exactly when the load is refused.
        EXPECT_EQ (log.contains ("SamplerPlugin: Error loading sample: The file changed while it was read: " + loading.string()), ! c.accepted);

        const auto heard = pitchOfNote60 (fixture, *track, folder);
        ASSERT_TRUE (heard.has_value()) << "silence";
        // When the load is accepted the 660 Hz file must play; when refused, the 440 Hz previous
        // sound, within 15 Hz either way.
        EXPECT_NEAR (*heard, c.accepted ? loadingHz : previousHz, 15.0);
    }
}

// Every export starts every plugin from the same state (voices, LFOs, smoothers, envelope
// followers, random generators): the first export of a session is the same file, to the byte, as
// each one after it, for every plugin type of the product. The sound starts at once, so whatever
// a plugin carries over from before (a smoother still on its way from an old value) is heard.

#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "plugins/instruments/MultiSamplerPlugin.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

using namespace orvanth::test;

namespace
{
// The soundfont the FluidSynth case loads. The test asserts that it exists before building any
// session, so every case fails without it, not only FluidSynth.
const std::filesystem::path installedSoundFont ("/usr/share/sounds/sf2/TimGM6mb.sf2");
constexpr double exportRate = 44100.0;
// This covers every note in the session (the last ends at 0.9 + 0.3 = 1.2 s) and the one-second
// tone, so the end of each file holds only what the plugin sounds after its input stops.
constexpr double exportSeconds = 1.5;
// The first export and two later ones, each compared with the first, so a difference that appears
// only on a second repeat is still caught.
constexpr int numExports = 3;

std::string readBytes (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    // Reads the whole file as raw bytes. A file that could not be opened gives an empty string,
    // which the test rejects for the first export and catches by size for later ones.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// One plugin type under test: played by notes when it is an instrument, else fed a tone from an
// audio clip; `setUp` gives it settings away from its defaults (effects switched on, a preset).
struct RepeatedExportCase
{
    const char* type;
    bool isInstrument;
    // Runs once the plugin is on its track. The tone argument is the written sine file, which only
    // the sample-based cases load.
    void (*setUp) (PluginManager&, const juce::String& id, const std::filesystem::path& tone);
};

// Lets GoogleTest print a case by its type name in failure messages, rather than as raw bytes.
void PrintTo (const RepeatedExportCase& testCase, std::ostream* out)
{
    *out << testCase.type;
}

void preset (PluginManager& manager, const juce::String& id, const char* name)
{
    // This is EXPECT rather than ASSERT, so an unknown preset is reported by name while the export
    // still runs.
    EXPECT_TRUE (manager.applyPluginPreset (id, name)) << name;
}

const RepeatedExportCase cases[] = {
    { "FourOsc", true, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&)
      {
          // A parameter that is refused is reported by name, and the loop goes on to set the rest.
          for (const auto* name : { "reverb.on", "delay.on", "chorus.on", "distortion.on", "reverb.mix", "chorus.mix" })
              EXPECT_TRUE (manager.setPluginParameter (id, name, 1.0f)) << name;
      } },
    { "Sampler", true, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path& tone)
      { EXPECT_TRUE (manager.loadSamplerSample (id, tone.string())); } },
    { "FluidSynth", true, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&)
      { EXPECT_TRUE (manager.loadFluidSynthSoundFont (id, installedSoundFont.string())); } },
    { "MultiSampler", true, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path& tone)
      {
          auto* multiSampler = dynamic_cast<MultiSamplerPlugin*> (manager.getPlugin (id));
          // A fatal assertion here returns only from this lambda, so a missing MultiSampler stops
          // the setup but not the exports that follow.
          ASSERT_NE (multiSampler, nullptr);
          MultiSamplerPlugin::SampleZone zone;
          zone.samplePath = tone.string();
          // 220 Hz, the tone's pitch, is MIDI note 57, which is also the first note of the clip,
          // so that note plays the sample at its recorded pitch.
          zone.rootNote = 57;
          EXPECT_GE (multiSampler->addSampleZone (zone), 0);
      } },
    { "Reverb", false, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&) { preset (manager, id, "hall"); } },
    { "Delay", false, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&) { preset (manager, id, "slapback"); } },
    { "Compressor", false, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&) { preset (manager, id, "aggressive"); } },
    { "Chorus", false, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&) { preset (manager, id, "deep_chorus"); } },
    { "Phaser", false, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&) { preset (manager, id, "subtle_phaser"); } },
    { "EQ", false, [] (PluginManager& manager, const juce::String& id, const std::filesystem::path&) { preset (manager, id, "bright"); } },
};

class RepeatedExport : public ::testing::TestWithParam<RepeatedExportCase>
{
protected:
    TemporaryFolder folder { "orvanth-repeated-export" };
    engine::Engine engine { "OrvanthPlaybackTests" };
    std::unique_ptr<engine::Edit> edit;
    std::unique_ptr<PluginManager> manager = std::make_unique<PluginManager>();

    void SetUp() override
    {
        // Registered with the engine before the edit is loaded, in every case.
        engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
        edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    }

    void TearDown() override
    {
        // Releases the manager first, then the edit, while the engine and the temporary folder
        // still exist.
        manager.reset();
        edit.reset();
    }

    // The plugin on a track of its own, sounding from the first sample on: notes at 0 and 5 ms
    // and later ones, or a tone from 0 s.
    void buildSession (const RepeatedExportCase& testCase)
    {
        const auto tone = folder / "tone.wav";
        // A mono sine at 220 Hz and -6 dB lasting 1 s, at the export rate. The audio clip and the
        // two sample-based instruments all use it.
        ASSERT_TRUE (writeSineWav (tone, 220.0, -6.0, 1.0, exportRate, 1));

        auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        ASSERT_NE (track, nullptr);

        if (testCase.isInstrument)
        {
            auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(),
                                                                            engine::TimePosition::fromSeconds (exportSeconds)));
            ASSERT_NE (clip, nullptr);

            // At 120 bpm a beat is half a second.
            for (const auto& [note, startSeconds, lengthSeconds] : { std::tuple { 57, 0.0, 0.4 }, { 64, 0.005, 0.3 },
                                                                    { 60, 0.5, 0.4 }, { 69, 0.9, 0.3 } })
                ASSERT_NE (clip->getSequence().addNote (note, engine::BeatPosition::fromBeats (startSeconds * 2.0),
                                                        engine::BeatDuration::fromBeats (lengthSeconds * 2.0), 100, 0, nullptr),
                           nullptr);
        }
        else
        {
            // The tone runs from 0 to 1 s, so an effect gets input from the first sample on.
            ASSERT_NE (EditFixture::addWaveClip (*track, tone, 0.0, 1.0), nullptr);
        }

        const juce::String id ("under-test");
        // This same id is what setUp uses to reach the plugin.
        ASSERT_TRUE (manager->addPlugin (track.get(), testCase.type, id));
        testCase.setUp (*manager, id, tone);
    }

    std::string exportBytes (const std::string& name)
    {
        engine::Renderer::Parameters params (*edit);
        params.destFile = juce::File ((folder / name).string());
        params.sampleRateForAudio = exportRate;
        params.bitDepth = 16;
        // With 512-sample blocks, both the first note and the tone begin inside the first block
        // rendered.
        params.blockSizeForAudio = 512;
        params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (exportSeconds));
        const auto audio = expectRendered (renderInSlices (params));
        // A silent export would trivially match itself; requiring a peak over -40 dB keeps the
        // byte comparison meaningful.
        EXPECT_GT (peakDb (audio), -40.0) << name << " should be heard";
        return readBytes (folder / name);
    }
};
} // namespace

TEST_P (RepeatedExport, TheFirstExportIsTheSameFileAsEveryLaterOne)
{
    // Checked for every case, since each instantiation runs this test.
    ASSERT_TRUE (std::filesystem::exists (installedSoundFont)) << "timgm6mb-soundfont is not installed";
    buildSession (GetParam());

    const auto first = exportBytes ("export-1.wav");
    // An empty first file would match any later empty file, so it is rejected here.
    ASSERT_FALSE (first.empty());

    for (int i = 2; i <= numExports; ++i)
    {
        const auto later = exportBytes ("export-" + std::to_string (i) + ".wav");
        // This must stop the test: with a shorter later file, the std::mismatch below would read
        // past its end.
        ASSERT_EQ (later.size(), first.size()) << "export " << i;

        const auto differs = std::mismatch (first.begin(), first.end(), later.begin());
        // The offset counts from the start of the file, WAV header included, so it is a byte
        // position rather than a sample index.
        EXPECT_TRUE (differs.first == first.end()) << "export " << i << " differs from the first from byte "
                                                   << std::distance (first.begin(), differs.first);
    }
}

// Each instantiation is named by its plugin type, for example
// EveryPluginType/RepeatedExport.TheFirstExportIsTheSameFileAsEveryLaterOne/Reverb.
INSTANTIATE_TEST_SUITE_P (EveryPluginType, RepeatedExport, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<RepeatedExportCase>& testInfo) { return std::string (testInfo.param.type); });

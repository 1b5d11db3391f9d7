// Tracks rendered on several threads at once: an export of a session with every plugin type and
// audio clips is the same file, to the byte, as the export of the same session on one thread.

#include "engine/playback/RenderThreadPool.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "plugins/instruments/MultiSamplerPlugin.h"
#include "tests/playback/MeetingProbe.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/ScopedCpuAffinity.h"
#include "tests/support/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace orvanth::test;

namespace
{
    // The test stops at once when this font is not installed.
    const std::filesystem::path installedSoundFont ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    constexpr double exportRate = 44100.0;
    constexpr double exportSeconds = 3.0;
    // Each group adds six tracks, so three groups make eighteen, plus one muted track.
    constexpr int numGroups = 3;

    // The whole file is read as raw bytes, so renders are compared exactly, headers included.
    std::string readBytes (const std::filesystem::path& file)
    {
        std::ifstream in (file, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    // The files every session plays; made once.
    struct SessionFiles
    {
        TemporaryFolder folder { "orvanth-parallel-render" };
        TemporaryFolder soundFonts { "orvanth-parallel-soundfonts" };
        std::filesystem::path tone, loop;

        SessionFiles()
        {
            tone = folder / "tone.wav";
            loop = folder / "loop.wav";
            EXPECT_TRUE (writeSineWav (tone, 330.0, -12.0, 1.0, exportRate, 1));
            // The loop is stereo at 48 kHz, so the 44.1 kHz export must resample it.
            EXPECT_TRUE (writeSineWav (loop, 220.0, -12.0, 4.0, 48000.0, 2));

            // The SoundFont players find the small General MIDI font first.
            std::filesystem::create_symlink (installedSoundFont, soundFonts / "TimGM6mb.sf2");
            ::setenv ("SOUNDFONTS_BASE_PATH", soundFonts.path().c_str(), 1);
        }

        // The variable is removed once all sessions have ended, since SessionFiles outlives every
        // Session in the test.
        ~SessionFiles()
        {
            ::unsetenv ("SOUNDFONTS_BASE_PATH");
        }
    };

    // A session of many tracks, each with an instrument or an audio clip and effects after it,
    // all playing at once, rendered with the given number of threads.
    struct Session
    {
        // Each session has its own engine, so its render thread count holds only for that session.
        engine::Engine engine { "OrvanthPlaybackTests" };
        std::unique_ptr<engine::Edit> edit;
        std::unique_ptr<PluginManager> manager = std::make_unique<PluginManager>();
        int nextId = 0;

        Session (const SessionFiles& files, int threads)
        {
            // The thread count is set before the edit is loaded from state.
            engine.setRenderThreadCount (threads);
            engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();
            edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));

            for (int group = 0; group < numGroups; ++group)
            {
                instrumentTrack ("FourOsc", { "Reverb" }, group);
                auto sampler = instrumentTrack ("Sampler", { "Delay" }, group);
                EXPECT_TRUE (manager->loadSamplerSample (sampler, files.tone.string()));
                instrumentTrack ("FluidSynth", { "Chorus" }, group);
                auto multi = instrumentTrack ("MultiSampler", { "Compressor" }, group);

                if (auto* multiSampler = dynamic_cast<MultiSamplerPlugin*> (manager->getPlugin (multi)))
                {
                    MultiSamplerPlugin::SampleZone zone;
                    zone.samplePath = files.tone.string();
                    // Each group gets a different root note, so the groups' multi-samplers do not
                    // play alike.
                    zone.rootNote = 57 + group;
                    EXPECT_GE (multiSampler->addSampleZone (zone), 0);
                }

                auto audio = addTrack();
                // Each group's audio clip starts 0.1 s later than the one before: 0.0, 0.1 and 0.2
                // s.
                EXPECT_NE (EditFixture::addWaveClip (*audio, files.loop, 0.1 * group, exportSeconds), nullptr);
                addPlugins (*audio, { "Phaser", "EQ" });

                // The variant is group + 5, so this second FourOsc plays notes other than the
                // first one's.
                instrumentTrack ("FourOsc", { "EQ", "Compressor", "Delay" }, group + 5);
            }

            // A muted track renders but is not heard.
            auto muted = addTrack();
            EXPECT_NE (EditFixture::addWaveClip (*muted, files.tone, 0.0, 1.0), nullptr);
            muted->setMute (true);
        }

        // The plugin manager is released before the edit, and both before the engine member is
        // destroyed.
        ~Session()
        {
            manager.reset();
            edit.reset();
        }

        engine::AudioTrack::Ptr addTrack()
        {
            return edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        }

        juce::String addPlugin (engine::AudioTrack& track, const juce::String& type)
        {
            // The counter makes each id unique within a session, for example "Reverb-1".
            const auto id = type + "-" + juce::String (nextId++);
            EXPECT_TRUE (manager->addPlugin (&track, type, id)) << type;
            return id;
        }

        void addPlugins (engine::AudioTrack& track, std::initializer_list<const char*> types)
        {
            for (auto* type : types)
                addPlugin (track, type);
        }

        // An instrument and its effects playing a few chords that start and end inside blocks.
        juce::String instrumentTrack (const juce::String& type, std::initializer_list<const char*> effects, int variant)
        {
            auto track = addTrack();
            const auto id = addPlugin (*track, type);
            addPlugins (*track, effects);

            auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(),
                                                                            engine::TimePosition::fromSeconds (exportSeconds)));
            EXPECT_NE (clip, nullptr);

            // Worked case: variant 1, chord 2 gives notes 53, 57 and 60 at beat 2.87, 1.1 beats
            // long, velocity 90. The fractional starts make notes begin and end inside blocks.
            for (int chord = 0; chord < 4; ++chord)
                for (const int interval : { 0, 4, 7 })
                    clip->getSequence().addNote (48 + variant + interval + chord * 2,
                                                 engine::BeatPosition::fromBeats (0.13 * variant + chord * 1.37),
                                                 engine::BeatDuration::fromBeats (0.9 + 0.1 * chord),
                                                 60 + 15 * chord, 0, nullptr);

            return id;
        }

        RenderResult exportTo (const std::filesystem::path& file)
        {
            engine::Renderer::Parameters params (*edit);
            params.destFile = juce::File (file.string());
            params.sampleRateForAudio = exportRate;
            params.bitDepth = 16;
            // The block size of 512 frames is the same for every session, so only the thread count
            // differs between renders.
            params.blockSizeForAudio = 512;
            params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (exportSeconds));
            return renderInSlices (params);
        }
    };
}

TEST (ParallelRender, ExportOnManyThreadsIsTheSameFileAsOnOne)
{
    ASSERT_TRUE (std::filesystem::exists (installedSoundFont)) << "timgm6mb-soundfont is not installed";
    SessionFiles files;

    std::string oneThreadBytes;

    {
        Session session (files, 1);
        // With one thread there are no workers: the export's own thread renders every track.
        EXPECT_EQ (session.engine.getRenderThreadPool().getNumWorkers(), 0);
        const auto audio = expectRendered (session.exportTo (files.folder / "one-thread.wav"));
        EXPECT_GT (peakDb (audio), -30.0) << "the session should be heard";
        oneThreadBytes = readBytes (files.folder / "one-thread.wav");
    }

    // More threads than the machine may have cores: the tracks are still spread over workers.
    for (const int threads : { 4, 7 })
    {
        Session session (files, threads);
        const auto name = "threads-" + std::to_string (threads) + ".wav";
        expectRendered (session.exportTo (files.folder / name));
        // The export thread counts as one of the threads, so threads - 1 workers remain.
        EXPECT_EQ (session.engine.getRenderThreadPool().getNumWorkers(), threads - 1);

        const auto bytes = readBytes (files.folder / name);
        // Sizes are compared first, so a length mismatch fails with a clear message before the
        // byte comparison.
        ASSERT_EQ (bytes.size(), oneThreadBytes.size()) << threads << " threads";
        EXPECT_TRUE (bytes == oneThreadBytes) << threads << " threads: the render differs from one thread's";
    }

    // A process allowed two CPUs (taskset, a container) renders on two threads, whatever the
    // machine has: one worker beside the export's own, and still the same file.
    {
        const ScopedCpuAffinity twoCpus (2);
        ASSERT_TRUE (twoCpus.isApplied());
        // A thread count of 0 leaves the pool to size itself, and it is expected to match the two
        // allowed CPUs.
        Session session (files, 0);
        auto& pool = session.engine.getRenderThreadPool();
        expectRendered (session.exportTo (files.folder / "two-cpus.wav"));
        EXPECT_EQ (pool.getNumThreads(), twoCpus.getNumCpus());
        EXPECT_LE (pool.getNumWorkers(), 1);
        // Neither the pool as a whole nor any single job uses more than one worker.
        EXPECT_LE (pool.getMostWorkersInOneJob(), 1);

        const auto bytes = readBytes (files.folder / "two-cpus.wav");
        ASSERT_EQ (bytes.size(), oneThreadBytes.size());
        EXPECT_TRUE (bytes == oneThreadBytes) << "two CPUs: the render differs from one thread's";
    }
}

TEST (ParallelRender, TheTracksOfABlockRenderAtTheSameTime)
{
    constexpr int threads = 4;
    TemporaryFolder folder ("orvanth-parallel-meeting");
    EditFixture fixture;
    fixture.engine.setRenderThreadCount (threads);
    MeetingProbe::Group group;

    // Each probe sits on its own track and joins the one group, so the group expects four.
    for (int i = 0; i < threads; ++i)
        addMeetingProbe (*fixture.edit, *fixture.addTrack(), group);

    expectRendered (fixture.render (folder / "meeting.wav", exportRate,
                                    engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (0.1))));
    // Every probe met the others inside a block, which needs all four tracks rendering at once,
    // and none waited its ten seconds out.
    EXPECT_EQ (group.met.load(), threads);
    EXPECT_EQ (group.gaveUp.load(), 0);
}

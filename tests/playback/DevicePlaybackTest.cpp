/*
 * Plays an edit through the engine's device manager on a private JACK server that uses the dummy
 * driver, and checks the results. The checks cover device choice, saving and restoring the set-up,
 * play-head timing, loops, seeks, stops, effect tails, replacing the edit, exporting while playing
 * and the use of render threads. One server serves the whole suite: SetUpTestSuite starts it and
 * exports it to the process before any fixture opens a device. Each test gets a fresh HOME folder
 * and a fresh EditFixture, whose device is opened in SetUp. Probes on the tracks record what the
 * player did, and tests read those records once the transport has stopped, timing against
 * JackClock rather than the wall clock.
 */
#include <gtest/gtest.h>

#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/RenderThreadPool.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "tests/playback/BlockPeakProbe.h"
#include "tests/playback/JackClock.h"
#include "tests/playback/MeetingProbe.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingInstrument.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace orvanth::test;
using Kind = RecordingInstrument::Event::Kind;
using namespace std::chrono_literals;

namespace
{
    // Expected positions in samples are worked out from this rate, e.g. 0.6 s is 28800 samples.
    constexpr int jackRate = 48000;
    constexpr int jackPeriod = 256;

    // The edit plays through a JACK server of its own (dummy driver: a real audio clock, no card).
    class DevicePlaybackTest : public ::testing::Test
    {
    protected:
        // Static, so one server runs for all the tests of the suite instead of one per test; SetUp
        // asserts it exists.
        static inline std::unique_ptr<JackDummyServer> jack;

        static void SetUpTestSuite()
        {
            JackDummyServer::Options options;
            options.sampleRate = jackRate;
            options.period = jackPeriod;
            jack = std::make_unique<JackDummyServer> (options);
            // On failure the assertion leaves SetUpTestSuite before export, and each SetUp that
            // finds no device then fails on its own assertion.
            ASSERT_TRUE (jack->start()) << jack->getLastError();
            jack->exportToThisProcess();
        }

        static void TearDownTestSuite()
        {
            // The server may have been created but never started; stop is still called before the
            // pointer is released.
            if (jack != nullptr)
                jack->stop();

            jack.reset();
        }

        // Gives each test its own settings folder, so a set-up saved by one test is not read by
        // the next.
        TemporaryFolder home;
        std::unique_ptr<EditFixture> fixture;

        void SetUp() override
        {
            ASSERT_NE (jack, nullptr);
            // The engine's settings file lives under HOME; keep it out of the real one.
            ::setenv ("HOME", home.path().c_str(), 1);
            fixture = std::make_unique<EditFixture>();
            // A newly built fixture has no device open, so tests that rebuild the fixture repeat
            // this call.
            devices().initialise (0, 2);
            ASSERT_NE (devices().deviceManager.getCurrentAudioDevice(), nullptr) << "no device opened";
        }

        void TearDown() override
        {
            // Frees the engine and edit at the end of each test, so the device closes before the
            // next test opens one.
            fixture.reset();
        }

        // These accessors dereference fixture, so they work only while a fixture exists; tests
        // that reset it rebuild it before calling them again.
        engine::DeviceManager& devices()         { return fixture->engine.getDeviceManager(); }
        engine::Edit& edit()                      { return *fixture->edit; }
        engine::TransportControl& transport()     { return edit().getTransport(); }

        // Document changes reach the player on the next message-loop turn; tests have no loop.
        void publishChanges()
        {
            // There is no player until the edit has been played once or one was created, and then
            // there is nothing to rebuild.
            if (auto* player = devices().getPlaybackContext (edit()))
                player->rebuildNow();
        }

        // Read on the test thread while the device thread moves the play head, so successive reads
        // can differ.
        double position()                        { return transport().getPosition().inSeconds(); }
    };
}

TEST_F (DevicePlaybackTest, JackTypeComesFirstAndItsDeviceOpens)
{
    auto& manager = devices().deviceManager;
    // JACK must head the list of types and also be the type that was opened, not just one of those
    // on offer.
    EXPECT_EQ (manager.getAvailableDeviceTypes().getFirst()->getTypeName(), "JACK");
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), (double) jackRate);
    EXPECT_EQ (devices().getSampleRate(), (double) jackRate);

    ASSERT_GE (devices().getNumOutputDevices(), 1);
    EXPECT_TRUE (devices().getOutputDeviceAt (0)->isEnabled());
    EXPECT_FALSE (devices().getOutputDeviceAt (0)->isMidi());
    // An index equal to the count is out of range and gives null rather than a device.
    EXPECT_EQ (devices().getOutputDeviceAt (devices().getNumOutputDevices()), nullptr);
}

TEST_F (DevicePlaybackTest, ChosenSetUpIsSavedAndRestoredNextTime)
{
    auto& manager = devices().deviceManager;
    // Starts from the current set-up and narrows the outputs to channel 0 alone, so the restored
    // set-up can be told apart from the default.
    auto setup = manager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    setup.outputChannels.setBit (0);
    setup.useDefaultOutputChannels = false;
    // An empty string means the set-up was accepted; any other text is the error.
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    manager.dispatchPendingMessages();   // what the message loop does in the server

    // The set-up is stored as XML under the device manager's key, and the file must exist on disk,
    // not only in memory.
    auto saved = fixture->engine.getPropertyStorage().getXmlValue (engine::DeviceManager::audioSetupSettingsKey);
    ASSERT_NE (saved, nullptr) << "the chosen set-up was not saved";
    EXPECT_EQ (saved->getStringAttribute ("deviceType"), "JACK");
    EXPECT_TRUE (fixture->engine.getPropertyStorage().getFile().existsAsFile());

    // A new engine (the next run) opens that set-up again: one output channel.
    fixture.reset();
    // Same HOME folder, so the new engine reads the settings file written just before.
    fixture = std::make_unique<EditFixture>();
    devices().initialise (0, 2);
    ASSERT_NE (devices().deviceManager.getCurrentAudioDevice(), nullptr);
    // A single set bit proves that the one-channel mask came back and not the default channels.
    EXPECT_EQ (devices().deviceManager.getAudioDeviceSetup().outputChannels.countNumberOfSetBits(), 1);
}

TEST_F (DevicePlaybackTest, SavedDeviceThatIsGoneFallsBackToTheDefault)
{
    // Only the writer engine is alive while the stale set-up is written.
    fixture.reset();

    {
        // The writer saves and is destroyed at the end of this block, before the fixture that
        // reads the file is built.
        EditFixture writer;
        juce::XmlElement gone ("DEVICESETUP");
        gone.setAttribute ("deviceType", "JACK");
        gone.setAttribute ("audioOutputDeviceName", "unplugged card");
        gone.setAttribute ("audioInputDeviceName", "unplugged card");
        writer.engine.getPropertyStorage().setValue (engine::DeviceManager::audioSetupSettingsKey, &gone);
        writer.engine.getPropertyStorage().saveIfNeeded();
    }

    fixture = std::make_unique<EditFixture>();
    devices().initialise (0, 2);
    ASSERT_NE (devices().deviceManager.getCurrentAudioDevice(), nullptr);
    // The saved device names cannot be opened, so the device manager falls back to JACK's default
    // device.
    EXPECT_EQ (devices().deviceManager.getAudioDeviceSetup().outputDeviceName, "system");
}

TEST_F (DevicePlaybackTest, PositionFollowsTheAudioClock)
{
    transport().play (false);
    // Waiting for the first movement keeps the start of the stream out of the measurement.
    ASSERT_TRUE (waitUntil ([&] { return position() > 0.1; })) << "the play head never moved";

    // Against the audio clock itself: on a loaded machine it falls behind the wall clock. Each
    // reading of the play head is paired with the clock within one period.
    JackClock clock;
    ASSERT_TRUE (clock.isOpen());
    // timed returns the JACK clock time paired with the value the lambda read.
    const auto [startTime, startPosition] = clock.timed ([&] { return position(); });
    const auto xrunsBefore = clock.getXRunCount();
    ASSERT_TRUE (clock.waitAudioSeconds (2.0));
    const auto [endTime, endPosition] = clock.timed ([&] { return position(); });
    const auto elapsed = endTime - startTime;
    const auto advanced = endPosition - startPosition;

    // The play head moves a period at a time, so either reading may be up to one period off; a
    // cycle that a loaded machine made us miss moves it one period less.
    const auto period = clock.getPeriodSeconds();
    // Each xrun counted during the wait is a period in which the play head did not move.
    const auto missed = (clock.getXRunCount() - xrunsBefore) * period;
    // With a period of 256/48000 s (about 5.3 ms), 2.0 s elapsed and no xruns, advanced must fall
    // between about 1.889 and 2.111 s.
    EXPECT_LE (advanced, 1.05 * elapsed + 2.0 * period);
    EXPECT_GE (advanced, 0.95 * (elapsed - missed) - 2.0 * period);
    transport().stop (false, false, true);
}

TEST_F (DevicePlaybackTest, StopHoldsThePositionAndSilencesInstruments)
{
    auto track = fixture->addTrack();
    auto instrument = addRecordingInstrument (edit(), *track);
    auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (10.0)));
    // Sixteen beats at 120 bpm last 8 s, so the note is still held when the stop comes at about
    // 0.3 s.
    clip->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (16.0), 100, 0, nullptr);

    transport().play (false);
    ASSERT_TRUE (waitUntil ([&] { return position() > 0.3; }));
    transport().stop (false, false, true);
    EXPECT_FALSE (transport().isPlaying());

    // The last block in flight may still land; after that the head stays put.
    std::this_thread::sleep_for (50ms);
    const auto stoppedAt = position();
    std::this_thread::sleep_for (300ms);
    // Exact equality: once stopped, the position must not move by even a sample.
    EXPECT_EQ (position(), stoppedAt);

    ASSERT_TRUE (waitUntil ([&]
    {
        auto events = instrument->getEvents();
        // The all-notes-off must be the last event, so nothing sounds after it.
        return ! events.empty() && events.back().kind == Kind::allNotesOff;
    })) << "the held note was never released after the stop";
}

TEST_F (DevicePlaybackTest, LoopWrapsAndNotesInTheLoopSoundEachTime)
{
    auto track = fixture->addTrack();
    auto instrument = addRecordingInstrument (edit(), *track);
    auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (4.0)));
    // Beat 1.2 at 120 bpm: 0.6 s, inside the loop from 0.5 to 1.0 s.
    clip->getSequence().addNote (64, engine::BeatPosition::fromBeats (1.2), engine::BeatDuration::fromBeats (0.2), 100, 0, nullptr);

    // The loop runs from 0.5 to 1.0 s and playback starts 0.1 s before it, so the first pass
    // reaches the loop from outside.
    transport().loopPoint1 = engine::TimePosition::fromSeconds (0.5);
    transport().loopPoint2 = engine::TimePosition::fromSeconds (1.0);
    transport().looping = true;
    transport().setPosition (engine::TimePosition::fromSeconds (0.4));
    transport().play (false);

    // 2.2 s of audio, however long a loaded machine takes to play them.
    JackClock clock;
    ASSERT_TRUE (clock.isOpen());
    double highest = 0.0;
    const auto until = clock.nowSeconds() + 2.2;
    // The wall-clock deadline ends the loop if the JACK clock stops advancing.
    const auto deadline = std::chrono::steady_clock::now() + 30s;

    while (clock.nowSeconds() < until && std::chrono::steady_clock::now() < deadline)
    {
        // Positions are sampled every 5 ms to catch any overshoot past the loop end.
        highest = std::max (highest, position());
        std::this_thread::sleep_for (5ms);
    }

    transport().stop (false, false, true);
    // The tolerance only absorbs rounding; any block played beyond 1.0 s fails the test.
    EXPECT_LT (highest, 1.0 + 1.0e-9) << "the play head went past the loop end";

    const auto events = instrument->getEvents();
    // Rounded to the nearest sample: 0.6 s is 28800 and the loop start 0.5 s is 24000. Note-ons
    // may be one sample off.
    const auto noteSample = (juce::int64) std::llround (0.6 * jackRate);
    const auto loopStartSample = (juce::int64) std::llround (0.5 * jackRate);
    int noteOns = 0, wraps = 0;

    for (auto& event : events)
    {
        if (event.kind == Kind::noteOn)
        {
            EXPECT_EQ (event.noteNumber, 64);
            EXPECT_NEAR ((double) event.editSample, (double) noteSample, 1.0);
            ++noteOns;
        }

        // Only an all-notes-off at exactly the loop-start sample counts as a wrap, not one from
        // the stop.
        if (event.kind == Kind::allNotesOff && event.editSample == loopStartSample)
            ++wraps;
    }

    // 0.1 s to the loop, then four loops of half a second in 2.2 s.
    EXPECT_GE (noteOns, 3);
    // In audio time, wraps fall at about 0.6, 1.1, 1.6 and 2.1 s; asking for three leaves one for
    // timing slack at the ends.
    EXPECT_GE (wraps, 3);
}

TEST_F (DevicePlaybackTest, SeekWhilePlayingMovesThePlayHeadAndSilencesNotes)
{
    auto track = fixture->addTrack();
    auto instrument = addRecordingInstrument (edit(), *track);

    transport().play (false);
    ASSERT_TRUE (waitUntil ([&] { return position() > 0.1; }));

    transport().setPosition (engine::TimePosition::fromSeconds (30.0));
    // Passing 30.05 shows playback went on from the seek. The upper bound of 31 shows it did not
    // jump further.
    ASSERT_TRUE (waitUntil ([&] { return position() > 30.05; }));
    EXPECT_LT (position(), 31.0);
    transport().stop (false, false, true);

    const auto events = instrument->getEvents();
    // 30 s at 48 kHz is sample 1440000. The silencing must land exactly where playback jumped to.
    const auto seekSample = (juce::int64) (30.0 * jackRate);
    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [&] (auto& event)
    {
        return event.kind == Kind::allNotesOff && event.editSample == seekSample;
    })) << "no all-notes-off where playback jumped to";
}

namespace
{
    // A held note on the recording instrument (a DC level) from 0 to 0.1 s, through an echo that
    // repeats it every 0.3 s undiminished, into a probe.
    juce::ReferenceCountedObjectPtr<BlockPeakProbe> addEndlessEcho (engine::Edit& edit, engine::AudioTrack& track)
    {
        addRecordingInstrument (edit, track);
        auto clip = track.insertMIDIClip ("note", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)));
        // 0.2 beats at 120 bpm is the 0.1 s held note.
        clip->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (0.2), 100, 0, nullptr);

        auto echo = edit.getPluginCache().createNewPlugin (engine::DelayPlugin::xmlTypeName);
        auto* delay = dynamic_cast<engine::DelayPlugin*> (echo.get());
        // A 300 ms delay at 0 dB feedback and full mix repeats the note at full level for as long
        // as nothing clears it.
        delay->lengthMs = 300;
        delay->feedbackDb = 0.0f;
        delay->mix = 1.0f;
        // Placed at index 1 of the track's plugin list; the probe added next measures what comes
        // out after the delay.
        track.pluginList.insertPlugin (echo, 1);
        return addBlockPeakProbe (edit, track);
    }
}

TEST_F (DevicePlaybackTest, SeekCutsEffectTails)
{
    auto track = fixture->addTrack();
    auto probe = addEndlessEcho (edit(), *track);
    // Without this the player would not have the delay and probe yet when play starts.
    publishChanges();

    // Seek: the echoes of the note must not follow the play head to where nothing plays.
    transport().play (false);
    // By 0.8 s the note and its echoes at 0.3 and 0.6 s have sounded.
    ASSERT_TRUE (waitUntil ([&] { return position() > 0.8; }));
    transport().setPosition (engine::TimePosition::fromSeconds (30.0));
    ASSERT_TRUE (waitUntil ([&] { return position() > 31.0; }));
    transport().stop (false, false, true);

    const auto seekSample = (juce::int64) (30.0 * jackRate);
    float loudestBefore = 0.0f, loudestAfter = 0.0f;

    for (auto& block : probe->getBlocks())
    {
        // Each block is sorted by its edit sample into the part before the seek or the part after
        // it.
        auto& loudest = block.editSample < seekSample ? loudestBefore : loudestAfter;
        loudest = std::max (loudest, block.peak);
    }

    EXPECT_GT (loudestBefore, 0.1f) << "the echo never sounded";
    // Exactly zero after the seek: even a faint leftover echo fails.
    EXPECT_EQ (loudestAfter, 0.0f) << "the echo went on after the seek";
}

TEST_F (DevicePlaybackTest, LoopWrapKeepsEffectTailsAndStopCutsThem)
{
    auto track = fixture->addTrack();
    auto probe = addEndlessEcho (edit(), *track);

    // The loop from 0.2 to 0.5 s leaves the note out: after the first wrap only its echoes sound.
    transport().loopPoint1 = engine::TimePosition::fromSeconds (0.2);
    transport().loopPoint2 = engine::TimePosition::fromSeconds (0.5);
    transport().looping = true;
    publishChanges();
    JackClock clock;
    ASSERT_TRUE (clock.isOpen());
    transport().play (false);
    EXPECT_TRUE (clock.waitAudioSeconds (1.5));
    transport().stop (false, false, true);

    const auto blocks = probe->getBlocks();
    auto firstWrap = std::adjacent_find (blocks.begin(), blocks.end(),
                                         [] (auto& a, auto& b) { return b.editSample < a.editSample; });
    ASSERT_NE (firstWrap, blocks.end()) << "the loop never wrapped";
    // A loud block after the wrap shows the delay kept its tail across the jump.
    EXPECT_TRUE (std::any_of (firstWrap + 1, blocks.end(), [] (auto& block) { return block.peak > 0.1f; }))
        << "the echo stopped at the loop wrap";

    // Stopped, then played again from a place where nothing plays: no echo from before the stop.
    transport().looping = false;
    transport().setPosition (engine::TimePosition::fromSeconds (20.0));
    // Looping off and the new position are published before play, so the restart does not wrap and
    // starts at 20 s.
    publishChanges();
    transport().play (false);
    ASSERT_TRUE (waitUntil ([&] { return position() > 21.0; }));
    transport().stop (false, false, true);

    // 20 s at 48 kHz is sample 960000.
    const auto restartSample = (juce::int64) (20.0 * jackRate);
    int blocksAfterRestart = 0;

    for (auto& block : probe->getBlocks())
    {
        if (block.editSample >= restartSample)
        {
            ++blocksAfterRestart;
            EXPECT_EQ (block.peak, 0.0f) << "the echo from before the stop came back at sample " << block.editSample;
        }
    }

    // One second at 48 kHz in blocks of 256 frames is 187.5 blocks; over 100 shows the probe
    // really saw the restarted playback.
    EXPECT_GT (blocksAfterRestart, 100);
}

TEST_F (DevicePlaybackTest, LoopingOffOrBackwardsDoesNotWrap)
{
    transport().loopPoint1 = engine::TimePosition::fromSeconds (0.4);
    // With the end before the start there is no valid loop, so the play head must run past 0.8 s
    // instead of wrapping.
    transport().loopPoint2 = engine::TimePosition::fromSeconds (0.2);   // end before start
    transport().looping = true;
    transport().play (false);

    EXPECT_TRUE (waitUntil ([&] { return position() > 0.8; }));
    transport().stop (false, false, true);
}

TEST_F (DevicePlaybackTest, ReplacingTheEditDetachesItsPlayer)
{
    auto track = fixture->addTrack();
    addRecordingInstrument (edit(), *track);
    transport().play (false);
    ASSERT_TRUE (waitUntil ([&] { return position() > 0.1; }));
    ASSERT_NE (devices().getPlaybackContext (edit()), nullptr);

    const auto* oldEdit = fixture->edit.get();
    // Replacing the edit must remove its player from the device manager.
    fixture->edit = engine::loadEditFromState (fixture->engine, engine::createEmptyEdit (fixture->engine));
    EXPECT_EQ (devices().getPlaybackContext (*oldEdit), nullptr);

    // The device keeps running without it.
    std::this_thread::sleep_for (100ms);
    // The device stays open with no edit attached.
    EXPECT_NE (devices().deviceManager.getCurrentAudioDevice(), nullptr);
}

TEST_F (DevicePlaybackTest, ExportWhilePlayingSuspendsAndResumesThePlayer)
{
    auto track = fixture->addTrack();
    auto instrument = addRecordingInstrument (edit(), *track);
    auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)));
    clip->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (1.0), 100, 0, nullptr);

    transport().play (false);
    ASSERT_TRUE (waitUntil ([&] { return position() > 0.1; }));
    // Counts the initialisations so far, so the render's own initialisations can be told apart.
    const auto initialisedForPlayback = instrument->initialiseCount.load();

    TemporaryFolder out;
    // Renders at 44.1 kHz while the device runs at 48 kHz; the result must keep the requested
    // rate.
    const auto result = fixture->render (out / "while-playing.wav", 44100.0);
    ASSERT_TRUE (result.audio.has_value()) << result.errorMessage;
    EXPECT_EQ (result.audio->sampleRate, 44100.0);

    // Prepared for the render, then again for the device; playback goes on.
    EXPECT_EQ (instrument->initialiseCount.load(), initialisedForPlayback + 2);
    const auto before = position();
    // Taken after the render, so this checks that playback goes on after it and not just before.
    EXPECT_TRUE (waitUntil ([&] { return position() > before + 0.1; }));
    transport().stop (false, false, true);
}

TEST_F (DevicePlaybackTest, TracksRenderOnTheWorkersBesideTheDeviceThread)
{
    constexpr int threads = 4;
    // With four render threads, the device thread plus up to three workers can render tracks at
    // once.
    fixture->engine.setRenderThreadCount (threads);
    MeetingProbe::Group group;

    // Every probe joins the same group; a probe counts as met only if it meets the others while
    // rendering.
    for (int i = 0; i < threads; ++i)
        addMeetingProbe (edit(), *fixture->addTrack(), group);

    transport().play (false);
    // Each probe ends up either met or given up, so the wait ends when all four have reported, or
    // after 30 s.
    ASSERT_TRUE (waitUntil ([&] { return group.met.load() + group.gaveUp.load() == threads; }, 30s));
    transport().stop (false, false, true);
    EXPECT_EQ (group.met.load(), threads);
    // The device thread is one of the four, so three workers are enough.
    EXPECT_GE (fixture->engine.getRenderThreadPool().getNumWorkers(), threads - 1);
}

TEST_F (DevicePlaybackTest, ALightSessionRendersOnTheDeviceThreadAlone)
{
    // Every render thread more is one more the system can stop mid-block: while the device
    // thread alone keeps well inside the period, no worker is woken, however many there are.
    fixture->engine.setRenderThreadCount (8);
    TemporaryFolder folder ("orvanth-light-session");
    const auto tone = folder / "tone.wav";
    // A ten-second tone at the JACK rate, two channels, long enough to last through each round of
    // play.
    ASSERT_TRUE (writeSineWav (tone, 440.0, -12.0, 10.0, jackRate, 2));
    auto& pool = fixture->engine.getRenderThreadPool();

    for (const int numTracks : { 1, 8 })
    {
        // The first round adds one track; the second adds seven more to reach eight.
        while ((int) engine::getAudioTracks (edit()).size() < numTracks)
            ASSERT_NE (EditFixture::addWaveClip (*fixture->addTrack(), tone, 0.0, 10.0), nullptr);

        auto& player = devices().getOrCreatePlaybackContext (edit());
        player.rebuildNow();
        // Clears the record of the most workers used in one job, so each round measures only its
        // own playback.
        pool.resetMostWorkersInOneJob();
        transport().setPosition (engine::TimePosition());
        transport().play (false);
        EXPECT_TRUE (waitUntil ([&] { return position() > 1.0; })) << numTracks << " tracks: the play head never moved";
        transport().stop (false, false, true);

        // Zero means no job woke a worker, for one track or for eight.
        EXPECT_EQ (pool.getMostWorkersInOneJob(), 0) << numTracks << " tracks";
        EXPECT_EQ (player.getRenderThreadsInUse(), 1) << numTracks << " tracks";
        // Eight render threads means the device thread plus seven workers, which exist even when
        // unused.
        EXPECT_EQ (pool.getNumWorkers(), 7) << "the workers are there for a heavier session";
    }
}

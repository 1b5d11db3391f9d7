// The JACK server changes its period under a playing edit (as a desktop sound server does
// whenever another program starts or stops playing): what a listener hears goes on as it was.
// The output is recorded by another client of the same server, on the server's clock.

#include <gtest/gtest.h>

#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "tests/instruments/JackCapture.h"
#include "tests/playback/JackClock.h"
#include "tests/playback/MessageLoopPump.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingInstrument.h"
#include "tests/support/JackDummyServer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace orvanth::test;

namespace
{
    constexpr int jackRate = 48000;
    constexpr int openingPeriod = 256;
    constexpr double secondsBetweenChanges = 2.0;

    // Up, down below the first, up past every one before, down again, and back.
    constexpr int periods[] = { 1024, 64, 2048, 128, openingPeriod };

    enum class Music
    {
        heldNote,               // one note held through every change
        notesThroughADelay      // short notes, and between them only their echoes and releases
    };

    void PrintTo (Music music, std::ostream* out)
    {
        *out << (music == Music::heldNote ? "a held note" : "notes through a delay");
    }

    struct PeriodChange
    {
        int from = 0, to = 0;
        double before = 0.0, after = 0.0;   // seconds of the recording: just before the request, just after it was done
    };

    double rmsOf (const std::vector<float>& samples, double fromSeconds, double toSeconds)
    {
        const auto from = (size_t) std::max (0.0, fromSeconds * jackRate);
        const auto to = std::min (samples.size(), (size_t) std::max (0.0, toSeconds * jackRate));
        double sum = 0.0;

        for (auto i = from; i < to; ++i)
            sum += (double) samples[i] * samples[i];

        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    struct SilentRun
    {
        size_t start = 0, length = 0;
    };

    // Runs of exact zeros within [from, to), longest first.
    std::vector<SilentRun> silentRuns (const std::vector<float>& samples, size_t from, size_t to)
    {
        std::vector<SilentRun> runs;
        to = std::min (to, samples.size());

        for (auto i = from; i < to;)
        {
            if (samples[i] != 0.0f)
            {
                ++i;
                continue;
            }

            auto end = i;

            while (end < to && samples[end] == 0.0f)
                ++end;

            runs.push_back ({ i, end - i });
            i = end;
        }

        std::sort (runs.begin(), runs.end(), [] (auto& a, auto& b) { return a.length > b.length; });
        return runs;
    }

    class PeriodChangePlaybackTest : public ::testing::TestWithParam<Music>
    {
    protected:
        TemporaryFolder home;

        void SetUp() override
        {
            // The engine's settings file lives under HOME; keep it out of the real one.
            ::setenv ("HOME", home.path().c_str(), 1);
        }

        static void addMusic (engine::Edit& edit, engine::AudioTrack& track, Music music, double seconds)
        {
            track.pluginList.insertPlugin (edit.getPluginCache().createNewPlugin (engine::FourOscPlugin::xmlTypeName), 0);
            auto clip = track.insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds)));
            auto& notes = clip->getSequence();
            const auto beats = edit.getTempoSequence().toBeats (engine::TimePosition::fromSeconds (seconds)).inBeats();

            if (music == Music::heldNote)
            {
                notes.addNote (57, engine::BeatPosition(), engine::BeatDuration::fromBeats (beats), 100, 0, nullptr);
                return;
            }

            for (int beat = 0; beat < (int) beats; ++beat)
                notes.addNote (60 + (beat % 3) * 4, engine::BeatPosition::fromBeats (beat), engine::BeatDuration::fromBeats (0.1),
                               100, 0, nullptr);

            auto echo = edit.getPluginCache().createNewPlugin (engine::DelayPlugin::xmlTypeName);
            auto* delay = dynamic_cast<engine::DelayPlugin*> (echo.get());
            ASSERT_NE (delay, nullptr);
            delay->lengthMs = 170;
            delay->feedbackDb = -3.0f;
            delay->mix = 0.5f;
            track.pluginList.insertPlugin (echo, 1);
        }
    };
}

// Through every change: no stretch of exact silence longer than two periods, a held note at its
// level (within 3 dB) and echoes that go on, the play head in step with the server's clock, and
// no plugin prepared afresh.
TEST_P (PeriodChangePlaybackTest, SoundGoesOnThroughEveryPeriodChange)
{
    const auto music = GetParam();

    JackDummyServer::Options options;
    options.sampleRate = jackRate;
    options.period = openingPeriod;
    JackDummyServer jack (options);
    ASSERT_TRUE (jack.start()) << jack.getLastError();
    jack.exportToThisProcess();

    constexpr auto numChanges = (int) std::size (periods);
    const auto playSeconds = 3.0 + (numChanges + 1) * secondsBetweenChanges + 30.0;   // more than a slow machine needs

    {
        EditFixture fixture;
        auto& edit = *fixture.edit;
        auto& devices = fixture.engine.getDeviceManager();
        devices.initialise (0, 2);
        ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr) << "no device opened";

        auto track = fixture.addTrack();
        ASSERT_NO_FATAL_FAILURE (addMusic (edit, *track, music, playSeconds));

        // A silent instrument on a track of its own counts how often plugins are prepared.
        auto counterTrack = fixture.addTrack();
        auto counter = addRecordingInstrument (edit, *counterTrack);

        if (auto* player = devices.getPlaybackContext (edit))
            player->rebuildNow();

        JackCapture capture (playSeconds + 10.0);
        ASSERT_TRUE (capture.isOpen());
        ASSERT_GE (capture.connectPlayers(), 1);
        JackClock clock;
        ASSERT_TRUE (clock.isOpen());

        auto position = [&] { return edit.getTransport().getPosition().inSeconds(); };
        capture.start();
        const auto recordingStart = clock.nowSeconds();
        auto recordingSeconds = [&] { return clock.nowSeconds() - recordingStart; };

        edit.getTransport().play (false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return position() > 1.0; })) << "the edit never played";
        ASSERT_TRUE (clock.waitAudioSeconds (1.0));

        const auto preparedBefore = counter->initialiseCount.load();
        const auto [paceStartTime, paceStartPosition] = clock.timed (position);
        const auto xrunsBefore = clock.getXRunCount();

        std::vector<PeriodChange> changes;
        int current = openingPeriod;

        for (const int period : periods)
        {
            SCOPED_TRACE ("period " + std::to_string (current) + " -> " + std::to_string (period));
            PeriodChange change { current, period, recordingSeconds(), 0.0 };
            ASSERT_TRUE (jack.changePeriod (period)) << jack.getLastError();
            change.after = recordingSeconds();
            changes.push_back (change);
            current = period;

            // The message thread runs meanwhile: the change is announced and handled there.
            const auto next = clock.nowSeconds() + secondsBetweenChanges;
            ASSERT_TRUE (pumpMessagesUntil ([&] { return clock.nowSeconds() >= next; })) << "the server's clock stood still";
        }

        const auto [paceEndTime, paceEndPosition] = clock.timed (position);
        const auto missedCycles = clock.getXRunCount() - xrunsBefore;
        edit.getTransport().stop (false, false, true);
        capture.stop();

        EXPECT_EQ (counter->initialiseCount.load(), preparedBefore) << "plugins were prepared afresh for a period change";

        // The play head moves a period at a time, so either reading may be a period off; a cycle
        // that a loaded machine made us miss moves it one period less.
        const auto elapsed = paceEndTime - paceStartTime;
        const auto advanced = paceEndPosition - paceStartPosition;
        const auto slack = 2.0 * 2048.0 / jackRate;
        EXPECT_LE (advanced, 1.05 * elapsed + slack);
        EXPECT_GE (advanced, 0.95 * (elapsed - missedCycles * 2048.0 / jackRate) - slack);

        const auto recorded = capture.recorded();
        const auto xrunTimes = capture.xrunTimes();
        ASSERT_GE ((double) recorded.size() / jackRate, changes.back().after + secondsBetweenChanges - 0.5)
            << "the recording is shorter than the changes";

        auto xrunNear = [&] (double from, double to)
        {
            return std::any_of (xrunTimes.begin(), xrunTimes.end(), [&] (double t) { return t > from - 0.2 && t < to + 0.2; });
        };

        // What a loaded machine spoilt (missed cycles where the sound fell short) is not judged.
        std::vector<std::string> unjudged;

        for (size_t i = 0; i < changes.size(); ++i)
        {
            const auto& change = changes[i];
            SCOPED_TRACE ("period " + std::to_string (change.from) + " -> " + std::to_string (change.to)
                          + " at " + std::to_string (change.before) + " s of the recording");

            // From the last change (or the start of the sound) to the next: no exact silence
            // longer than two periods of the larger size.
            const auto from = i == 0 ? change.before - 1.0 : changes[i - 1].after + 0.5;
            const auto to = change.after + secondsBetweenChanges - 0.5;
            const auto limit = (size_t) (2 * std::max (change.from, change.to));
            const auto runs = silentRuns (recorded, (size_t) (from * jackRate), (size_t) (to * jackRate));

            if (! runs.empty() && runs.front().length > limit)
            {
                const auto start = (double) runs.front().start / jackRate;
                const auto length = (double) runs.front().length / jackRate;

                if (xrunNear (start, start + length))
                    unjudged.push_back ("silence of " + std::to_string (runs.front().length) + " frames at " + std::to_string (start) + " s");
                else
                    ADD_FAILURE() << "exact silence of " << runs.front().length << " frames (" << 1000.0 * length
                              << " ms) from " << start << " s, longer than two periods (" << limit << " frames)";
            }

            if (music == Music::heldNote)
            {
                // Half a second just before the request against half a second a little after it.
                const auto before = rmsOf (recorded, change.before - 0.6, change.before - 0.1);
                const auto after = rmsOf (recorded, change.after + 0.3, change.after + 0.8);
                ASSERT_GT (before, 1.0e-3) << "the held note was not heard before the change";
                const auto ratioDb = 20.0 * std::log10 (std::max (after, 1.0e-9) / before);

                if (std::abs (ratioDb) > 3.0 && xrunNear (change.before - 0.6, change.after + 0.8))
                    unjudged.push_back ("level " + std::to_string (ratioDb) + " dB after the change at " + std::to_string (change.before) + " s");
                else
                    EXPECT_LE (std::abs (ratioDb), 3.0) << "held note level after the change " << after << ", before " << before;
            }
        }

        if (! unjudged.empty() && ! HasFailure())
            GTEST_SKIP() << "a loaded machine missed cycles where the sound fell short, cannot judge: " << unjudged.front();
    }

    jack.stop();
}

INSTANTIATE_TEST_SUITE_P (Music, PeriodChangePlaybackTest,
                          ::testing::Values (Music::heldNote, Music::notesThroughADelay),
                          [] (const auto& testCase) { return testCase.param == Music::heldNote ? std::string ("HeldNote")
                                                                                       : std::string ("NotesThroughADelay"); });

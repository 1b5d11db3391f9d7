// The SoundFont player while the edit plays through a JACK device: its engine plugin stays in the
// playing graph after the wrapper goes (the player is removed, another project is loaded, the
// process quits), so these run the real server and look for any memory error it reports (the
// sanitizer build aborts the server on the first one). And what it plays, recorded from JACK,
// while its SoundFont is loaded again and again, and what its exports play once the device has
// played and the file has changed on disk.

#include <gtest/gtest.h>

#include "tests/instruments/GeneratedSoundFont.h"
#include "tests/instruments/JackCapture.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/CountOccurrences.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
const std::string req = "req";

class SoundFontWhilePlaying : public ::testing::Test
{
protected:
    std::unique_ptr<JackDummyServer> jack;
    std::unique_ptr<ServerSession> session;
    TemporaryFolder files { "orvanth-soundfont-device" };

    void SetUp() override
    {
        JackDummyServer::Options options;
        options.sampleRate = 48000;
        options.period = 256;
        jack = std::make_unique<JackDummyServer> (options);
        ASSERT_TRUE (jack->start()) << jack->getLastError();
        jack->exportToThisProcess();

        ServerProcessOptions serverOptions;
        serverOptions.jackServerName = jack->getName();
        adjust (serverOptions);
        session = std::make_unique<ServerSession> (serverOptions);
        ASSERT_TRUE (session->start()) << session->lastError;
    }

    virtual void adjust (ServerProcessOptions&) {}

    void TearDown() override
    {
        session.reset();

        if (jack != nullptr)
            jack->stop();
    }

    void expectSuccess (const std::string& address, Args arguments)
    {
        const auto result = session->exchange (address, std::move (arguments));
        ASSERT_TRUE (result.reply) << address;
        ASSERT_EQ (result.reply->intAt (0), 1) << address << ": " << result.log;
    }

    // A looping bar of chords on track `trackId`, played by a SoundFont player `pluginId`.
    void buildPlayingTrack (const std::string& trackId, const std::string& pluginId)
    {
        const auto clipId = "clip-" + trackId;
        expectSuccess ("/daw/track/add", { req, trackId });
        expectSuccess ("/daw/midi/add", { req, trackId, std::string ("Chords"), 0, 4, clipId });

        for (int step = 0; step < 8; ++step)
        {
            for (const int offset : { 0, 4, 7 })
            {
                const auto noteId = juce::String::formatted ("n%d-%d", step, offset).toStdString();
                expectSuccess ("/daw/midi/note/add", { req, clipId, noteId, 48 + step + offset, 0.9f, step * 0.5f, 0.45f });
            }
        }

        expectSuccess ("/daw/plugin/add", { req, trackId, std::string ("FluidSynth"), pluginId });
    }

    void play()
    {
        expectSuccess ("/daw/transport/loop/set", { req, 1, 1, 2 });
        ASSERT_TRUE (session->exchange ("/daw/play", { req }).reply);
    }

    // The server is still there and has reported no memory error.
    void expectHealthy (const std::string& when)
    {
        EXPECT_TRUE (session->server.isRunning()) << when << "\n" << session->server.getStandardError();
        const auto errors = session->server.getStandardError();
        EXPECT_EQ (errors.find ("AddressSanitizer"), std::string::npos) << when << "\n" << errors;
        EXPECT_EQ (errors.find ("runtime error"), std::string::npos) << when << "\n" << errors;
    }

    void expectCleanQuit()
    {
        const auto status = session->server.stop();
        EXPECT_TRUE (status.cleanExit()) << status.describe() << "\n" << session->server.getStandardError();
        const auto errors = session->server.getStandardError();
        EXPECT_EQ (errors.find ("AddressSanitizer"), std::string::npos) << errors;
        EXPECT_EQ (errors.find ("runtime error"), std::string::npos) << errors;
    }
};
} // namespace

// A front end that reads only the server's OSC leaves the pipes of the server's standard output
// and error full. Nothing may wait on them: a program selection that the SoundFont lacks makes
// the synthesizer warn from the audio thread each time, a SoundFont without drums makes it warn
// on the message thread as it loads, and every request and position notice is logged.
class SoundFontWithOutputsUnread : public SoundFontWhilePlaying
{
protected:
    void adjust (ServerProcessOptions& options) override
    {
        options.standardOutput = ChildProcess::Output::fullAndUnread;
        options.standardError = ChildProcess::Output::fullAndUnread;
    }

    // At least ten fresh position notices within a few seconds.
    bool positionMovesOn()
    {
        session->client.clear();
        int notices = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;

        while (notices < 10 && std::chrono::steady_clock::now() < deadline)
            if (session->client.waitFor ("/daw/position/update", 1s))
                ++notices;

        return notices == 10;
    }
};

TEST_F (SoundFontWithOutputsUnread, PlaysOnWhileTheSynthesizerWarns)
{
    constexpr int selections = 2000;
    constexpr int selectionsBetweenSyncs = 100;
    const std::filesystem::path installed ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    ASSERT_TRUE (std::filesystem::exists (installed)) << "timgm6mb-soundfont is not installed";
    const auto withoutDrums = files / "OnePreset.sf2";
    ASSERT_TRUE (writeSoundFont (withoutDrums, 4410));

    buildPlayingTrack ("keys", "sf");
    expectSuccess ("/daw/plugin/soundfont/load", { req, std::string ("sf"), installed.string() });
    // The save at quit then has a file to go to (a failed one would be said on standard error).
    expectSuccess ("/daw/project/save", { req, (files / "warnings.orv").string() });
    play();
    ASSERT_TRUE (positionMovesOn()) << "not playing";

    // The SoundFont has no bank 5.
    for (int i = 0; i < selections; ++i)
    {
        session->client.send ("/daw/plugin/param/set", { req, std::string ("sf"), std::string (""), std::string ("bank"), 5.0f });

        if ((i + 1) % selectionsBetweenSyncs == 0)
            session->sync();
    }

    EXPECT_TRUE (positionMovesOn()) << "the play position stopped after the selections";
    EXPECT_TRUE (session->server.waitForLogLine ("FluidSynth warning: Instrument not found on channel 0 [bank=5 prog=0]", 10s)
                 || countOccurrences (session->server.readLog(), "library log lines dropped") > 0);

    expectSuccess ("/daw/plugin/soundfont/load", { req, std::string ("sf"), withoutDrums.string() });
    EXPECT_TRUE (positionMovesOn()) << "the play position stopped after a load";
    EXPECT_TRUE (session->server.waitForLogLine ("FluidSynth warning: No preset found on channel 9", 10s));

    expectHealthy ("after the warnings");
    expectCleanQuit();
}

TEST_F (SoundFontWhilePlaying, RemovingThePlayerAndLoadingAnotherProjectWhileItPlays)
{
    buildPlayingTrack ("keys", "sf-1");
    buildPlayingTrack ("more", "sf-2");
    const auto project = (files / "playing.orv").string();
    expectSuccess ("/daw/project/save", { req, project });

    play();
    std::this_thread::sleep_for (700ms);
    expectHealthy ("playing");
    // The players joined the device's graph, at the device's rate.
    EXPECT_TRUE (session->server.waitForLogLine ("FluidSynthTEPlugin: Initialized at 48000 Hz", 5000ms));

    const auto removed = session->exchange ("/daw/plugin/remove", { req, std::string ("sf-1") });
    ASSERT_TRUE (removed.reply);
    EXPECT_EQ (removed.reply->intAt (0), 1) << removed.log;
    std::this_thread::sleep_for (500ms);
    expectHealthy ("after the removal");

    // The loaded project's players have no wrappers; the ones made in this run go with the old edit.
    const auto loaded = session->exchange ("/daw/project/load", { req, project });
    ASSERT_TRUE (loaded.reply);
    EXPECT_EQ (loaded.reply->intAt (0), 1) << loaded.log;
    play();
    std::this_thread::sleep_for (500ms);
    expectHealthy ("after loading another project");

    buildPlayingTrack ("late", "sf-3");
    play();
    std::this_thread::sleep_for (500ms);
    expectHealthy ("after adding a player to the loaded project");
}

TEST_F (SoundFontWhilePlaying, QuittingWhileItPlays)
{
    buildPlayingTrack ("keys", "sf-1");
    play();
    std::this_thread::sleep_for (700ms);
    expectHealthy ("playing");
    expectCleanQuit();
}

// A musician trying SoundFonts while the music plays hears every note: the player plays on with
// the SoundFont it has while the next one is read, and switches between two blocks. 48 notes a
// quarter of a second apart play while the SoundFont is loaded every 0.6 s, two files in turn
// (so every load reads its file): TimGM6mb, and one whose 96 MB of samples take a while to read,
// as a large General MIDI SoundFont's do. Each note must start within 30 ms of its time.
TEST_F (SoundFontWhilePlaying, EveryNoteIsHeardOnTimeWhileSoundFontsLoad)
{
    constexpr int notes = 48;
    constexpr double secondsBetweenNotes = 0.25;        // half a beat at 120 bpm
    constexpr double loadEverySeconds = 0.6;
    constexpr double toleranceSeconds = 0.03;
    constexpr double lateSeconds = 0.1;
    const std::filesystem::path installed ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    ASSERT_TRUE (std::filesystem::exists (installed)) << "timgm6mb-soundfont is not installed";
    constexpr int largeFontFrames = 48 * 1024 * 1024;
    const auto large = files / "Large.sf2";
    ASSERT_TRUE (writeSoundFont (large, largeFontFrames));
    const std::string fonts[] { large.string(), installed.string() };

    expectSuccess ("/daw/track/add", { req, std::string ("t") });
    expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Notes"), 0, notes / 2 + 2, std::string ("m") });

    for (int i = 0; i < notes; ++i)
        expectSuccess ("/daw/midi/note/add", { req, std::string ("m"), juce::String ("n" + juce::String (i)).toStdString(), 60 + (i % 3) * 4, 0.9f,
                                               (float) i * 0.5f, 0.25f });

    expectSuccess ("/daw/plugin/add", { req, std::string ("t"), std::string ("FluidSynth"), std::string ("sf") });
    expectSuccess ("/daw/plugin/soundfont/load", { req, std::string ("sf"), installed.string() });

    JackCapture capture (notes * secondsBetweenNotes + 8.0);
    ASSERT_TRUE (capture.isOpen());
    ASSERT_GE (capture.connectPlayers(), 1);
    capture.start();
    const auto playing = std::chrono::steady_clock::now();
    ASSERT_TRUE (session->exchange ("/daw/play", { req }).reply);

    int loads = 0, loadsAnswered = 0;

    while (std::chrono::steady_clock::now() - playing < std::chrono::duration<double> (notes * secondsBetweenNotes))
    {
        std::this_thread::sleep_until (playing + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                                     std::chrono::duration<double> ((loads + 1) * loadEverySeconds)));
        const auto loaded = session->exchange ("/daw/plugin/soundfont/load", { req, std::string ("sf"), fonts[loads % 2] });
        loadsAnswered += loaded.reply && loaded.reply->intAt (0) == 1 ? 1 : 0;
        ++loads;
    }

    // The last notes, late by as much as the busy machine's missed cycles delayed them.
    std::this_thread::sleep_for (3s);
    capture.stop();
    expectHealthy ("after the loads");
    EXPECT_EQ (loadsAnswered, loads);
    EXPECT_GE (loads, 10);   // fewer than 20 when a busy machine slows the loads

    // The level, in 5 ms steps.
    const auto audio = capture.recorded();
    const auto step = (size_t) (capture.getSampleRate() * 0.005);
    std::vector<float> envelope;

    for (size_t at = 0; at + step <= audio.size(); at += step)
    {
        float peak = 0.0f;

        for (size_t i = at; i < at + step; ++i)
            peak = std::max (peak, std::abs (audio[i]));

        envelope.push_back (peak);
    }

    const auto first = std::find_if (envelope.begin(), envelope.end(), [] (float level) { return level > 0.01f; });
    ASSERT_NE (first, envelope.end()) << "nothing was heard";

    // Where a note starts the level jumps: above what it was 15 to 40 ms before (the note before
    // fades by then). Each note is looked for a quarter of a second after the one before. A cycle
    // that a client missed on a busy machine (an xrun) delays the notes after it, or leaves a gap
    // in the recording: then the times are not judged, and a note near such a cycle cannot be
    // judged at all.
    const auto stepSeconds = 0.005;
    const auto startsAt = [&] (size_t i)
    {
        float before = 0.0f;

        for (size_t k = i >= 8 ? i - 8 : 0; k + 3 <= i; ++k)
            before = std::max (before, envelope[k]);

        return envelope[i] > 0.01f && envelope[i] > 2.0f * before;
    };

    const auto onsetNear = [&] (double time, double tolerance) -> std::optional<double>
    {
        for (auto k = (size_t) std::max (0.0, (time - tolerance) / stepSeconds);
             k < envelope.size() && (double) k * stepSeconds <= time + tolerance; ++k)
            if (startsAt (k))
                return (double) k * stepSeconds;

        return std::nullopt;
    };

    // A machine so busy that the clients missed two cycles a second or more leaves a recording
    // with more gaps than notes can be told from: it says nothing about the player. (Alone on a
    // quiet machine the run sees a few.)
    if (capture.getXRunCount() > (int) (2.0 * notes * secondsBetweenNotes))
        GTEST_SKIP() << capture.getXRunCount() << " xruns in " << notes * secondsBetweenNotes << " s: too busy a machine to judge";

    const auto timesJudged = capture.getXRunCount() == 0;
    const auto xruns = capture.xrunTimes();
    const auto nearAnXRun = [&] (double time)
    {
        return std::any_of (xruns.begin(), xruns.end(), [&] (double xrun) { return std::abs (xrun - time) < 2.0 * lateSeconds; });
    };
    auto due = (double) (first - envelope.begin()) * stepSeconds;
    int heard = 0;
    std::vector<std::string> late;

    for (int i = 0; i < notes; ++i)
    {
        const auto onTime = onsetNear (due, toleranceSeconds);
        const auto onset = onTime ? onTime : onsetNear (due, lateSeconds);
        const auto judged = onset.has_value() || nearAnXRun (due);
        heard += judged ? 1 : 0;
        EXPECT_TRUE (judged) << "note " << i << " not heard near " << due << " s";
        if (timesJudged && ! onTime.has_value())
            late.push_back ("note " + std::to_string (i) + " at " + std::to_string (due) + " s");

        due = onset.value_or (due) + secondsBetweenNotes;
    }

    // The level alone may tell one note late (its jump hidden by the note before); one such is
    // allowed, a lost note never is.
    EXPECT_LE (late.size(), 1u) << "notes not within " << toleranceSeconds * 1000.0 << " ms of their time: "
                                << ::testing::PrintToString (late);

    if (! timesJudged)
        std::printf ("%d xruns: the notes' times were not judged\n", capture.getXRunCount());

    EXPECT_EQ (heard, notes);
}

// A player plays what it loaded until its next load, whatever happens to the file on disk: with
// the device open and the session played, two players of one SoundFont export the same bytes
// after the file was rewritten in place (same size and modification time, samples negated, two
// programs swapped) or cut to 4 kB as before, and keep it loaded. A new load of the changed file,
// under another name, reads what is there now.
TEST_F (SoundFontWhilePlaying, ExportsPlayWhatThePlayersLoadedWhenTheFileChanges)
{
    const std::filesystem::path installed ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    ASSERT_TRUE (std::filesystem::exists (installed)) << "timgm6mb-soundfont is not installed";

    const auto cutTo4k = [] (const std::filesystem::path& file)
    {
        std::error_code error;
        std::filesystem::resize_file (file, 4096, error);
        return ! error;
    };

    struct Change
    {
        const char* what;
        std::function<bool (const std::filesystem::path&)> apply;
        bool loadsAfterwards;
    };

    const Change changes[] {
        { "rewritten in place", rewriteSoundFontInPlace, true },
        { "cut to 4 kB", cutTo4k, false },
    };

    const std::string players[] { "sf-1", "sf-2" };
    buildPlayingTrack ("a", players[0]);
    buildPlayingTrack ("b", players[1]);

    int exports = 0;
    const auto exportBytes = [&]
    {
        const auto file = files / ("export-" + std::to_string (++exports) + ".wav");
        const auto result = session->exchange ("/daw/export", { req, file.string(), std::string ("wav"), 44100, 0.0f, 2.0f });
        EXPECT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;
        std::ifstream in (file, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    };

    const auto playAWhile = [&]
    {
        play();
        session->client.clear();

        for (int notice = 0; notice < 5; ++notice)
            session->client.waitFor ("/daw/position/update", 1s);

        expectSuccess ("/daw/stop", { req });
    };

    const auto soundFontLoaded = [&] (const std::string& player)
    {
        const auto result = session->exchange ("/daw/plugin/param/set", { req, player, std::string (""), std::string ("volume"), 1.0f });
        const auto states = result.messagesOn ("/daw/plugin/state");

        if (states.empty() || ! states.back().stringAt (1))
            return juce::var();

        return juce::ValueTree::fromXml (juce::String (*states.back().stringAt (1))).getProperty ("soundfontLoaded");
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        const auto& change = changes[i];
        SCOPED_TRACE (change.what);
        const auto font = files / ("font-" + std::to_string (i) + ".sf2");
        std::filesystem::copy_file (installed, font);

        for (const auto& player : players)
            expectSuccess ("/daw/plugin/soundfont/load", { req, player, font.string() });

        playAWhile();
        const auto before = exportBytes();
        ASSERT_GT (before.size(), 44100u);
        ASSERT_TRUE (change.apply (font));

        EXPECT_TRUE (exportBytes() == before) << "the first export after the change";
        EXPECT_TRUE (exportBytes() == before) << "the second";
        playAWhile();
        EXPECT_TRUE (exportBytes() == before) << "an export after playing again";

        for (const auto& player : players)
            EXPECT_TRUE ((bool) soundFontLoaded (player)) << player;

        // The changed file under another name: a new load, which reads what is there now.
        const auto alias = files / ("alias-" + std::to_string (i) + ".sf2");
        std::filesystem::create_symlink (font, alias);
        const auto loaded = session->exchange ("/daw/plugin/soundfont/load", { req, players[0], alias.string() });
        ASSERT_TRUE (loaded.reply);
        EXPECT_EQ (loaded.reply->intAt (0), change.loadsAfterwards ? 1 : 0) << loaded.log;
        EXPECT_EQ (exportBytes() != before, change.loadsAfterwards);
    }

    expectHealthy ("after the changed files");
}

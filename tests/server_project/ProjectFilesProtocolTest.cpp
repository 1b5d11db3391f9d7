// "/daw/project/save" and "/daw/project/load" against the real server: replies, versions, folders,
// and what a failed load leaves behind.

#include "tests/server_project/ProjectSuite.h"
#include "tests/support/TestWav.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanth::test
{
namespace
{
// Adds two read helpers to ProjectSuite, so the tests can compare the track list and the reported
// project version as plain strings.
class ProjectFiles : public ProjectSuite
{
protected:
    // Sends "/daw/track/list" and turns each "/daw/track/info" message into one line: string
    // argument 0, " | ", then string argument 2. A missing or non-string argument becomes empty,
    // so a malformed message still yields a line the comparison will show. The tests expect lines
    // such as "frontend_id: t1 | track_name: Track 1".
    std::vector<std::string> trackList()
    {
        std::vector<std::string> lines;

        for (const auto& info : exchange ("/daw/track/list").messagesOn ("/daw/track/info"))
            lines.push_back (info.stringAt (0).value_or ("") + " | " + info.stringAt (2).value_or (""));

        return lines;
    }

    // Loads the file and reads the version from the second message of the burst, which must be on
    // "/daw/project/version". On any other shape it returns a placeholder text instead of failing,
    // so the EXPECT_EQ at the call site prints what actually arrived.
    std::string versionAfterLoading (const std::string& path)
    {
        const auto burst = burstOf (load (path));

        // The size check comes before the index, so a burst of zero or one message never reads
        // past its end.
        if (burst.size() < 2 || burst[1].address != "/daw/project/version")
            return "<no version message>";

        return burst[1].stringAt (0).value_or ("<not a string>");
    }
};

TEST_F (ProjectFiles, SaveAnswersWithThePathAndWritesTheVersionIntoTheFile)
{
    addTrack ({ std::string ("t1") });
    const auto path = pathOf ("song.orv");

    // The second argument is the version written into the file; the reply's last argument is the
    // request id "save".
    const auto result = save (path, "2.1");
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, path, std::string ("save") }));
    // The four lines are checked as one block, so they must appear together and in this order, not
    // just somewhere in the log.
    EXPECT_TRUE (result.logged ("Project version: 2.1\n"
                                "Save project command received - Path: " + path + ", Request ID: save, Version: 2.1\n"
                                "Project saved successfully to: " + path + "\n"
                                "Finished processing OSC message: /daw/project/save\n")) << result.log;

    // Parses the written file itself: the EDIT element carries the version in its "velindeVersion"
    // attribute and holds a track with id t1.
    ProjectXml saved (path);
    ASSERT_TRUE (saved.valid());
    EXPECT_EQ (saved.edit().getStringAttribute ("velindeVersion"), "2.1");
    EXPECT_NE (saved.track ("t1"), nullptr);
}

TEST_F (ProjectFiles, LoadReportsTheSavedVersionOrUnknown)
{
    const auto versioned = pathOf ("versioned.orv");
    saveOrFail (versioned, "2.1");

    // A fresh edit saved without a version, and with an empty one, has none.
    exchange ("/daw/init");
    const auto plain = pathOf ("plain.orv");
    saveOrFail (plain);
    const auto emptyVersion = pathOf ("empty-version.orv");
    saveOrFail (emptyVersion, "");

    EXPECT_EQ (versionAfterLoading (versioned), "2.1");

    // Resets again, so the version reported for each of the next files comes only from what that
    // file holds. A file saved with no version and one saved with an empty version both report
    // "unknown".
    exchange ("/daw/init");
    EXPECT_EQ (versionAfterLoading (plain), "unknown");
    EXPECT_EQ (versionAfterLoading (emptyVersion), "unknown");

    // An empty version keeps the one the loaded project has; a new one replaces it.
    load (versioned);
    // The edit now loaded from versioned.orv holds "2.1". Saving it with "" keeps that version,
    // and saving with "3.0" then overwrites it in the same file.
    const auto resaved = pathOf ("resaved.orv");
    saveOrFail (resaved, "");
    EXPECT_EQ (versionAfterLoading (resaved), "2.1");
    saveOrFail (resaved, "3.0");
    EXPECT_EQ (versionAfterLoading (resaved), "3.0");
}

TEST_F (ProjectFiles, SaveCreatesMissingFolders)
{
    const auto path = pathOf ("new/deeper/song.orv");
    // Checks that the folder is really absent, so the passing save must have created both "new"
    // and "deeper".
    ASSERT_FALSE (std::filesystem::exists (folder / "new"));

    const auto result = save (path);
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, path, std::string ("save") }));
    EXPECT_TRUE (std::filesystem::is_regular_file (path));
}

TEST_F (ProjectFiles, SaveThatCannotWriteAnswersSaveError)
{
    // A folder where the file should go.
    const auto path = pathOf ("occupied");
    // A directory sits at the file's path, so the save cannot write there.
    std::filesystem::create_directories (path);

    const auto result = save (path);
    ASSERT_TRUE (result.reply);
    // A failed save still answers: 0, the code, a message naming the path, and the request id
    // last. The handler still logs its finish line.
    EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("SAVE_ERROR"), "Failed to save project to " + path, std::string ("save") }));
    EXPECT_TRUE (result.finished ("/daw/project/save")) << result.log;
}

TEST_F (ProjectFiles, SaveThroughALinkWritesTheFileItNamesWithItsPermissions)
{
    namespace fs = std::filesystem;
    fs::create_directories (folder / "store");
    const auto realFile = folder / "store" / "song.orv";
    const auto link = folder / "song-link.orv";
    // The target file must exist before the save, so that its permissions can be set and checked
    // afterwards.
    std::ofstream (realFile) << "old";
    // replace sets exactly owner read and write (0600), so a save that swapped in a new file with
    // default permissions would show up in the check below.
    fs::permissions (realFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::create_symlink (realFile, link);

    addTrack ({ std::string ("t1") });
    const auto result = save (link.string());
    ASSERT_TRUE (result.reply);
    EXPECT_EQ (result.reply->arguments, (Args { 1, link.string(), std::string ("save") }));

    // The link must still be a link, and the file it names must keep 0600. Masking with perms::all
    // leaves only the nine permission bits.
    EXPECT_TRUE (fs::is_symlink (link));
    EXPECT_EQ (fs::status (realFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Loading the file itself, not the link, finds the saved edit.
    const auto loaded = load (realFile.string());
    ASSERT_TRUE (loaded.reply);
    // The log is printed on failure, since the reply code alone does not say why the load failed.
    ASSERT_EQ (loaded.reply->intAt (0), 1) << loaded.log;
    // The track was added with an id only, and it is listed under the default name "Track 1".
    EXPECT_EQ (trackList(), (std::vector<std::string> { "frontend_id: t1 | track_name: Track 1" }));
}

TEST_F (ProjectFiles, RequestsWithoutAPathAreRefused)
{
    // Each case gives an address, its arguments, and the format message the refusal must carry.
    struct Case { std::string address; Args arguments; std::string message; };

    const std::string saveFormat = "Invalid message format. Expected: [requestId (optional), filePath (string), version (string, optional)]";
    const std::string loadFormat = "Invalid message format. Expected: [requestId (optional), filePath (string)]";

    // A path sent alone is taken as the request id.
    for (const auto& c : { Case { "/daw/project/save", {}, saveFormat },
                           Case { "/daw/project/save", { std::string ("/tmp/alone.orv") }, saveFormat },
                           Case { "/daw/project/save", { std::string ("r"), 5 }, saveFormat },
                           Case { "/daw/project/load", {}, loadFormat },
                           Case { "/daw/project/load", { std::string ("/tmp/alone.orv") }, loadFormat },
                           Case { "/daw/project/load", { std::string ("r"), 1.5f }, loadFormat } })
    {
        // Cases are told apart only by address and argument count, which is unique across the six
        // cases.
        SCOPED_TRACE (c.address + " with " + std::to_string (c.arguments.size()) + " arguments");
        const auto result = exchange (c.address, c.arguments);
        ASSERT_TRUE (result.reply);

        // The reply echoes the first argument as request id only when it is a string. For example,
        // { "/tmp/alone.orv" } gets that path appended, { "r", 5 } gets "r", and {} gets nothing.
        Args expected { 0, std::string ("INVALID_MESSAGE_FORMAT"), c.message };

        if (! c.arguments.empty() && std::holds_alternative<std::string> (c.arguments[0]))
            expected.push_back (c.arguments[0]);

        EXPECT_EQ (result.reply->arguments, expected);
        EXPECT_TRUE (result.finished (c.address)) << result.log;
        // A refused request must not start a project state burst.
        EXPECT_TRUE (result.messagesOn ("/daw/project/state/begin").empty());
    }
}

TEST_F (ProjectFiles, LoadReplacesTheEditAndAnswersBeforeTheState)
{
    // The id "kept" is saved here; what follows is the work the load is expected to undo.
    addTrack ({ std::string ("kept"), std::string ("Kept") });
    const auto path = pathOf ("song.orv");
    saveOrFail (path);

    // Work after the save is what the load replaces.
    addTrack ({ std::string ("later") });
    // Removing the saved track proves the load brings it back from the file, not from the current
    // edit.
    exchange ("/daw/track/remove", { std::string ("r"), std::string ("kept") });

    const auto result = load (path);
    ASSERT_FALSE (result.messages.empty());
    // Leaving out timer notices, the load's reply must be the very first message, ahead of the
    // whole state burst.
    EXPECT_EQ (result.withoutTimerNotices().front().address, "/daw/project/load/response");
    EXPECT_EQ (result.withoutTimerNotices().front().arguments, (Args { 1, path, std::string ("load") }));

    const auto burst = burstOf (result);
    ASSERT_FALSE (burst.empty()) << result.log;
    // The burst closes with "/daw/project/state/end".
    EXPECT_EQ (burst.back().address, "/daw/project/state/end");

    EXPECT_TRUE (result.logged ("Load project command received - Path: " + path + ", Request ID: load\n")) << result.log;
    // The success line must be followed at once by the line that starts synchronization.
    EXPECT_TRUE (result.logged ("Project loaded successfully from: " + path + "\n"
                                "Starting project state synchronization...\n")) << result.log;
    // Synchronization must be complete before the handler logs that it finished, so the whole
    // burst belongs to this request.
    EXPECT_LT (result.positionInLog ("Project state synchronization complete\n"),
               result.positionInLog ("Finished processing OSC message: /daw/project/load\n"));

    // Only the saved track returns: "later" is gone, and "kept" keeps its id.
    EXPECT_EQ (trackList(), (std::vector<std::string> { "frontend_id: kept | track_name: Track 1" }));
}

TEST_F (ProjectFiles, LoadedTracksAreFoundByTheirIdsAndTheirTransportIsHeard)
{
    addTrack ({ std::string ("a") });
    addTrack ({ std::string ("b") });
    const auto path = pathOf ("song.orv");
    saveOrFail (path);
    exchange ("/daw/init");
    load (path);

    for (const std::string id : { "a", "b" })
    {
        // Rename looks each track up by its id, so success shows the loaded tracks are registered
        // under "a" and "b".
        const auto renamed = exchange ("/daw/track/rename", { std::string ("r"), id, std::string ("Renamed") });
        ASSERT_TRUE (renamed.reply);
        EXPECT_EQ (renamed.reply->arguments, (Args { 1, id, std::string ("r") }));
    }

    // The server listens to the loaded edit's transport; the change is told asynchronously.
    const auto mark = server().server.readLog().size();
    exchange ("/daw/play");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    // The notice arrives asynchronously. Each list request gives the server another round trip in
    // which to log it, and the deadline stops the loop after 20 seconds if it never comes.
    while (server().logSince (mark).find ("Transport state changed\n") == std::string::npos
            && std::chrono::steady_clock::now() < deadline)
        exchange ("/daw/track/list");

    EXPECT_NE (server().logSince (mark).find ("Transport state changed\n"), std::string::npos) << server().logSince (mark);
    // Stops the transport that the play request started.
    exchange ("/daw/stop");
}

TEST_F (ProjectFiles, ProjectBuiltByRequestsComesBackWithEveryIdAndTheRequestsFindThem)
{
    const auto wav = folder / "tone.wav";
    ASSERT_TRUE (writeSineWav (wav, 440.0, -6.0, 4.0));
    const std::string r ("r");

    addTrack ({ std::string ("t1") });
    // Each request must answer 1 before the project is saved. The note arguments are pitch,
    // velocity, start and length.
    for (const auto& [address, arguments] : { std::pair<std::string, Args> { "/daw/clip/add", { r, std::string ("t1"), wav.string(), 0, 4, std::string ("a1") } },
                                              { "/daw/midi/add", { r, std::string ("t1"), std::string ("Riff"), 4, 8, std::string ("m1") } },
                                              { "/daw/midi/note/add", { r, std::string ("m1"), std::string ("n1"), 60, 1.0f, 0.0f, 1.0f } },
                                              { "/daw/midi/note/add", { r, std::string ("m1"), std::string ("n2"), 64, 0.5f, 1.5f, 0.25f } } })
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.log;
    }

    const auto path = pathOf ("built.orv");
    saveOrFail (path);
    exchange ("/daw/init");

    // Keeps only the content messages of the load's burst, in the order the server sends them.
    const auto content = projectContentOf (load (path));
    ASSERT_EQ (addressesOf (content), (std::vector<std::string> {
        "/daw/track/sync", "/daw/clip/sync", "/daw/midi/sync", "/daw/midi/note/sync", "/daw/midi/note/sync" }));
    EXPECT_EQ (content[0].stringAt (0), "t1");
    EXPECT_EQ (content[1].stringAt (1), "a1");
    EXPECT_EQ (content[1].floatAt (3), 0.0f);
    // The clip was added from 0 to 4; its fourth argument comes back as 2.0.
    EXPECT_EQ (content[1].floatAt (4), 2.0f);     // four beats at 120 bpm
    EXPECT_EQ (content[1].stringAt (5), wav.string());
    // The clip requested from 4 to 8 comes back as 4.0 and 4.0.
    EXPECT_EQ (content[2].arguments, (Args { std::string ("m1"), std::string ("t1"), 4.0f, 4.0f, std::string ("Riff") }));
    EXPECT_EQ (content[3].arguments, (Args { std::string ("m1"), std::string ("n1"), 60, 0.0f, 1.0f, 1.0f }));
    // Sync lists pitch, start, length, then velocity. A velocity of 0.5 gives 0.5 × 127 = 63.5,
    // kept as 63 and reported back as 63/127, while 1.0 comes back as exactly 1.0.
    EXPECT_EQ (content[4].arguments, (Args { std::string ("m1"), std::string ("n2"), 64, 1.5f, 0.25f, 63.0f / 127.0f }));

    // Every request that looks an object up by its id finds the loaded one.
    for (const auto& [address, arguments] : { std::pair<std::string, Args> { "/daw/track/rename", { r, std::string ("t1"), std::string ("Lead") } },
                                              { "/daw/clip/rename", { r, std::string ("a1"), std::string ("Chorus") } },
                                              { "/daw/midi/rename", { r, std::string ("m1"), std::string ("Hook") } },
                                              { "/daw/midi/note/move", { r, std::string ("m1"), std::string ("n2"), 2.0f, 65 } } })
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address;
        EXPECT_EQ (result.reply->intAt (0), 1) << result.log;
    }

    // Index 1 is n2, the note moved to 2.0 with pitch 65.
    const auto notes = exchange ("/daw/midi/clip/contents", { std::string ("m1") }).messagesOn ("/daw/midi/clip/note");
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].intAt (0), 65);
    EXPECT_EQ (notes[1].floatAt (1), 2.0f);
}

TEST_F (ProjectFiles, LoadedEditAnswersEveryReadAsTheBuiltOneAndSavesTheSameBytes)
{
    const auto wav = folder / "tone.wav";
    ASSERT_TRUE (writeSineWav (wav, 440.0, -6.0, 4.0));
    const std::string r ("r");

    // Something of every kind the engine stores numbers and flags for: track mute and solo, clip
    // positions and loops, note pitches, beats, velocities, the loop region, a tempo.
    addTrack ({ std::string ("t1"), std::string ("Keys") });
    addTrack ({ std::string ("t2") });
    // The values include fractional beats such as 2.5, 6.75, 3.875 and 0.0625, plus edge pitches 0
    // and 127, so any rounding in the round trip would change a read.
    const std::vector<std::pair<std::string, Args>> buildRequests = {
        { "/daw/bpm/set", { r, 100.0f } },
        { "/daw/track/mute/set", { r, std::string ("t1"), 1 } },
        { "/daw/track/solo/set", { r, std::string ("t2"), 1 } },
        { "/daw/clip/add", { r, std::string ("t1"), wav.string(), 1, 3, std::string ("a1") } },
        { "/daw/audio/clip/loop/set", { r, std::string ("a1"), 2 } },
        { "/daw/midi/add", { r, std::string ("t1"), std::string ("Riff"), 4, 12, std::string ("m1") } },
        { "/daw/midi/add", { r, std::string ("t2"), std::string ("Bass"), 2.5f, 6.75f, std::string ("m2") } },
        { "/daw/midi/clip/loop/set", { r, std::string ("m2"), 3 } },
        { "/daw/midi/note/add", { r, std::string ("m1"), std::string ("n1"), 60, 1.0f, 0.0f, 1.0f } },
        { "/daw/midi/note/add", { r, std::string ("m1"), std::string ("n2"), 64, 0.5f, 1.5f, 0.25f } },
        { "/daw/midi/note/add", { r, std::string ("m1"), std::string ("n3"), 127, 0.3f, 3.875f, 2.5f } },
        { "/daw/midi/note/add", { r, std::string ("m2"), std::string ("n4"), 0, 0.01f, 0.125f, 0.0625f } },
        { "/daw/transport/loop/set", { r, 1, 2, 5 } },
    };

    for (const auto& [address, arguments] : buildRequests)
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address;
        // A failed build step stops the test, since the comparison would otherwise pass on an
        // incomplete edit.
        ASSERT_EQ (result.reply->intAt (0), 1) << result.log;
    }

    // Every read request: its messages (the position timer's notices aside) and its log lines.
    auto readEverything = [this, &r]
    {
        // Covers every read kind; "/daw/midi/list" is sent without a request id.
        const std::vector<std::pair<std::string, Args>> reads = {
            { "/daw/track/list", { r } },
            { "/daw/clip/list", { r } },
            { "/daw/midi/list", {} },
            { "/daw/midi/clip/contents", { std::string ("m1") } },
            { "/daw/midi/clip/contents", { std::string ("m2") } },
            { "/daw/plugin/list", { std::string ("t1") } },
        };
        std::vector<std::string> answers;

        for (const auto& [address, arguments] : reads)
        {
            const auto result = exchange (address, arguments);
            std::string text = address + "\n";

            // Position and BPM updates come from a timer whenever it ticks, so they would make two
            // otherwise equal reads differ.
            for (const auto& message : result.messages)
                if (message.address != "/daw/position/update" && message.address != "/daw/bpm/update")
                    text += message.toString() + "\n";

            // The test's own barrier requests are numbered; they are no part of the answer. Nor
            // are the timer's lines, which come whenever its tick falls, like its notices.
            std::istringstream log (result.log);

            for (std::string line; std::getline (log, line);)
                if (line.find ("/test/barrier") == std::string::npos && line.rfind ("BPM update - ", 0) != 0
                    && line.rfind ("Position update - ", 0) != 0)
                    text += line + "\n";

            // One text per read, holding both its messages and its log lines.
            answers.push_back (text);
        }

        return answers;
    };

    const auto built = readEverything();
    const auto first = pathOf ("first.orv");
    saveOrFail (first);
    exchange ("/daw/init");

    // The first burst is kept to compare with the burst from the second load.
    const auto firstBurst = burstOf (load (first));
    ASSERT_FALSE (firstBurst.empty());
    const auto loaded = readEverything();
    ASSERT_EQ (built.size(), loaded.size());

    // Compared one by one, so a failure names the read that differs.
    for (size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ (built[i], loaded[i]);

    // Saved again as loaded, the file has the same bytes, and loads into the same burst.
    const auto second = pathOf ("second.orv");
    saveOrFail (second);
    // Reads the whole file in binary, so line endings are compared as written.
    auto bytesOf = [] (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), {});
    };
    // A file over 500 bytes shows the project was really written out, so the equality below means
    // something.
    EXPECT_GT (bytesOf (first).size(), 500u);
    EXPECT_EQ (bytesOf (first), bytesOf (second));

    exchange ("/daw/init");
    const auto secondBurst = burstOf (load (second));
    // Messages are compared through toString, one index at a time.
    ASSERT_EQ (firstBurst.size(), secondBurst.size());

    for (size_t i = 0; i < firstBurst.size(); ++i)
        EXPECT_EQ (firstBurst[i].toString(), secondBurst[i].toString());
}

TEST_F (ProjectFiles, MissingFileAnswersFileNotFoundAndKeepsTheEdit)
{
    addTrack ({ std::string ("keep") });
    const auto path = pathOf ("nowhere/song.orv");

    const auto result = load (path);
    ASSERT_TRUE (result.reply);
    // FILE_NOT_FOUND is answered with the path, and the request id comes last.
    EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("FILE_NOT_FOUND"), "File not found: " + path, std::string ("load") }));
    // Unlike LOAD_ERROR, this answer is not followed by the handler's finish line.
    EXPECT_FALSE (result.finished ("/daw/project/load")) << result.log;
    EXPECT_TRUE (result.messagesOn ("/daw/project/state/begin").empty());

    // A folder is not a project file either.
    const auto folderResult = load (folder.path().string());
    ASSERT_TRUE (folderResult.reply);
    // A folder given as the path is refused with the same code as a missing file.
    EXPECT_EQ (folderResult.reply->stringAt (1), "FILE_NOT_FOUND");

    EXPECT_EQ (trackList(), (std::vector<std::string> { "frontend_id: keep | track_name: Track 1" }));
}

TEST_F (ProjectFiles, CorruptFileAnswersLoadErrorAndKeepsTheCurrentEdit)
{
    addTrack ({ std::string ("saved") });
    const auto goodPath = pathOf ("good.orv");
    saveOrFail (goodPath);

    std::string goodText;
    {
        std::ifstream in (goodPath, std::ios::binary);
        goodText.assign (std::istreambuf_iterator<char> (in), {});
    }
    // More than 100 bytes, so cutting the file in half leaves a real partial document.
    ASSERT_GT (goodText.size(), 100u);

    // Unsaved work that a failed load must not throw away.
    addTrack ({ std::string ("unsaved") });
    const auto before = trackList();
    ASSERT_EQ (before.size(), 2u);

    struct Case { std::string name; std::string content; };

    for (const auto& c : { Case { "empty", "" },
                           Case { "text", "this is not a project" },
                           Case { "cut-short", goodText.substr (0, goodText.size() / 2) },
                           Case { "another-document", "<?xml version=\"1.0\"?>\n<PROJECT name=\"x\"/>\n" },
                           Case { "binary", std::string ("\x00\xff\xfe\x01<EDIT>", 10) } })
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own file, named after the case, in the test folder.
        const auto path = folder.writeFile (c.name + ".orv", c.content).string();

        const auto result = load (path);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("LOAD_ERROR"), "Failed to load project from " + path, std::string ("load") }));
        EXPECT_TRUE (result.finished ("/daw/project/load")) << result.log;
        EXPECT_TRUE (result.messagesOn ("/daw/project/state/begin").empty());

        // After every failed load, the edit with both tracks (saved and unsaved) must still answer
        // unchanged.
        EXPECT_EQ (trackList(), before);
    }

    // The edit still takes changes and still saves.
    addTrack ({ std::string ("after") });
    EXPECT_EQ (trackList().size(), 3u);
    // A save after the failed loads must still succeed.
    saveOrFail (pathOf ("after-failed-loads.orv"));
}

// The most plugins a project may hold on one track and in all (the README's limits).
constexpr int maxPluginsPerTrack = 256;
// Together with the per-track limit, this gives 4096 / 256 = 16 full tracks at the edit limit.
constexpr int maxPluginsPerEdit = 4096;

// A project file of tracks with that many plugins each.
std::string projectWithPlugins (const std::vector<int>& pluginsPerTrack)
{
    // Builds the XML as text, so counts beyond what any request could create can be written
    // straight to a file.
    std::ostringstream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EDIT appVersion=\"1\">\n"
         << "<TEMPOSEQUENCE><TEMPO startBeat=\"0\" bpm=\"120\"/></TEMPOSEQUENCE>\n";

    for (size_t t = 0; t < pluginsPerTrack.size(); ++t)
    {
        // Tracks are numbered from 0, so the ids run big0, big1 and so on.
        text << "<TRACK name=\"Track\" frontendId=\"big" << t << "\">\n";

        // Every plugin gets a unique id of the form p<track>_<plugin>.
        for (int p = 0; p < pluginsPerTrack[t]; ++p)
            text << "<PLUGIN type=\"volume\" enabled=\"1\" frontendId=\"p" << t << "_" << p << "\"/>\n";

        text << "</TRACK>\n";
    }

    text << "</EDIT>\n";
    return text.str();
}

TEST_F (ProjectFiles, ProjectsBeyondThePluginLimitsAreRefusedAndThoseAtThemLoad)
{
    addTrack ({ std::string ("unsaved") });
    const auto before = trackList();

    // Each case gives a file name, the plugin count for each track, and the reason the log must
    // give.
    const struct
    {
        const char* name;
        std::vector<int> pluginsPerTrack;
        const char* reason;
    } beyond[] = {
        { "one-track-over", { maxPluginsPerTrack + 1 }, "a track holds 257 plugins, more than 256" },
        { "edit-over", std::vector<int> (maxPluginsPerEdit / maxPluginsPerTrack + 1, maxPluginsPerTrack),
          "the edit holds more than 4096 plugins" },
        { "hundred-thousand-on-one-track", { 100000 }, "a track holds 100000 plugins, more than 256" },
    };

    // For "edit-over": 4096 / 256 + 1 = 17 tracks of 256 plugins each is 4352 plugins. Every track
    // is at its own limit, so only the edit total can trip.
    for (const auto& c : beyond)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder.writeFile (std::string (c.name) + ".orv", projectWithPlugins (c.pluginsPerTrack)).string();

        const auto result = load (path);
        ASSERT_TRUE (result.reply);
        EXPECT_EQ (result.reply->arguments, (Args { 0, std::string ("LOAD_ERROR"), "Failed to load project from " + path, std::string ("load") }));
        // The logged reason names the first limit broken, with the real count for a track.
        EXPECT_TRUE (result.logged ("Error: Could not load the edit from " + path + ": " + c.reason + "\n")) << result.log;
        EXPECT_TRUE (result.finished ("/daw/project/load"));
        EXPECT_TRUE (result.messagesOn ("/daw/project/state/begin").empty());

        // The edit that was there is kept and answers.
        EXPECT_EQ (trackList(), before);
    }

    // At both limits at once: sixteen full tracks load, every plugin in place.
    const auto atLimits = folder.writeFile ("at-limits.orv", projectWithPlugins (std::vector<int> (maxPluginsPerEdit / maxPluginsPerTrack,
                                                                                                          maxPluginsPerTrack))).string();
    // 16 tracks of 256 plugins each is exactly 4096, at both limits at once, and must load.
    const auto loaded = load (atLimits);
    ASSERT_TRUE (loaded.reply);
    ASSERT_EQ (loaded.reply->intAt (0), 1) << loaded.reply->toString();
    EXPECT_EQ (trackList().size(), (size_t) (maxPluginsPerEdit / maxPluginsPerTrack));

    // big15 is the last of the 16 tracks, numbered 0 to 15.
    const auto plugins = exchange ("/daw/plugin/list", { std::string ("big15") });
    ASSERT_TRUE (plugins.reply) << plugins.log;
    // The reply carries the plugin count, which must match the number of info messages.
    EXPECT_EQ (plugins.reply->arguments, (Args { 1, std::string ("big15"), maxPluginsPerTrack }));
    EXPECT_EQ (plugins.messagesOn ("/daw/plugin/info").size(), (size_t) maxPluginsPerTrack);
}
} // namespace
// Ids are found through an index that follows the current edit: after "/daw/init" the old edit's
// ids reach nothing, ids taken up in the new edit reach its objects, and a load brings the saved
// objects back under theirs.
TEST_F (ProjectFiles, IdsReachTheObjectsOfTheCurrentEditOnly)
{
    const auto r = std::string ("r");
    // A request succeeded when its reply's first argument is 1.
    auto succeeded = [] (const Exchange& result) { return result.reply && result.reply->intAt (0) == 1; };
    // The error code is string argument 1 of the reply; a missing reply gives "no reply", so
    // comparisons still print something.
    auto codeOf = [] (const Exchange& result) { return result.reply ? result.reply->stringAt (1).value_or ("") : "no reply"; };
    // A resize must find both the clip and the note by id, so it serves as a lookup probe for the
    // pair.
    auto noteOf = [&] (const std::string& clip, const std::string& note)
    {
        return exchange ("/daw/midi/note/resize", { r, clip, note, 2.0f });
    };

    addTrack ({ std::string ("t1") });
    ASSERT_TRUE (succeeded (exchange ("/daw/midi/add", { r, std::string ("t1"), std::string ("Clip"), 0, 4, std::string ("c1") })));
    ASSERT_TRUE (succeeded (exchange ("/daw/midi/note/add", { r, std::string ("c1"), std::string ("n1"), 60, 1.0f, 0.0f, 1.0f })));
    ASSERT_TRUE (succeeded (noteOf ("c1", "n1")));
    const auto path = pathOf ("ids.orv");
    saveOrFail (path);

    exchange ("/daw/init");
    const auto gone = noteOf ("c1", "n1");
    // After init, the old edit's ids reach nothing, and the miss is reported for the note id.
    EXPECT_EQ (codeOf (gone), "NOTE_NOT_FOUND");
    EXPECT_TRUE (gone.logged ("MIDI note not found for frontend ID: n1\n")) << gone.log;

    // The same ids taken up by new objects, in another order: the clip id now names a note.
    addTrack ({ std::string ("t1") });
    // The new clip takes "n1" and its note takes "c1", the ids swapped.
    ASSERT_TRUE (succeeded (exchange ("/daw/midi/add", { r, std::string ("t1"), std::string ("Clip"), 0, 4, std::string ("n1") })));
    ASSERT_TRUE (succeeded (exchange ("/daw/midi/note/add", { r, std::string ("n1"), std::string ("c1"), 62, 1.0f, 0.0f, 1.0f })));
    EXPECT_TRUE (succeeded (noteOf ("n1", "c1")));
    // The old pairing now fails: there is no clip with id c1.
    EXPECT_EQ (codeOf (noteOf ("c1", "n1")), "NOTE_NOT_FOUND");

    // The load brings back the saved note under its ids, and the new edit's ids are gone.
    ASSERT_TRUE (succeeded (load (path)));
    // After the load, the saved pairing resolves again, and the swapped ids from the replaced edit
    // no longer do.
    EXPECT_TRUE (succeeded (noteOf ("c1", "n1")));
    EXPECT_EQ (codeOf (noteOf ("n1", "c1")), "NOTE_NOT_FOUND");
}

} // namespace orvanth::test

// What the server writes to disk, under a hostile or unlucky machine: a log folder planted by
// another user, exports larger than a WAV file or the disk can take, and the leftovers of saves
// and exports that a kill cut short, a clip's file cut short by another process during an export.
// All against the real binary.

#include "tests/hostile/HostileBytes.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

constexpr uid_t someoneElse = 65534;          // "nobody"
constexpr int processThatIsGone = 999999999;  // beyond any pid_max

// Local date as YYYY-MM-DD, shifted by whole days, for the names of the log files planted below.
std::string localDate (int daysFromToday)
{
    const auto when = std::time (nullptr) + daysFromToday * 86400;
    std::tm local {};
    localtime_r (&when, &local);
    // Ten characters and the terminator fit in 16.
    char text[16] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%d", &local);
    return text;
}

std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Returns sorted entry names. With the error code, a missing folder gives an empty list instead of
// throwing, which the checks on folders never created rely on.
std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;

    for (const auto& entry : fs::directory_iterator (folder, ignored))
        names.push_back (entry.path().filename().string());

    std::sort (names.begin(), names.end());
    return names;
}

// Waits up to 30 s for the reply and wants 1 first. A failed ASSERT here ends only this helper,
// not the calling test.
void expectSuccess (ServerSession& session, const std::string& address, Args arguments)
{
    const auto reply = session.client.request (address, std::move (arguments), 30s);
    ASSERT_TRUE (reply.has_value()) << address;
    ASSERT_EQ (reply->intAt (0), 1) << address << ": " << reply->toString();
}

// Lines that reach standard output only: the start-up notice names no log file and no folder
// (empty strings in their places), and the log lines that go with it say the same.
void expectLogInfoNamesNoFile (ServerSession& session)
{
    ASSERT_FALSE (session.startupMessages.empty());
    const auto& logInfo = session.startupMessages.front();
    EXPECT_EQ (logInfo.address, "/daw/log_info");
    EXPECT_EQ (logInfo.arguments, (Args { std::string(), std::string(), std::string ("null") }));

    const auto output = session.server.getStandardOutput();
    // The four lines must appear in this order in standard output.
    EXPECT_TRUE (containsInOrder (output, { " - Log file path: \n", " - Log directory: \n", " - NODE_ENV: null\n",
                                            " - Sent log info via OSC to frontend\n" })) << output;
}

//==============================================================================
TEST (LogFolder, PlantedByAnotherUserWithLinksIsNotWrittenThrough)
{
    // Handing the folder and links to another uid needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a folder of another user needs root";

    TemporaryFolder elsewhere ("orvanth-victim");
    const auto victim = elsewhere / "victim.txt";
    // The content is known, so any write through a link would change it.
    std::ofstream (victim) << "precious\n";

    ServerSession session;
    // The folder is made before the server starts, so the server finds it already planted.
    const fs::path folder = session.server.getLogDirectory();
    fs::create_directories (folder);

    // Links are named as today's and tomorrow's log files, so a date turning during the run still
    // meets one. lchown changes the link's owner, not the target's.
    for (const auto day : { 0, 1 })
    {
        const auto link = folder / ("orvanth-" + localDate (day) + ".log");
        fs::create_symlink (victim, link);
        ::lchown (link.c_str(), someoneElse, someoneElse);
    }

    ::chown (folder.c_str(), someoneElse, someoneElse);
    // Owned by someone else and world-writable with the sticky bit, like a shared temporary
    // folder.
    fs::permissions (folder, fs::perms (01777));

    ASSERT_TRUE (session.start()) << session.lastError;
    // A request gives the server something to log.
    expectSuccess (session, "/daw/play", { std::string ("log") });

    EXPECT_EQ (readFile (victim), "precious\n");
    // Waiting for the end of processing makes sure the output read next holds everything logged
    // for /daw/play.
    ASSERT_TRUE (session.server.waitForOutput ("Finished processing OSC message: /daw/play"));

    const auto output = session.server.getStandardOutput();
    EXPECT_NE (output.find ("Warning: the log folder " + folder.string() + " is not used (it belongs to another user); "
                            "logging to standard output only"), std::string::npos) << output;
    EXPECT_NE (output.find ("Received OSC message - Pattern: '/daw/play'"), std::string::npos);
    expectLogInfoNamesNoFile (session);
}

// Needs no root: the log folder itself is a link to another folder.
TEST (LogFolder, ThatIsALinkIsNotWrittenThroughAndNotAnnounced)
{
    TemporaryFolder elsewhere ("orvanth-victim");

    ServerSession session;
    const fs::path folder = session.server.getLogDirectory();
    // Only the parent is created, so the link can take the folder's name.
    fs::create_directories (folder.parent_path());
    fs::create_directory_symlink (elsewhere.path(), folder);

    ASSERT_TRUE (session.start()) << session.lastError;
    expectSuccess (session, "/daw/play", { std::string ("log") });
    ASSERT_TRUE (session.server.waitForOutput ("Finished processing OSC message: /daw/play"));

    // Nothing reached the link's target.
    EXPECT_TRUE (namesIn (elsewhere.path()).empty());
    EXPECT_NE (session.server.getStandardOutput().find ("Warning: the log folder " + folder.string() + " is not used (it is a link)"),
               std::string::npos);
    expectLogInfoNamesNoFile (session);
}

//==============================================================================
class ExportBounds : public ::testing::Test
{
protected:
    TemporaryFolder files { "orvanth-export-bounds" };

    void SetUp() override
    {
        // One second of 440 Hz at -6 dB and 44.1 kHz, written for every test of the suite.
        ASSERT_TRUE (writeSineWav (files / "tone.wav", 440.0, -6.0, 1.0, 44100.0));
    }

    void addTrackWithClip (ServerSession& session, float lengthBeats)
    {
        expectSuccess (session, "/daw/track/add", { std::string ("s"), std::string ("t") });
        expectSuccess (session, "/daw/clip/add", { std::string ("s"), std::string ("t"), (files / "tone.wav").string(),
                                                   0.0f, lengthBeats, std::string ("c") });
    }
};

TEST_F (ExportBounds, ALoopTooLongForAWavFileIsRefusedBeforeAnythingIsWritten)
{
    ServerSession session;
    ASSERT_TRUE (session.start()) << session.lastError;
    addTrackWithClip (session, 2.0f);
    // Looping the clip 2147483647 times, the largest 32-bit int, asks for a length no WAV file
    // holds.
    expectSuccess (session, "/daw/audio/clip/loop/set", { std::string ("s"), std::string ("c"), 2147483647 });

    // The out folder does not exist yet, so an empty listing below means the export made neither
    // the folder nor a file.
    const auto out = files / "out" / "huge.wav";
    const auto reply = session.client.request ("/daw/export", { std::string ("e"), out.string(), std::string ("wav"), 44100, 0.0f, -1.0f }, 30s);

    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (reply->arguments, (Args { 0, std::string ("EXPORT_ERROR"), "Failed to export audio to " + out.string(), std::string ("e") }));
    EXPECT_TRUE (namesIn (out.parent_path()).empty());
    EXPECT_TRUE (session.server.waitForLogLine ("more than a WAV file can hold"));

    // A length a WAV file holds still exports.
    expectSuccess (session, "/daw/audio/clip/loop/set", { std::string ("s"), std::string ("c"), 2 });
    // After a successful export only the named file is left, with no temporary beside it.
    expectSuccess (session, "/daw/export", { std::string ("e"), out.string(), std::string ("wav"), 44100, 0.0f, -1.0f });
    EXPECT_EQ (namesIn (out.parent_path()), (std::vector<std::string> { "huge.wav" }));
}

// The server runs in a mount namespace of its own with a 2 MB disk mounted over one folder.
TEST_F (ExportBounds, AnExportLargerThanTheFreeSpaceOfItsDiskIsRefused)
{
    // Mounting needs root, and the private namespace needs unshare.
    if (::geteuid() != 0 || ::access ("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "a private small disk needs root and unshare";

    const auto smallDisk = files / "small";
    fs::create_directories (smallDisk);
    // The wrapper enters a new mount namespace with private propagation, mounts a 2 MB tmpfs over
    // the small folder, then executes the real binary with the same arguments. Only the server
    // sees the small disk.
    const auto wrapper = files.writeFile ("on-small-disk.sh",
        "#!/bin/sh\n"
        "exec /usr/bin/unshare --mount --propagation private -- /bin/sh -c "
        "'mount -t tmpfs -o size=2m orvanth-small \"$ORVANTH_SMALL_DISK\" && exec \"$ORVANTH_REAL_BINARY\" \"$@\"' sh \"$@\"\n",
        true);

    ServerProcessOptions options;
    options.binary = wrapper.string();
    // The real binary is taken from ORVANTH_BINARY in the test's environment.
    options.extraEnvironment = { { "ORVANTH_SMALL_DISK", smallDisk.string() },
                                 { "ORVANTH_REAL_BINARY", std::getenv ("ORVANTH_BINARY") } };
    ServerSession session (options);
    ASSERT_TRUE (session.start()) << session.lastError;
    addTrackWithClip (session, 2.0f);
    // Twenty loops give the 20-second export below.
    expectSuccess (session, "/daw/audio/clip/loop/set", { std::string ("s"), std::string ("c"), 20 });

    // The server's own view of the small disk.
    const fs::path seenByServer = "/proc/" + std::to_string (session.server.getPid()) + "/root" + smallDisk.string();
    // The export path is as the server sees it; listings go through seenByServer, since the tmpfs
    // exists only in the server's namespace.
    const auto out = smallDisk / "long.wav";

    // 20 seconds of 16-bit stereo: 3.5 MB.
    const auto reply = session.client.request ("/daw/export", { std::string ("e"), out.string(), std::string ("wav"), 44100, 0.0f, -1.0f }, 30s);
    ASSERT_TRUE (reply.has_value());
    // Refused with EXPORT_ERROR, and the log names the bytes free.
    EXPECT_EQ (reply->stringAt (1), "EXPORT_ERROR");
    EXPECT_TRUE (session.server.waitForLogLine ("bytes free"));
    // Nothing, not even a partial file, is left on the small disk.
    EXPECT_TRUE (namesIn (seenByServer).empty());

    // Five seconds fit.
    expectSuccess (session, "/daw/export", { std::string ("e"), out.string(), std::string ("wav"), 44100, 0.0f, 5.0f });
    // Five seconds of 16-bit stereo at 44.1 kHz are 882,000 bytes, under the 2 MB of the disk.
    EXPECT_EQ (namesIn (seenByServer), (std::vector<std::string> { "long.wav" }));
}

//==============================================================================
// Leftovers of our own naming from a process that is gone are removed; those of a live process,
// of other naming, of another user or behind a link are not.
TEST (Leftovers, StaleSaveFilesGoAtTheNextSaveIntoTheirFolder)
{
    // A leftover is removed only when it is hidden and carries a .saving- name with the pid of a
    // process that is gone and a suffix like -1a2b. It must also be ours and not a link; the
    // project name in it may differ from the one saved.
    TemporaryFolder projects ("orvanth-leftovers");
    const auto live = std::to_string (::getpid());
    const auto gone = std::to_string (processThatIsGone);

    // Only the first two go. A live pid, no pid, no leading dot and the -xyz suffix all stay.
    for (const std::string& name : std::vector<std::string> { ".song.orv.saving-" + gone + "-1a2b", ".other.orv.saving-" + gone + "-ff",
                              ".song.orv.saving-" + live + "-1a2b", ".song.orv.saving-3f2a", "song.orv.saving-" + gone + "-1a" ,
                              ".song.orv.saving-" + gone + "-xyz" })
        std::ofstream (projects / name) << "partial";

    // As root this file goes to another user and must stay; otherwise it is ours and removed, so
    // expected gains it only under root.
    const auto othersFile = projects / (".theirs.saving-" + gone + "-ab");
    std::ofstream (othersFile) << "theirs";

    if (::geteuid() == 0)
        ::chown (othersFile.c_str(), someoneElse, someoneElse);

    // A link with a stale name pointing at the project file; it stays.
    fs::create_symlink (projects / "song.orv", projects / (".link.saving-" + gone + "-ab"));

    ServerSession session;
    ASSERT_TRUE (session.start()) << session.lastError;
    expectSuccess (session, "/daw/project/save", { std::string ("s"), (projects / "song.orv").string() });

    auto expected = std::vector<std::string> { ".link.saving-" + gone + "-ab", ".song.orv.saving-" + gone + "-xyz",
                                               ".song.orv.saving-" + live + "-1a2b", ".song.orv.saving-3f2a",
                                               "song.orv", "song.orv.saving-" + gone + "-1a" };

    // Inserted anywhere, since the list is sorted next.
    if (::geteuid() == 0)
        expected.insert (expected.begin() + 1, ".theirs.saving-" + gone + "-ab");

    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (namesIn (projects.path()), expected);
}

TEST (Leftovers, AnExportKilledHalfWayLeavesAFileTheNextExportRemoves)
{
    TemporaryFolder out ("orvanth-killed-export");
    const auto wav = out / "export.wav";
    pid_t killedPid = 0;

    {
        ServerSession session;
        ASSERT_TRUE (session.start()) << session.lastError;
        expectSuccess (session, "/daw/track/add", { std::string ("s"), std::string ("t") });
        expectSuccess (session, "/daw/midi/add", { std::string ("s"), std::string ("t"), std::string ("long"), 0.0f, 4800.0f, std::string ("m") });

        // Forty minutes of silence: long enough to be caught half-way.
        session.client.send ("/daw/export", { std::string ("e"), wav.string(), std::string ("wav"), 44100, 0.0f, -1.0f });

        // Polls for at most 30 s until the export's temporary file appears.
        const auto deadline = std::chrono::steady_clock::now() + 30s;

        while (namesIn (out.path()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (2ms);

        // The pid is kept to check the leftover's name after the process is gone.
        killedPid = session.server.getPid();
        // SIGKILL gives the server no chance to clean up.
        session.server.sendSignal (SIGKILL);
        session.server.waitForExit (10s);
    }

    const auto left = namesIn (out.path());
    ASSERT_EQ (left.size(), 1u) << "the kill came too late or too early";
    // rfind at position 0 tests for the prefix export_temp-<pid>-.
    EXPECT_EQ (left[0].rfind ("export_temp-" + std::to_string (killedPid) + "-", 0), 0u) << left[0];

    // A fresh server exports into the same folder; the dead process's temporary file must be gone
    // afterwards, leaving only export.wav.
    ServerSession next;
    ASSERT_TRUE (next.start()) << next.lastError;
    expectSuccess (next, "/daw/track/add", { std::string ("s"), std::string ("t") });
    expectSuccess (next, "/daw/midi/add", { std::string ("s"), std::string ("t"), std::string ("short"), 0.0f, 2.0f, std::string ("m") });
    expectSuccess (next, "/daw/export", { std::string ("e"), wav.string(), std::string ("wav"), 44100, 0.0f, -1.0f });

    EXPECT_EQ (namesIn (out.path()), (std::vector<std::string> { "export.wav" }));
}

// At start-up the server must remove an Orvanth_<pid>-<suffix> folder, with its contents, when its
// pid is of a process that is gone. Folders of a live pid or of other naming stay.
TEST (Leftovers, TheTemporaryFolderOfAProcessThatIsGoneIsRemovedAtStartUp)
{
    ServerSession session;
    const fs::path tmp = session.server.getTmpDirectory();
    const auto gone = tmp / ("Orvanth_" + std::to_string (processThatIsGone) + "-5eed");
    const auto live = tmp / ("Orvanth_" + std::to_string (::getpid()) + "-5eed");
    const auto otherNaming = tmp / "Orvanth_1700000000000_5eed";

    // Each folder is made before start with a nested file, so removal has to be recursive and
    // survival shows in the file.
    for (const auto& folder : { gone, live, otherNaming })
    {
        fs::create_directories (folder / "inside");
        std::ofstream (folder / "inside" / "render.tmp") << "data";
    }

    ASSERT_TRUE (session.start()) << session.lastError;

    EXPECT_FALSE (fs::exists (gone));
    EXPECT_TRUE (fs::exists (live / "inside" / "render.tmp"));
    EXPECT_TRUE (fs::exists (otherNaming / "inside" / "render.tmp"));
}

//==============================================================================
// Another process cuts a clip's file short (a sync tool rewriting it, say) while an export reads
// it: the export plays what the file still holds and is answered, and the server serves on.
TEST (ClipFiles, AClipFileCutShortDuringAnExportLeavesTheServerAnswering)
{
    TemporaryFolder files ("orvanth-cut-clip");
    const auto clipFile = files / "long.wav";
    // A 30-second tone at 440 Hz, -6 dB and 44.1 kHz.
    ASSERT_TRUE (writeSineWav (clipFile, 440.0, -6.0, 30.0, 44100.0, 1));

    ServerSession session;
    ASSERT_TRUE (session.start()) << session.lastError;
    expectSuccess (session, "/daw/track/add", { std::string ("s"), std::string ("t") });
    // Sixty beats cover the whole file.
    expectSuccess (session, "/daw/clip/add", { std::string ("s"), std::string ("t"), clipFile.string(), 0.0f, 60.0f, std::string ("c") });
    // Twenty minutes of the file read again and again: the cut comes while it is read.
    expectSuccess (session, "/daw/audio/clip/loop/set", { std::string ("s"), std::string ("c"), 40 });

    const auto out = files / "out";
    fs::create_directories (out);
    session.client.send ("/daw/export", { std::string ("e"), (out / "export.wav").string(), std::string ("wav"), 44100, 0.0f, -1.0f });

    // The render has begun once its temporary file is there.
    const auto deadline = std::chrono::steady_clock::now() + 30s;

    // Polls for at most 30 s for the render's temporary file.
    while (namesIn (out).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (2ms);

    ASSERT_FALSE (namesIn (out).empty()) << "the export never began";
    // Cuts the file to 4096 bytes while the export is reading it.
    fs::resize_file (clipFile, 4096);

    // Waits up to 120 s for the answer; the message says whether the server died.
    const auto reply = session.client.waitFor ("/daw/export/response", 120s);
    ASSERT_TRUE (reply.has_value()) << "no answer to the export; the server " << (session.server.isRunning() ? "runs" : "has died");
    // The export still succeeds with what the file holds.
    EXPECT_EQ (reply->intAt (0), 1) << reply->toString();

    ASSERT_TRUE (session.server.isRunning());
    // A further request is still answered.
    expectSuccess (session, "/daw/track/add", { std::string ("s"), std::string ("t2") });
}
} // namespace
} // namespace orvanth::test

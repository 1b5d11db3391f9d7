#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
// Stand-in servers: small bash scripts that behave like the parts of the server the fixture relies on.
class ServerProcessFixture : public ::testing::Test
{
protected:
    // Each call uses a new numbered file name, so several scripts in one test never overwrite each
    // other.
    std::string script (const std::string& body)
    {
        return scripts.writeFile ("standin-" + std::to_string (++count) + ".sh", "#!/bin/bash\n" + body, true);
    }

    // Options with only the binary set; everything else keeps its defaults.
    ServerProcess::Options standIn (const std::string& body)
    {
        ServerProcess::Options options;
        options.binary = script (body);
        return options;
    }

    // Returns the text after the first "key=" up to the newline. For "home=/x\n" and the key
    // "home", start is 0 and the result is the 2 characters from offset 5, "/x". An absent key
    // gives "<missing>", so the assertion fails showing a readable value.
    std::string valueOf (const std::string& output, const std::string& key)
    {
        const auto start = output.find (key + "=");
        if (start == std::string::npos)
            return "<missing>";
        const auto end = output.find ('\n', start);
        return output.substr (start + key.size() + 1, end - start - key.size() - 1);
    }

    TemporaryFolder scripts { "orvanth-standin" };
    int count = 0;
};

// ${VAR-unset} prints "unset" only when the variable is absent, which tells a missing variable
// apart from an empty one. The final "printed" line marks that every line before it has been
// written.
const std::string printEnvironment = R"sh(
echo "args=$*"
echo "home=$HOME"
echo "tmp=$TMPDIR"
echo "nostart=${JACK_NO_START_SERVER-unset}"
echo "jackserver=${JACK_DEFAULT_SERVER-unset}"
echo "nodeenv=${NODE_ENV-unset}"
echo "extra=${EXTRA-unset}"
echo "cwd=$(pwd)"
echo "printed"
)sh";
} // namespace

TEST_F (ServerProcessFixture, RunsHeadlessWithPrivateHomeAndTmpThatAreRemovedAfterwards)
{
    ::setenv ("NODE_ENV", "development", 1); // must not leak into the server
    std::string home, tmp;
    {
        // "sleep 60 & wait" keeps the script alive while a background child holds the output pipe.
        ServerProcess server (standIn (printEnvironment + "sleep 60 & wait\n"));
        ASSERT_TRUE (server.start()) << server.getLastError();
        // Waiting for the marker line guarantees that every value line is already in the captured
        // output.
        ASSERT_TRUE (server.waitForOutput ("printed\n"));
        EXPECT_TRUE (server.isRunning());

        const auto out = server.getStandardOutput();
        home = valueOf (out, "home");
        tmp = valueOf (out, "tmp");
        EXPECT_EQ (valueOf (out, "args"), "--headless");
        EXPECT_EQ (home, server.getHomeDirectory());
        EXPECT_EQ (tmp, server.getTmpDirectory());
        EXPECT_NE (home, tmp);
        EXPECT_TRUE (std::filesystem::is_directory (home));
        EXPECT_TRUE (std::filesystem::is_directory (tmp));
        // The home directory starts out empty.
        EXPECT_TRUE (std::filesystem::is_empty (home));
        EXPECT_EQ (valueOf (out, "nostart"), "1");
        EXPECT_EQ (valueOf (out, "jackserver"), "unset");
        EXPECT_EQ (valueOf (out, "nodeenv"), "unset");

        // The background child keeps the output pipe open; stopping must not hang on it.
        const auto status = server.stop (10s);
        // Ended by SIGTERM without needing escalation, so the process did not exit on its own.
        EXPECT_FALSE (status.exited);
        EXPECT_EQ (status.signal, SIGTERM) << status.describe();
        EXPECT_FALSE (status.killedAfterTimeout);
        EXPECT_FALSE (server.isRunning());
    }
    ::unsetenv ("NODE_ENV");
    // The block has ended and the server object is gone, so both private directories must be gone
    // too.
    EXPECT_FALSE (std::filesystem::exists (home));
    EXPECT_FALSE (std::filesystem::exists (tmp));
}

TEST_F (ServerProcessFixture, PassesJackServerExtraEnvironmentArgumentsAndWorkingDirectory)
{
    auto options = standIn (printEnvironment + "exit 0\n");
    options.jackServerName = "orvanth-test-jack";
    options.extraEnvironment = { { "EXTRA", "yes" } };
    // "two words" is passed as one argument, but $* joins the arguments with spaces, so the
    // printed line shows them unseparated.
    options.extraArguments = { "--flag", "two words" };
    options.workingDirectory = scripts.path().string();

    ServerProcess server (options);
    ASSERT_TRUE (server.start()) << server.getLastError();
    auto status = server.waitForExit (30s);
    ASSERT_TRUE (status.has_value());
    EXPECT_TRUE (status->cleanExit()) << status->describe();

    const auto out = server.getStandardOutput();
    EXPECT_EQ (valueOf (out, "args"), "--headless --flag two words");
    EXPECT_EQ (valueOf (out, "jackserver"), "orvanth-test-jack");
    EXPECT_EQ (valueOf (out, "nostart"), "unset");
    EXPECT_EQ (valueOf (out, "extra"), "yes");
    EXPECT_EQ (valueOf (out, "cwd"), scripts.path().string());
}

TEST_F (ServerProcessFixture, ReportsExitCodeAndKeepsBothOutputs)
{
    ServerProcess server (standIn ("echo to-out\necho to-err >&2\nseq 1 20000\nexit 3\n"));
    ASSERT_TRUE (server.start());
    auto status = server.waitForExit (30s);
    ASSERT_TRUE (status.has_value());
    EXPECT_TRUE (status->exited);
    EXPECT_EQ (status->exitCode, 3);
    EXPECT_FALSE (server.isRunning());

    const auto out = server.getStandardOutput();
    // rfind at position 0 returning 0 means the output starts with that text.
    EXPECT_EQ (out.rfind ("to-out\n", 0), 0u);
    EXPECT_NE (out.find ("\n20000\n"), std::string::npos); // more than a pipe buffer, nothing lost
    EXPECT_EQ (server.getStandardError(), "to-err\n");
    EXPECT_EQ (server.stop().exitCode, 3); // stopping an ended process only reports it
}

TEST_F (ServerProcessFixture, KillsAServerThatIgnoresSigterm)
{
    // trap '' TERM makes bash ignore SIGTERM, so only SIGKILL can end the loop.
    ServerProcess server (standIn ("trap '' TERM\necho armed\nwhile :; do sleep 0.05; done\n"));
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (server.waitForOutput ("armed"));

    // After a 500 ms grace period the stop escalates to SIGKILL, and killedAfterTimeout records
    // that.
    const auto status = server.stop (500ms);
    EXPECT_TRUE (status.killedAfterTimeout);
    EXPECT_EQ (status.signal, SIGKILL) << status.describe();
    EXPECT_FALSE (server.isRunning());
}

TEST_F (ServerProcessFixture, WaitsForReadyOverOsc)
{
    OscTestClient client (1, 0);
    ASSERT_TRUE (client.isListening());

    // "/daw/log_info" first, then "/daw/ready", as OSC datagrams through bash's /dev/udp.
    auto options = standIn (R"(
printf '/daw/log_info\0\0\0,\0\0\0' > /dev/udp/127.0.0.1/$PORT
printf '/daw/ready\0\0,\0\0\0' > /dev/udp/127.0.0.1/$PORT
sleep 60
)");
    options.extraEnvironment = { { "PORT", std::to_string (client.getReceivePort()) } };
    ServerProcess server (options);
    ASSERT_TRUE (server.start());

    // The client hands waitForReady the messages. The log message that arrived first stays in the
    // client's kept list.
    auto ready = server.waitForReady (client, 30s);
    ASSERT_TRUE (ready.has_value()) << server.getStandardError();
    EXPECT_EQ (*ready, OscMessage ("/daw/ready"));
    EXPECT_EQ (client.takeKept(), std::vector<OscMessage> { OscMessage ("/daw/log_info") });
}

TEST_F (ServerProcessFixture, ReadsTheLogFileInTheTmpFolder)
{
    // The script writes an older dated log, today's log and an unrelated other.log into the log
    // folder under TMPDIR.
    ServerProcess server (standIn (R"(
mkdir -p "$TMPDIR/velinde-logs"
echo "2020-01-01 00:00:00 - old day" > "$TMPDIR/velinde-logs/orvanth-2020-01-01.log"
echo "$(date '+%F %T') - Orvanth process started" >> "$TMPDIR/velinde-logs/orvanth-$(date +%F).log"
echo "somebody else's" > "$TMPDIR/velinde-logs/other.log"
sleep 60
)"));
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (server.waitForLogLine ("Orvanth process started"));

    EXPECT_EQ (server.getLogDirectory(), server.getTmpDirectory() + "/velinde-logs");
    EXPECT_TRUE (std::filesystem::is_regular_file (server.getLogFilePath())) << server.getLogFilePath();
    const auto log = server.readLog();
    EXPECT_EQ (log.find ("2020-01-01 00:00:00 - old day"), 0u); // older days first
    // other.log lies in the same folder but is not part of the log that is read.
    EXPECT_EQ (log.find ("somebody else's"), std::string::npos);
    // A line that never appears makes waitForLogLine return false once its 100 ms have passed.
    EXPECT_FALSE (server.waitForLogLine ("never written", 100ms));
}

TEST_F (ServerProcessFixture, ExplainsAMissingBinary)
{
    ServerProcess::Options options;
    // A path inside the existing temporary folder that was never written, so start must fail and
    // name it.
    options.binary = (scripts.path() / "no-such-server").string();
    ServerProcess server (options);
    EXPECT_FALSE (server.start());
    EXPECT_NE (server.getLastError().find ("no-such-server"), std::string::npos) << server.getLastError();
    EXPECT_FALSE (server.isRunning());
}

TEST_F (ServerProcessFixture, TakesTheBinaryFromTheEnvironment)
{
    // The script's path is put in ORVANTH_BINARY, and a default-constructed ServerProcess runs it.
    const auto path = script ("exit 0\n");
    ::setenv ("ORVANTH_BINARY", path.c_str(), 1);
    ServerProcess server;
    ASSERT_TRUE (server.start()) << server.getLastError();
    auto status = server.waitForExit (30s);
    ASSERT_TRUE (status.has_value());
    EXPECT_TRUE (status->cleanExit());
}

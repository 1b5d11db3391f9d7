/*
 * Tests runCommand and ChildProcess::environmentWith. A command that finishes reports its exit
 * code, and its standard output and standard error are captured separately. A command that
 * outlives its timeout is killed and reported as unfinished. A missing program is named in the
 * error text. The environment builder drops the variables it is asked to remove and keeps only the
 * last value given for a name.
 */
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvanth::test;
using namespace std::chrono_literals;

TEST (RunCommand, ReportsOutputAndExitCode)
{
    // The command exits with 2 after writing to both streams. finished is true while succeeded()
    // is false, so success needs a zero exit code and not just completion.
    const auto result = runCommand ({ "sh", "-c", "echo out; echo err >&2; exit 2" }, ChildProcess::environmentWith ({}), 30s);
    EXPECT_TRUE (result.finished);
    EXPECT_FALSE (result.succeeded());
    EXPECT_EQ (result.status.exitCode, 2);
    EXPECT_EQ (result.output, "out\n");
    EXPECT_EQ (result.error, "err\n");
}

TEST (RunCommand, KillsACommandThatOutlivesItsTimeout)
{
    // A 200 ms limit against a 60 s sleep, so the child is killed. A killed child has no normal
    // exit status, which is why status.exited is false.
    const auto result = runCommand ({ "sleep", "60" }, ChildProcess::environmentWith ({}), 200ms);
    EXPECT_FALSE (result.finished);
    EXPECT_FALSE (result.succeeded());
    EXPECT_FALSE (result.status.exited);
}

TEST (RunCommand, ExplainsAMissingProgram)
{
    const auto result = runCommand ({ "orvanth-no-such-program" }, ChildProcess::environmentWith ({}), 5s);
    EXPECT_FALSE (result.succeeded());
    EXPECT_NE (result.error.find ("orvanth-no-such-program"), std::string::npos) << result.error;
}

// setenv with overwrite 1 gives both variables known values in this process, so the child
// environment inherits them unless they are removed.
TEST (ChildProcessEnvironment, RemovesAndSetsWithLaterValuesWinning)
{
    ::setenv ("ORVANTH_KEEP", "kept", 1);
    ::setenv ("ORVANTH_DROP", "dropped", 1);
    // ORVANTH_NEW is set twice. Only the later value, "second", may appear, and ORVANTH_DROP is
    // listed for removal.
    const auto env = ChildProcess::environmentWith ({ { "ORVANTH_NEW", "first" }, { "ORVANTH_NEW", "second" } },
                                                    { "ORVANTH_DROP" });
    // Counts exact "NAME=value" entries. A count of exactly 1 also proves that no duplicate entry
    // for the name was added.
    auto count = [&] (const std::string& entry) { return std::count (env.begin(), env.end(), entry); };
    EXPECT_EQ (count ("ORVANTH_KEEP=kept"), 1);
    EXPECT_EQ (count ("ORVANTH_DROP=dropped"), 0);
    EXPECT_EQ (count ("ORVANTH_NEW=second"), 1);
    EXPECT_EQ (count ("ORVANTH_NEW=first"), 0);
}

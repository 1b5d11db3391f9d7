// The default log folder lies in the shared temporary folder, where another local user can put a
// folder, links or pipes of the log's names first. The log never writes through them: it uses the
// folder only when it is ours, private and not a link, and the day's file only when it is our own
// plain file; otherwise every line still reaches standard output, with one warning.

#include "tests/logging/LogTestSupport.h"
#include "logging/DAWLogger.h"
#include "tests/support/CountOccurrences.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orvanth::test::localTime;
using orvanth::test::readFile;

namespace
{
constexpr uid_t someoneElse = 65534;   // "nobody"
const std::string victimText = "someone else's file\n";
const std::string todaysFileName = "orvanth-2026-01-02.log";

// The fixed clock always gives this moment, so the day's file is always todaysFileName, and a
// plant made under that name is the one the logger meets.
std::chrono::system_clock::time_point secondOfJanuary2026()
{
    return localTime (2026, 1, 2, 3, 0, 0);
}

mode_t modeOf (const fs::path& path)
{
    // lstat, not stat, so a link reports its own mode and not its target's; if the call fails, the
    // zeroed struct makes the result 0.
    struct stat info {};
    ::lstat (path.c_str(), &info);
    // Masking with 07777 drops the file-type bits, so a folder's mode compares directly with a
    // value such as 0700.
    return info.st_mode & 07777;
}

class LogFolderSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvanth-log-safety-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        root = pattern;
        // The victim lives outside the log folder, so any plant pointing at it shows whether the
        // logger followed a link.
        fs::create_directory (root / "elsewhere");
        // Each planted case reads this file back afterwards; any change means a line was written
        // through a plant.
        std::ofstream (victim()) << victimText;
    }

    void TearDown() override
    {
        // The logger goes first so that its open file is closed before its folder is removed.
        logger.reset();
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    // The logger is given root/tmp as its temporary folder, and the tests expect its log folder
    // here beneath it.
    fs::path folder() const  { return root / "tmp" / "velinde-logs"; }
    fs::path victim() const  { return root / "elsewhere" / "victim.txt"; }

    void makeLogger()
    {
        DAWLogger::Options options;
        options.environment = DAWLogger::Environment { std::nullopt, (root / "tmp").string(), "/" };
        options.clock = [] { return secondOfJanuary2026(); };
        options.output = &captured;
        logger = std::make_unique<DAWLogger> (std::move (options));
        // Two lines are logged at once, so every test can look for both in the file or on standard
        // output.
        logger->log ("first line");
        logger->log ("second line");
    }

    fs::path root;
    std::ostringstream captured;
    std::unique_ptr<DAWLogger> logger;
};

TEST_F (LogFolderSafety, AFolderOfItsOwnIsPrivateAndSoIsTheFile)
{
    makeLogger();

    EXPECT_EQ (modeOf (folder()), 0700u);
    EXPECT_EQ (modeOf (folder() / todaysFileName), 0600u);
    EXPECT_NE (readFile (folder() / todaysFileName).find (" - second line\n"), std::string::npos);
    EXPECT_EQ (orvanth::test::countOccurrences (captured.str(), "Warning: the log"), 0u);
    EXPECT_TRUE (logger->isWritingToFile());
}

TEST_F (LogFolderSafety, AnEarlierFolderOfOursThatOthersCannotWriteIsKept)
{
    fs::create_directories (folder());
    // Others may read and enter this folder but not write in it, and the test shows that it is
    // kept without a warning.
    fs::permissions (folder(), fs::perms (0755));
    makeLogger();

    EXPECT_NE (readFile (folder() / todaysFileName).find (" - first line\n"), std::string::npos);
    EXPECT_EQ (orvanth::test::countOccurrences (captured.str(), "Warning: the log"), 0u);
}

struct PlantedCase
{
    // plant builds the layout from the log folder's path and the victim's; warning is the text
    // expected exactly once; needsRoot marks a case that must chown to another user.
    const char* name;
    std::function<void (const fs::path& folder, const fs::path& victim)> plant;
    std::string warning;
    bool needsRoot = false;
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo (const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedLogNames : public LogFolderSafety, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P (PlantedLogNames, AreNeverWrittenThroughAndEveryLineStillPrints)
{
    const auto& c = GetParam();

    // Only root can hand the folder and link to another user, so the case is skipped otherwise.
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "planting a folder of another user needs root";

    // Only the parent is made, so plant decides what stands at the folder's own path.
    fs::create_directories (folder().parent_path());
    c.plant (folder(), victim());
    makeLogger();

    EXPECT_EQ (readFile (victim()), victimText);
    // Catches a write through a folder link, which would create the day's file beside the victim.
    EXPECT_FALSE (fs::exists (victim().parent_path() / todaysFileName));
    EXPECT_FALSE (logger->isWritingToFile());

    const auto printed = captured.str();
    EXPECT_NE (printed.find ("Orvanth process started"), std::string::npos);
    EXPECT_NE (printed.find (" - first line\n"), std::string::npos);
    EXPECT_NE (printed.find (" - second line\n"), std::string::npos);
    EXPECT_EQ (orvanth::test::countOccurrences (printed, c.warning), 1u) << printed;
    // The case's warning must be the only log warning, not one among several.
    EXPECT_EQ (orvanth::test::countOccurrences (printed, "Warning: the log"), 1u) << printed;

    // The warning follows the banner.
    EXPECT_LT (printed.find ("Process started at: "), printed.find (c.warning));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PlantedLogNames,
    ::testing::Values (
        PlantedCase { "FolderOfAnotherUserWithALink",
                      [] (const fs::path& f, const fs::path& v)
                      {
                          fs::create_directory (f);
                          fs::create_symlink (v, f / todaysFileName);
                          ::lchown ((f / todaysFileName).c_str(), someoneElse, someoneElse);
                          ::chown (f.c_str(), someoneElse, someoneElse);
                          // World-writable with the sticky bit, as a shared temporary folder would
                          // be, yet owned by someone else.
                          fs::permissions (f, fs::perms (01777));
                      },
                      "is not used (it belongs to another user)", true },
        PlantedCase { "FolderThatIsALink",
                      [] (const fs::path& f, const fs::path& v) { fs::create_directory_symlink (v.parent_path(), f); },
                      "is not used (it is a link)" },
        PlantedCase { "OurFolderWritableByOthers",
                      [] (const fs::path& f, const fs::path& v)
                      {
                          fs::create_directory (f);
                          fs::permissions (f, fs::perms (0777));
                          // The link inside is what the logger would write through if it used this
                          // folder.
                          fs::create_symlink (v, f / todaysFileName);
                      },
                      "is not used (others may write in it)" },
        PlantedCase { "FileThatIsALink",
                      [] (const fs::path& f, const fs::path& v)
                      {
                          fs::create_directory (f);
                          fs::permissions (f, fs::perms (0700));
                          fs::create_symlink (v, f / todaysFileName);
                      },
                      "is not written (it is a link)" },
        PlantedCase { "FileThatIsAHardLink",
                      [] (const fs::path& f, const fs::path& v)
                      {
                          fs::create_directory (f);
                          fs::permissions (f, fs::perms (0700));
                          // By type a hard link is a regular file sharing the victim's data, so
                          // the expected warning is the one about our own plain file, not the one
                          // about a link.
                          fs::create_hard_link (v, f / todaysFileName);
                      },
                      "is not written (it is not our own plain file)" },
        PlantedCase { "FileThatIsAPipe",
                      [] (const fs::path& f, const fs::path&)
                      {
                          fs::create_directory (f);
                          fs::permissions (f, fs::perms (0700));
                          ::mkfifo ((f / todaysFileName).c_str(), 0600);
                      },
                      "is not written (it is not our own plain file)" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace

/*
 * Tests DAWLogger through its injected environment, clock and output stream. The fixture builds a
 * logger over a fresh temporary folder, with a settable clock and an output string that can be
 * compared byte for byte with the log file. The tests cover how the folder is chosen from
 * NODE_ENV, TMPDIR and the working directory; the daily file name; the start-up banner and the
 * line format; the switch of file at midnight; whole lines under two writer threads; and a folder
 * that is deleted or cannot be created. The only test that uses the process-wide instance is the
 * singleton test.
 */
#include "tests/logging/LogTestSupport.h"
#include "logging/DAWLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using orvanth::test::localTime;
using orvanth::test::readFile;

namespace
{
// Splits on '\n' and drops the empty piece after a final break, so "a\nb\n" and "a\nb" both give
// {"a", "b"}, and "" gives no lines.
std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find ('\n'); end != std::string::npos; end = text.find ('\n', start))
    {
        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back (text.substr (start)); // an unterminated tail would be a torn line
    return lines;
}

// A logger of its own, writing into a fresh temporary folder, with a settable clock and a
// captured standard output.
class LoggerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/orvanth-logger-test-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        tempRoot = pattern;
    }

    void TearDown() override
    {
        // The logger is destroyed before the folder is removed, so its file is closed first.
        logger.reset();
        std::error_code ignored;
        fs::remove_all (tempRoot, ignored);
    }

    void makeLogger()
    {
        DAWLogger::Options options;
        // The fields are node environment, temporary directory and working directory. With no node
        // environment, the folder becomes the temporary root plus "/velinde-logs", as the folder
        // table shows.
        options.environment = DAWLogger::Environment { std::nullopt, tempRoot.string(), "/" };
        // The clock reads the atomic each time it is called, so a test can move the time between
        // log calls.
        options.clock = [this] { return now.load(); };
        options.output = &captured;
        logger = std::make_unique<DAWLogger> (std::move (options));
    }

    fs::path logFolder() const { return tempRoot / "velinde-logs"; }

    fs::path tempRoot;
    // This is atomic because the two writer threads in the concurrency test read the clock at the
    // same time.
    std::atomic<std::chrono::system_clock::time_point> now { localTime (2026, 1, 2, 3, 4, 5) };
    std::ostringstream captured;
    std::unique_ptr<DAWLogger> logger;
};
} // namespace

// ---- Folder choice ---------------------------------------------------------------------------

struct FolderCase
{
    const char* name;
    std::optional<std::string> nodeEnv;
    std::optional<std::string> tmpDir;
    std::string workingDirectory;
    std::string expected;
};

// gtest prints only the case name when a parameterised test fails.
void PrintTo (const FolderCase& c, std::ostream* os) { *os << c.name; }

class LogFolderChoice : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P (LogFolderChoice, FollowsNodeEnvAndTmpDir)
{
    const auto& c = GetParam();
    EXPECT_EQ (DAWLogger::chooseLogDirectory ({ c.nodeEnv, c.tmpDir, c.workingDirectory }), c.expected);
}

// Only the exact value "development" uses the parent of the working directory plus "/logs" ("/a/b"
// gives "/a/logs"). Any other value, including an empty one, appends "/velinde-logs" to TMPDIR, or
// to "/tmp" when TMPDIR is unset. The join is plain string concatenation, so "/x/" gives
// "/x//velinde-logs".
INSTANTIATE_TEST_SUITE_P (
    Table, LogFolderChoice,
    ::testing::Values (
        FolderCase { "DevelopmentUsesParentOfWorkingDir", "development", "/x", "/a/b", "/a/logs" },
        FolderCase { "DevelopmentIgnoresTmpDirUnset", "development", std::nullopt, "/a/b", "/a/logs" },
        FolderCase { "CapitalisedDevelopmentIsNotDevelopment", "Development", "/x", "/a/b", "/x/velinde-logs" },
        FolderCase { "OtherNodeEnvUsesTmpDir", "production", "/x", "/a/b", "/x/velinde-logs" },
        FolderCase { "EmptyNodeEnvUsesTmpDir", "", "/x", "/a/b", "/x/velinde-logs" },
        FolderCase { "UnsetEverythingUsesSlashTmp", std::nullopt, std::nullopt, "/a/b", "/tmp/velinde-logs" },
        FolderCase { "TrailingSlashDoublesIt", std::nullopt, "/x/", "/a/b", "/x//velinde-logs" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// setenv changes the environment of the whole test process. The variables are unset again at the
// end.
TEST (LogFolderEnvironment, ReadsTheProcessEnvironment)
{
    ::setenv ("NODE_ENV", "development", 1);
    ::setenv ("TMPDIR", "/somewhere", 1);
    auto env = DAWLogger::Environment::fromProcess();
    EXPECT_EQ (env.nodeEnv, std::optional<std::string> ("development"));
    EXPECT_EQ (env.tmpDir, std::optional<std::string> ("/somewhere"));
    EXPECT_EQ (env.workingDirectory, fs::current_path().string());

    ::unsetenv ("NODE_ENV");
    ::unsetenv ("TMPDIR");
    env = DAWLogger::Environment::fromProcess();
    EXPECT_FALSE (env.nodeEnv.has_value());
    EXPECT_FALSE (env.tmpDir.has_value());
}

TEST_F (LoggerFixture, CreatesMissingFolderAndTodaysFile)
{
    makeLogger();
    EXPECT_EQ (logger->getLogDirectory(), logFolder().string());
    // The file name is the clock's local date, here 2026-01-02.
    EXPECT_EQ (logger->getLogFilePath(), logFolder().string() + "/orvanth-2026-01-02.log");
    EXPECT_TRUE (fs::is_regular_file (logger->getLogFilePath()));
}

TEST_F (LoggerFixture, TrailingSlashPathIsKeptAsBuilt)
{
    DAWLogger::Options options;
    options.environment = DAWLogger::Environment { std::nullopt, tempRoot.string() + "/", "/" };
    options.clock = [this] { return now.load(); };
    options.output = &captured;
    logger = std::make_unique<DAWLogger> (std::move (options));

    // The reported path keeps the doubled slash, while the filesystem resolves it to the same
    // folder, as the next check shows.
    EXPECT_EQ (logger->getLogFilePath(), tempRoot.string() + "//velinde-logs/orvanth-2026-01-02.log");
    EXPECT_TRUE (fs::is_regular_file (logFolder() / "orvanth-2026-01-02.log"));
}

// The process-wide instance reads the real environment on first use.
TEST (LoggerSingleton, IsOneInstanceInTheChosenFolder)
{
    char pattern[] = "/tmp/orvanth-logger-singleton-XXXXXX";
    ASSERT_NE (mkdtemp (pattern), nullptr);
    ::setenv ("TMPDIR", pattern, 1);
    ::unsetenv ("NODE_ENV");

    auto& first = DAWLogger::getInstance();
    auto& second = DAWLogger::getInstance();
    // Both calls return the same object.
    EXPECT_EQ (&first, &second);

    // Another test in this process may have made it first; only check when it is ours.
    if (first.getLogDirectory() == std::string (pattern) + "/velinde-logs")
    {
        first.log ("singleton line");
        EXPECT_NE (readFile (first.getLogFilePath()).find (" - singleton line\n"), std::string::npos);
    }

    std::error_code ignored;
    // The temporary folder is removed even when the instance belongs to another test.
    fs::remove_all (pattern, ignored);
}

// ---- Lines and banner ------------------------------------------------------------------------

TEST_F (LoggerFixture, BannerComesBeforeTheFirstLineInOutputAndFile)
{
    makeLogger();
    logger->log ("first real line");

    const std::string stamp = "2026-01-02 03:04:05";
    const std::string prefix = stamp + " - ";
    const auto printed = captured.str();
    EXPECT_EQ (readFile (logger->getLogFilePath()), printed);

    const auto lines = splitLines (printed);
    // The lines are 4 empty stamped lines, 5 lettering lines (a bare stamp and then 4 rows), 5
    // lines of the start-up notice, and the one real line: 15 in all.
    ASSERT_EQ (lines.size(), 4u + 5u + 5u + 1u);

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (lines[i], prefix) << "empty line " << i;

    // The first lettering call starts with a line break: its timestamp stands alone.
    EXPECT_EQ (lines[4], prefix);
    // Row 5 has no stamp because it is the second line of a multi-line message, and only a
    // message's first line is stamped.
    std::vector<std::string> lettering { lines[5] };
    for (size_t i = 6; i < 9; ++i)
    {
        ASSERT_EQ (lines[i].rfind (prefix, 0), 0u) << lines[i];
        lettering.push_back (lines[i].substr (prefix.size()));
    }
    for (const auto& row : lettering)
    {
        // Each of the 4 lettering rows is exactly 73 printable ASCII characters and is not all
        // spaces.
        EXPECT_EQ (row.size(), 73u) << '"' << row << '"';
        EXPECT_NE (row.find_first_not_of (' '), std::string::npos);
        for (char ch : row)
            EXPECT_TRUE (ch >= 0x20 && ch < 0x7f) << "non-printable in lettering";
    }

    EXPECT_EQ (lines[9], prefix + std::string (74, ' '));
    EXPECT_EQ (lines[10], prefix + std::string (32, '-'));
    EXPECT_EQ (lines[11], prefix + "Orvanth process started");
    EXPECT_EQ (lines[12], prefix + std::string (32, '-'));
    EXPECT_EQ (lines[13], prefix + "Process started at: " + stamp);
    EXPECT_EQ (lines[14], prefix + "first real line");
}

struct LineCase
{
    const char* name;
    std::string message;
    std::string expected;
};

void PrintTo (const LineCase& c, std::ostream* os) { *os << c.name; }

class LineFormat : public LoggerFixture, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P (LineFormat, WritesTimestampSeparatorAndMessageUnchanged)
{
    makeLogger();
    // The banner lengths are taken first, so that only the text of the new line is compared.
    const auto bannerSize = captured.str().size();
    const auto fileBannerSize = readFile (logger->getLogFilePath()).size();

    logger->log (GetParam().message);

    EXPECT_EQ (captured.str().substr (bannerSize), GetParam().expected);
    EXPECT_EQ (readFile (logger->getLogFilePath()).substr (fileBannerSize), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (
    Table, LineFormat,
    ::testing::Values (
        LineCase { "Empty", "", "2026-01-02 03:04:05 - \n" },
        LineCase { "Plain", "PluginManager: Initialized", "2026-01-02 03:04:05 - PluginManager: Initialized\n" },
        LineCase { "MultiLineOnlyFirstStamped", "one\ntwo", "2026-01-02 03:04:05 - one\ntwo\n" },
        LineCase { "NoTrimming", "  padded  ", "2026-01-02 03:04:05 -   padded  \n" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// ---- Daily switch ----------------------------------------------------------------------------

TEST_F (LoggerFixture, FirstLineAfterMidnightOpensTheNextDaysFile)
{
    now = localTime (2026, 1, 2, 23, 59, 59);
    makeLogger();
    logger->log ("before midnight");
    const auto oldPath = logFolder() / "orvanth-2026-01-02.log";
    const auto newPath = logFolder() / "orvanth-2026-01-03.log";
    EXPECT_FALSE (fs::exists (newPath));

    now = localTime (2026, 1, 3, 0, 0, 0);
    logger->log ("after midnight");

    EXPECT_EQ (logger->getLogFilePath(), newPath.string());
    const auto oldContent = readFile (oldPath);
    const auto newContent = readFile (newPath);
    EXPECT_NE (oldContent.find ("2026-01-02 23:59:59 - before midnight\n"), std::string::npos);
    EXPECT_EQ (oldContent.find ("after midnight"), std::string::npos);
    EXPECT_EQ (newContent, "2026-01-03 00:00:00 - after midnight\n");
}

TEST_F (LoggerFixture, LineStampedBeforeMidnightButWrittenAfterGoesToTheNewFile)
{
    now = localTime (2026, 1, 2, 23, 59, 59);
    makeLogger();

    // The timestamp is read first, the date for the switch afterwards: midnight falls in between.
    std::atomic<int> reads { 0 };
    logger->setClock ([&] {
        // The first read gives the stamp 23:59:59 and every later read gives midnight. So the line
        // carries the 01-02 stamp but lands in the 01-03 file.
        return reads++ == 0 ? localTime (2026, 1, 2, 23, 59, 59) : localTime (2026, 1, 3, 0, 0, 0);
    });
    logger->log ("late");

    EXPECT_EQ (readFile (logFolder() / "orvanth-2026-01-03.log"), "2026-01-02 23:59:59 - late\n");
}

// ---- Concurrency and failures ----------------------------------------------------------------

TEST_F (LoggerFixture, ConcurrentWritersProduceOnlyWholeLines)
{
    makeLogger();
    const auto bannerLines = splitLines (captured.str()).size();
    // Two threads write 20,000 lines in all, on top of the banner.
    constexpr int linesPerThread = 10000;

    auto writer = [this] (int thread) {
        for (int i = 0; i < linesPerThread; ++i)
            logger->log ("thread " + std::to_string (thread) + " line " + std::to_string (i));
    };
    std::thread a (writer, 0), b (writer, 1);
    a.join();
    b.join();

    const std::string prefix = "2026-01-02 03:04:05 - thread ";
    for (const auto& text : { captured.str(), readFile (logger->getLogFilePath()) })
    {
        // A final newline means no line was left unfinished at the end.
        ASSERT_EQ (text.back(), '\n');
        const auto lines = splitLines (text);
        ASSERT_EQ (lines.size(), bannerLines + 2 * linesPerThread);

        std::vector<int> nextExpected { 0, 0 };
        int malformed = 0;
        for (size_t i = bannerLines; i < lines.size(); ++i)
        {
            // "<prefix><0|1> line <n>" and nothing else
            const auto& line = lines[i];
            const auto separator = prefix.size() + 1;
            // Requiring the length to exceed separator + 6 ensures at least one digit follows "
            // line ".
            if (line.rfind (prefix, 0) != 0 || line.size() <= separator + 6
                || (line[prefix.size()] != '0' && line[prefix.size()] != '1')
                || line.compare (separator, 6, " line ") != 0
                || line.find_first_not_of ("0123456789", separator + 6) != std::string::npos)
            {
                ++malformed;
                continue;
            }
            // Each thread's lines stay in its own order.
            const int number = std::stoi (line.substr (separator + 6));
            // The thread digit, 0 or 1, selects that thread's counter.
            auto& expected = nextExpected[(size_t) (line[prefix.size()] - '0')];
            EXPECT_EQ (number, expected);
            expected = number + 1;
        }
        EXPECT_EQ (malformed, 0);
        // Both counters reaching 10,000 shows that no line was lost or repeated.
        EXPECT_EQ (nextExpected, (std::vector<int> { linesPerThread, linesPerThread }));
    }
}

TEST_F (LoggerFixture, DeletedFolderLeavesStandardOutputOnly)
{
    makeLogger();
    // The folder is removed after the logger has already created it and opened the day's file.
    fs::remove_all (logFolder());

    logger->log ("after deletion");
    now = localTime (2026, 1, 3, 0, 0, 1);
    logger->log ("next day");

    const auto printed = captured.str();
    EXPECT_NE (printed.find ("2026-01-02 03:04:05 - after deletion\n"), std::string::npos);
    // The next-day line still reaches the output, although its new file cannot be made.
    EXPECT_NE (printed.find ("2026-01-03 00:00:01 - next day\n"), std::string::npos);
    // The folder is chosen and created once; it is not brought back.
    EXPECT_FALSE (fs::exists (logFolder()));
}

TEST_F (LoggerFixture, UncreatableFolderStillEchoesEveryLine)
{
    // A regular file stands where the folder should be.
    std::ofstream (tempRoot / "velinde-logs") << "not a folder";
    // Building the logger must not fail when the folder cannot be created.
    makeLogger();
    logger->log ("still printed");

    EXPECT_NE (captured.str().find ("Orvanth process started"), std::string::npos);
    EXPECT_NE (captured.str().find (" - still printed\n"), std::string::npos);
    // The logger never writes into the file that blocks the folder.
    EXPECT_EQ (readFile (tempRoot / "velinde-logs"), "not a folder");
}

// The file a request named is read through the descriptor that was checked, in this process:
// with /proc hidden (where no name of a descriptor exists) and the name swapped for a FIFO after
// the open, reading still gives the checked file's bytes and never waits on the FIFO.

#include "engine/util/RegularFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanth::test
{
namespace
{
constexpr int cannotHideProc = 77;

// Runs in a child of its own mount namespace: 0 when the bytes read are the checked file's.
int readCheckedFileWithProcHidden (const std::filesystem::path& file, const std::string& held)
{
    if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("orvanth-no-proc", "/proc", "tmpfs", 0, nullptr) != 0 || ::access ("/proc/self", F_OK) == 0)
        return cannotHideProc;

    const auto opened = engine::RegularFile::open (juce::File (file.string()), 1 << 20);

    if (! opened.isOpen())
        return 2;

    std::error_code error;
    std::filesystem::rename (file, file.string() + ".moved", error);

    if (error || ::mkfifo (file.c_str(), 0600) != 0)
        return 3;

    // A stream that opened the name again would wait for a writer of the FIFO for ever.
    ::alarm (20);
    auto stream = opened.createInputStream();

    if (stream == nullptr)
        return 4;

    return stream->readEntireStreamAsString().toStdString() == held ? 0 : 5;
}

TEST (RegularFile, ReadsTheFileItCheckedWithProcHiddenAndItsNameSwappedForAFifo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace needs root";

    TemporaryFolder folder ("orvanth-regular-file");
    const std::string held = "the bytes of the file that was checked";
    const auto file = folder.writeFile ("sample.wav", held);

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
        ::_exit (readCheckedFileWithProcHidden (file, held));

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    if (WIFEXITED (status) && WEXITSTATUS (status) == cannotHideProc)
        GTEST_SKIP() << "/proc could not be hidden here";

    ASSERT_FALSE (WIFSIGNALED (status) && WTERMSIG (status) == SIGALRM) << "the read waited on the FIFO";
    ASSERT_TRUE (WIFEXITED (status)) << "the child ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "2: not opened, 3: no FIFO made, 4: no stream, 5: other bytes read";
}
} // namespace
} // namespace orvanth::test

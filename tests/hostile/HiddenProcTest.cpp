// Files named by requests are read through the descriptor that was checked, never by opening a
// name again: with /proc hidden from the server (a tmpfs over it in a mount namespace of its
// own), where no name of a descriptor exists, samples and clips load and play as they do with it.

#include "tests/server/ServerTestFixture.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

const std::string req = "req";
constexpr double rate = 48000.0;

void expectSuccess (ServerSession& session, const std::string& address, Args arguments)
{
    const auto reply = session.client.request (address, std::move (arguments), 30s);
    ASSERT_TRUE (reply.has_value()) << address;
    ASSERT_EQ (reply->intAt (0), 1) << address << ": " << reply->toString();
}

// The tone the export of the first second carries (nullopt: silence or no export).
std::optional<double> exportedTone (ServerSession& session, const fs::path& wav)
{
    fs::remove (wav);
    const auto reply = session.client.request ("/daw/export", { req, wav.string(), std::string ("wav"), (int) rate, 0.0f, 1.0f }, 30s);

    if (! reply || reply->intAt (0) != 1)
        return std::nullopt;

    const auto audio = readWav (wav);

    if (! audio || peakDb (*audio, { 0.05, 0.9 }) < -40.0)
        return std::nullopt;

    return dominantFrequency (*audio, { 0.05, 0.9 });
}

TEST (HiddenProc, SamplesAndClipsLoadAndPlayAsTheyDoWithIt)
{
    const auto* realBinary = std::getenv ("ORVANTH_BINARY");

    if (::geteuid() != 0 || ::access ("/usr/bin/unshare", X_OK) != 0 || realBinary == nullptr)
        GTEST_SKIP() << "hiding /proc needs root, unshare and the server binary";

    TemporaryFolder files ("orvanth-hidden-proc");
    const auto wrapper = files.writeFile ("without-proc.sh",
        "#!/bin/sh\n"
        "exec /usr/bin/unshare --mount --propagation private -- /bin/sh -c "
        "'mount -t tmpfs orvanth-no-proc /proc && exec \"$ORVANTH_REAL_BINARY\" \"$@\"' sh \"$@\"\n",
        true);

    ServerProcessOptions options;
    options.binary = wrapper.string();
    options.extraEnvironment = { { "ORVANTH_REAL_BINARY", realBinary } };
    ServerSession session (options);

    if (! session.start())
        GTEST_SKIP() << "no server could be started with /proc hidden: " << session.lastError;

    // The server's own view of /proc holds nothing.
    const fs::path procSeenByServer = "/proc/" + std::to_string (session.server.getPid()) + "/root/proc";
    ASSERT_TRUE (fs::is_directory (procSeenByServer));
    ASSERT_TRUE (fs::is_empty (procSeenByServer)) << "/proc is not hidden from the server";

    const auto sample = files / "sample.wav";
    const auto clip = files / "clip.wav";
    ASSERT_TRUE (writeSineWav (sample, 660.0, -6.0, 2.0, rate, 1));
    ASSERT_TRUE (writeSineWav (clip, 330.0, -6.0, 2.0, rate, 2));

    // A sampler playing the sample under a held note.
    expectSuccess (session, "/daw/track/add", { req, std::string ("t") });
    expectSuccess (session, "/daw/plugin/add", { req, std::string ("t"), std::string ("Sampler"), std::string ("s") });
    expectSuccess (session, "/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), sample.string() });
    expectSuccess (session, "/daw/midi/add", { req, std::string ("t"), std::string ("Keys"), 0, 4, std::string ("m") });
    expectSuccess (session, "/daw/midi/note/add", { req, std::string ("m"), std::string ("n"), 60, 1.0f, 0.0f, 2.0f });

    const auto sampled = exportedTone (session, files / "sampler.wav");
    ASSERT_TRUE (sampled.has_value()) << "the sampler is silent";
    EXPECT_NEAR (*sampled, 660.0, 15.0);

    // A clip alone on a fresh edit.
    expectSuccess (session, "/daw/init", {});
    expectSuccess (session, "/daw/track/add", { req, std::string ("t") });
    expectSuccess (session, "/daw/clip/add", { req, std::string ("t"), clip.string(), 0.0f, 4.0f, std::string ("c") });

    const auto played = exportedTone (session, files / "clip-export.wav");
    ASSERT_TRUE (played.has_value()) << "the clip is silent";
    EXPECT_NEAR (*played, 330.0, 15.0);
}
} // namespace
} // namespace orvanth::test

// Files that are not what their names promise, named to every request that opens a file: a FIFO,
// a device, a folder, a link loop, WAV headers that lie about their rate or their frames, a
// header with no frames after it, a file cut short. Each road must answer at once, leave the
// server answering, and leave the sound it had playing (judged on exported audio); a success
// must be heard. Also: a sample renamed while it loads, and compressed files whose headers lie
// about their length, which cost what they hold and no more.

#include "tests/server_project/ProjectSuite.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/LyingAudioFiles.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string req = "req";
constexpr double rate = 48000.0;
constexpr double previousHz = 440.0;    // what plays before each hostile file is named
constexpr double heldHz = 660.0;        // what the files that do hold frames play
constexpr double twoPi = 6.283185307179586;
const fs::path installedSoundFont ("/usr/share/sounds/sf2/TimGM6mb.sf2");

// "Answered at once": far more than a load of these files takes, far less than never.
constexpr auto answerBound = 5s;

// An 8-bit mono PCM WAV whose header claims `claimedDataBytes` of frames at `claimedRate`,
// followed by `heldFrames` frames of a 660 Hz tone at 48 kHz.
void writeLyingWav (const fs::path& file, std::uint32_t claimedRate, std::uint32_t claimedDataBytes, int heldFrames)
{
    auto bytes = lyingWavHeader (claimedRate, claimedDataBytes);

    for (int i = 0; i < heldFrames; ++i)
        bytes.push_back ((char) (128 + (int) std::lround (60.0 * std::sin (twoPi * heldHz * i / rate))));

    std::ofstream (file, std::ios::binary) << bytes;
}

//==============================================================================
// What one road answers for a file.
enum class Outcome
{
    refused,          // the road's failure reply
    notFound,         // clip add only: FILE_NOT_FOUND (no file at that name)
    playsHeldFrames   // accepted: the frames the file holds play at 660 Hz
};

struct HostileFile
{
    std::string name;
    std::string path;
    Outcome clip, sample, projectSampler;   // the SoundFont road refuses every one
};

class HostileFiles : public ProjectSuite
{
protected:
    std::vector<HostileFile> files;
    std::vector<std::string> fifos;

    void SetUp() override
    {
        ProjectSuite::SetUp();

        const auto fifo = pathOf ("fifo.wav");
        ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
        fifos.push_back (fifo);

        fs::create_directories (folder / "folder.wav");
        fs::create_symlink (folder / "loop-b.wav", folder / "loop-a.wav");
        fs::create_symlink (folder / "loop-a.wav", folder / "loop-b.wav");

        // Rate 2147483647 and 0xFFFFFFF0 bytes of frames claimed; a tenth of a second held.
        writeLyingWav (folder / "lying-rate.wav", 2147483647u, 0xfffffff0u, 4800);
        // 2^28 frames claimed at 48 kHz (an hour and a half); half a second held.
        writeLyingWav (folder / "lying-length.wav", 48000u, 1u << 28, 24000);
        // A header claiming a second, and nothing after it.
        writeLyingWav (folder / "header-only.wav", 48000u, 48000u, 0);
        // A real 16-bit file of two seconds, cut after about one.
        ASSERT_TRUE (writeSineWav (folder / "truncated.wav", heldHz, -6.0, 2.0, rate, 1));
        fs::resize_file (folder / "truncated.wav", fs::file_size (folder / "truncated.wav") / 2);

        using O = Outcome;
        files = {
            { "FIFO", fifo, O::refused, O::refused, O::refused },
            { "device", "/dev/zero", O::refused, O::refused, O::refused },
            { "folder", pathOf ("folder.wav"), O::notFound, O::refused, O::refused },
            { "link loop", pathOf ("loop-a.wav"), O::notFound, O::refused, O::refused },
            { "rate past belief", pathOf ("lying-rate.wav"), O::refused, O::refused, O::refused },
            { "length past the file", pathOf ("lying-length.wav"), O::playsHeldFrames, O::playsHeldFrames, O::playsHeldFrames },
            { "header only", pathOf ("header-only.wav"), O::refused, O::refused, O::refused },
            { "cut short", pathOf ("truncated.wav"), O::playsHeldFrames, O::playsHeldFrames, O::playsHeldFrames },
        };
    }

    void TearDown() override
    {
        // Should a FIFO have caught the server, a writer sets it free: a failure, not a hang.
        for (const auto& fifo : fifos)
            if (const auto fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
    }

    void expectSuccess (const std::string& address, const Args& arguments)
    {
        const auto result = exchange (address, arguments);
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;
    }

    // The one sound of the sampler "s" on track "t" in a saved project; null when there is none.
    static juce::XmlElement* samplerSoundIn (ProjectXml& project)
    {
        if (auto* track = project.track ("t"))
            for (auto* plugin : track->getChildWithTagNameIterator ("PLUGIN"))
                if (plugin->getStringAttribute ("frontendId") == "s")
                    return plugin->getChildByName ("SOUND");

        return nullptr;
    }

    // A request naming a hostile file: its reply, which must come at once.
    OscMessage requestNamingFile (const std::string& address, const Args& arguments)
    {
        auto reply = server().client.request (address, arguments, answerBound);
        server().sync();

        if (! reply)
        {
            ADD_FAILURE() << address << " was not answered within " << answerBound.count() << " s";
            return OscMessage (address + "/response");
        }

        return *reply;
    }

    std::string writeTone (const std::string& name, double hz, double seconds = 2.0)
    {
        const auto path = folder / name;
        EXPECT_TRUE (writeSineWav (path, hz, -6.0, seconds, rate, 1));
        return path.string();
    }

    std::optional<TestAudio> render (double seconds)
    {
        const auto path = pathOf ("render.wav");
        fs::remove (path);
        const auto result = exchange ("/daw/export", { req, path, std::string ("wav"), (int) rate, 0.0f, (float) seconds });

        if (! result.reply || result.reply->intAt (0) != 1)
        {
            ADD_FAILURE() << "export failed\n" << result.log;
            return std::nullopt;
        }

        return readWav (path);
    }

    // Track "t" with sampler "s" playing `sample`, and a MIDI note 60 over the first second.
    void buildSampler (const std::string& sample)
    {
        expectSuccess ("/daw/track/add", { req, std::string ("t") });
        expectSuccess ("/daw/plugin/add", { req, std::string ("t"), std::string ("Sampler"), std::string ("s") });
        expectSuccess ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), sample });
        expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Keys"), 0, 4, std::string ("m") });
        expectSuccess ("/daw/midi/note/add", { req, std::string ("m"), std::string ("n"), 60, 1.0f, 0.0f, 2.0f });
    }

    // Which tone the render carries over its first tenth of a second (nullopt: silence).
    static std::optional<double> toneAtStart (const TestAudio& audio)
    {
        const TimeRange start { 0.01, 0.09 };

        if (peakDb (audio, start) < -40.0)
            return std::nullopt;

        return dominantFrequency (audio, start);
    }

    static void expectTone (const std::optional<TestAudio>& audio, std::optional<double> hz)
    {
        ASSERT_TRUE (audio.has_value());
        const auto heard = toneAtStart (*audio);

        if (! hz)
        {
            EXPECT_FALSE (heard.has_value()) << "heard " << heard.value_or (0.0) << " Hz where silence was due";
            return;
        }

        ASSERT_TRUE (heard.has_value()) << "silence where " << *hz << " Hz was due";
        EXPECT_NEAR (*heard, *hz, 15.0);
    }
};

//==============================================================================
TEST_F (HostileFiles, AClipOfEachIsAnsweredAtOnceAndThePreviousClipPlays)
{
    expectSuccess ("/daw/track/add", { req, std::string ("t") });
    expectSuccess ("/daw/clip/add", { req, std::string ("t"), writeTone ("previous.wav", previousHz), 0.0f, 4.0f, std::string ("good") });

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.name);
        const auto reply = requestNamingFile ("/daw/clip/add", { req, std::string ("t"), file.path, 8.0f, 1.0f, std::string ("hostile") });

        switch (file.clip)
        {
            case Outcome::refused:
                EXPECT_EQ (reply.arguments, (Args { 0, std::string ("CLIP_ADD_ERROR"),
                                                    std::string ("Failed to add audio clip to track t. The audio format may be unsupported."), req }));
                break;
            case Outcome::notFound:
                EXPECT_EQ (reply.stringAt (1), "FILE_NOT_FOUND") << reply.toString();
                break;
            case Outcome::playsHeldFrames:
                EXPECT_EQ (reply.intAt (0), 1) << reply.toString();
                expectSuccess ("/daw/clip/remove", { req, std::string ("hostile") });
                break;
        }

        expectTone (render (1.0), previousHz);
    }
}

TEST_F (HostileFiles, ASampleOfEachIsAnsweredAtOnceAndTheSamplerKeepsItsSoundOrPlaysTheNewOne)
{
    const auto previous = writeTone ("previous.wav", previousHz);
    ASSERT_NO_FATAL_FAILURE (buildSampler (previous));

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.name);
        expectSuccess ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), previous });

        const auto reply = requestNamingFile ("/daw/plugin/param/set",
                                              { req, std::string ("s"), std::string (""), std::string ("sample"), file.path });
        const bool accepted = file.sample == Outcome::playsHeldFrames;
        EXPECT_EQ (reply.arguments, (Args { accepted ? 1 : 0, req }));

        expectTone (render (1.0), accepted ? heldHz : previousHz);
    }
}

TEST_F (HostileFiles, ASoundFontOfEachIsRefusedAtOnceAndThePlayerKeepsItsSoundFont)
{
    ASSERT_TRUE (fs::exists (installedSoundFont)) << "timgm6mb-soundfont is not installed";
    expectSuccess ("/daw/track/add", { req, std::string ("t") });
    expectSuccess ("/daw/plugin/add", { req, std::string ("t"), std::string ("FluidSynth"), std::string ("sf") });
    expectSuccess ("/daw/plugin/soundfont/load", { req, std::string ("sf"), installedSoundFont.string() });
    expectSuccess ("/daw/midi/add", { req, std::string ("t"), std::string ("Keys"), 0, 4, std::string ("m") });
    expectSuccess ("/daw/midi/note/add", { req, std::string ("m"), std::string ("n"), 69, 1.0f, 0.0f, 2.0f });

    std::vector<HostileFile> soundFonts = files;
    const auto fifo = pathOf ("fifo.sf2");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    fifos.push_back (fifo);
    soundFonts.push_back ({ "FIFO named as a SoundFont", fifo, {}, {}, {} });

    // A real SoundFont cut short: its header promises chunks that are not there.
    const auto cut = folder / "cut.sf2";
    fs::copy_file (installedSoundFont, cut);
    fs::resize_file (cut, 65536);
    soundFonts.push_back ({ "SoundFont cut short", cut.string(), {}, {}, {} });

    for (const auto& file : soundFonts)
    {
        SCOPED_TRACE (file.name);
        const auto reply = requestNamingFile ("/daw/plugin/soundfont/load", { req, std::string ("sf"), file.path });
        EXPECT_EQ (reply.arguments, (Args { 0, req }));

        const auto audio = render (1.0);
        ASSERT_TRUE (audio.has_value());
        EXPECT_GT (peakDb (*audio, { 0.05, 0.5 }), -40.0) << "the player fell silent";
    }
}

TEST_F (HostileFiles, AProjectWhoseSamplerNamesEachLoadsAtOnceAndPlaysOnlyWhatTheFileHolds)
{
    ASSERT_NO_FATAL_FAILURE (buildSampler (writeTone ("previous.wav", previousHz)));
    auto project = saveAndOpen ("base.orv");
    ASSERT_TRUE (project.valid());

    auto* sound = samplerSoundIn (project);
    ASSERT_NE (sound, nullptr) << "no sound in the saved sampler";

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.name);
        sound->setAttribute ("source", file.path);
        const auto path = folder / "hostile.orv";
        ASSERT_TRUE (project.saveAs (path));

        const auto reply = requestNamingFile ("/daw/project/load", { req, path.string() });
        EXPECT_EQ (reply.intAt (0), 1) << reply.toString();

        expectTone (render (1.0), file.projectSampler == Outcome::playsHeldFrames ? std::optional<double> (heldHz) : std::nullopt);
    }

    // The project file itself a FIFO: refused at once; a new edit can be had after.
    const auto fifo = pathOf ("fifo.orv");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    fifos.push_back (fifo);
    const auto reply = requestNamingFile ("/daw/project/load", { req, fifo });
    EXPECT_EQ (reply.stringAt (1), "LOAD_ERROR") << reply.toString();
    expectSuccess ("/daw/init", {});
}

//==============================================================================
// A large sample renamed while it loads: whichever the load sees, the reply tells the truth.
// Success plays the large file's tone; failure keeps the previous sound. The moment of the
// rename varies so that both are likely across the runs (either is right in each).
TEST_F (HostileFiles, ASampleRenamedWhileItLoadsPlaysWhatTheReplySays)
{
    const auto previous = writeTone ("previous.wav", previousHz);
    ASSERT_NO_FATAL_FAILURE (buildSampler (previous));
    const auto large = writeTone ("large-original.wav", heldHz, 120.0);

    for (const auto delay : { 0ms, 5ms, 30ms, 150ms, 600ms })
    {
        SCOPED_TRACE (testing::Message() << "renamed after " << delay.count() << " ms");
        expectSuccess ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), previous });

        const auto loading = pathOf ("large.wav");
        fs::copy_file (large, loading, fs::copy_options::overwrite_existing);
        server().client.clear();
        server().client.send ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), loading });
        std::this_thread::sleep_for (delay);
        fs::rename (loading, pathOf ("large-moved.wav"));

        const auto reply = server().client.waitFor ("/daw/plugin/param/set/response", 30s);
        ASSERT_TRUE (reply.has_value());
        ASSERT_EQ (reply->arguments.size(), 2u);
        const auto accepted = reply->intAt (0) == 1;
        server().sync();
        std::cout << "renamed after " << delay.count() << " ms: " << (accepted ? "loaded" : "refused") << "\n";

        expectTone (render (1.0), accepted ? heldHz : previousHz);
        fs::remove (pathOf ("large-moved.wav"));
    }
}
} // namespace
} // namespace orvanth::test

namespace orvanth::test
{
namespace
{
//==============================================================================
// A compressed file's header may claim ten minutes where the file holds half a second: memory
// follows what the file decodes to, the request is answered at once, the server answers on, and
// the frames held are what plays (the lying MP3 holds silent frames only).
TEST_F (HostileFiles, ALyingCompressedHeaderCostsWhatTheFileHoldsOnEveryRoad)
{
    constexpr double maxGrowthMb = 200.0;
    const auto claimedFrames = (std::int64_t) (599.0 * rate);   // just short of the ten-minute limit
    const auto previous = writeTone ("previous.wav", previousHz);
    ASSERT_NO_FATAL_FAILURE (buildSampler (previous));
    auto project = saveAndOpen ("base.orv");
    ASSERT_TRUE (project.valid());

    auto* sound = samplerSoundIn (project);
    ASSERT_NE (sound, nullptr) << "no sound in the saved sampler";

    // The server's own memory includes what a render of it takes.
    ASSERT_TRUE (render (1.0).has_value());
    const auto pid = server().server.getPid();
    ASSERT_TRUE (peakResidentMb (pid).has_value()) << "no memory figures for the server";

    enum class Road { sample, clip, projectSampler };

    for (const auto format : { LyingFormat::flac, LyingFormat::ogg, LyingFormat::mp3 })
    {
        const auto lying = folder / ("lying." + extensionOf (format));
        ASSERT_TRUE (writeLyingCompressedFile (lying, format, claimedFrames, 0.5, heldHz, rate));
        const auto hasTone = format != LyingFormat::mp3;

        for (const auto road : { Road::sample, Road::clip, Road::projectSampler })
        {
            SCOPED_TRACE (testing::Message() << extensionOf (format) << " as "
                                             << (road == Road::sample ? "a sample" : road == Road::clip ? "a clip" : "a project's sample"));
            ASSERT_TRUE (server().server.isRunning());
            expectSuccess ("/daw/init", {});

            if (road == Road::sample)
                ASSERT_NO_FATAL_FAILURE (buildSampler (previous));
            else if (road == Road::clip)
                expectSuccess ("/daw/track/add", { req, std::string ("t") });
            else
            {
                sound->setAttribute ("source", lying.string());
                ASSERT_TRUE (project.saveAs (folder / "lying.orv"));
            }

            const auto exact = restartPeak (pid);
            const auto before = peakResidentMb (pid).value_or (0.0);
            const auto reply = road == Road::sample
                ? requestNamingFile ("/daw/plugin/param/set", { req, std::string ("s"), std::string (""), std::string ("sample"), lying.string() })
                : road == Road::clip
                    ? requestNamingFile ("/daw/clip/add", { req, std::string ("t"), lying.string(), 0.0f, 4.0f, std::string ("c") })
                    : requestNamingFile ("/daw/project/load", { req, pathOf ("lying.orv") });
            EXPECT_EQ (reply.intAt (0), 1) << reply.toString();

            const auto peak = peakResidentMb (pid);
            ASSERT_TRUE (peak.has_value());
            EXPECT_LT (*peak - before, maxGrowthMb) << "peak " << *peak << " MB, " << before << " MB before"
                                                    << (exact ? "" : " (the peak could not be restarted)");

            // Still answering, and what plays is what the file holds.
            expectTone (render (1.0), hasTone ? std::optional<double> (heldHz) : std::nullopt);
        }
    }
}
} // namespace
} // namespace orvanth::test

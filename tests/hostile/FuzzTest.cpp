// A seeded fuzzer against the real server: random and damaged datagrams for every address of the
// route table, bundles, bytes above ASCII in addresses and deep nesting, in batches. After each
// batch a well-formed request must still be answered; a crash or a deaf server fails the test
// with the seed and the batch that did it.
//
// It runs for a bounded time (ORVANTH_FUZZ_SECONDS, longer in the sanitizer build) from a fixed
// seed; set ORVANTH_FUZZ_SEED to another number, or to "random", to explore further.

#include "server/Orvanth.h"
#include "tests/hostile/HostileBytes.h"
#include "tests/server/ServerTestFixture.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>

#include <sys/stat.h>

#ifndef ORVANTH_FUZZ_SECONDS
 #define ORVANTH_FUZZ_SECONDS 10
#endif

namespace orvanth::test
{
namespace
{
using namespace std::chrono_literals;

// Requests that touch files take their strings only from the fuzzer's own folder, never damaged:
// a random path could reach anywhere on the machine.
const std::set<std::string> fileRoutes { "/daw/export", "/daw/project/save", "/daw/project/load", "/daw/clip/add",
                                         "/daw/plugin/soundfont/load", "/daw/plugin/param/set" };

class Fuzzer
{
public:
    explicit Fuzzer (std::uint32_t seed) : random (seed)
    {
        for (const auto& route : Orvanth::getRoutes())
            addresses.emplace_back (route.address);
    }

    std::vector<std::string> addresses;

    // The next datagram; the address cycles through the route table so that every one is hit.
    Bytes next()
    {
        const auto kind = pick (100);

        if (kind < 45)  return encodeOscMessage (messageFor (nextAddress()));
        if (kind < 70)  return mutated (encodeOscMessage (messageFor (nextSafeAddress())));
        if (kind < 78)  return randomBytes (1 + pick (96));
        if (kind < 90)  return bundle (1 + pick (3));
        return special();
    }

private:
    std::mt19937 random;
    size_t addressIndex = 0;

    std::uint32_t pick (std::uint32_t n) { return (std::uint32_t) (random() % n); }
    bool chance (int percent) { return pick (100) < (std::uint32_t) percent; }

    template <typename T>
    const T& oneOf (const std::vector<T>& values) { return values[pick ((std::uint32_t) values.size())]; }

    const std::string& nextAddress() { return addresses[addressIndex++ % addresses.size()]; }

    const std::string& nextSafeAddress()
    {
        for (;;)
            if (const auto& address = nextAddress(); fileRoutes.count (address) == 0)
                return address;
    }

    std::int32_t anInt()
    {
        static const std::vector<std::int32_t> values { 0, 1, -1, 2, 3, 4, 7, 127, 128, 255, 512, 1000, 1001, 44100, 48000, 384000,
                                                        384001, std::numeric_limits<std::int32_t>::max(),
                                                        std::numeric_limits<std::int32_t>::min() };
        return chance (80) ? oneOf (values) : (std::int32_t) random();
    }

    float aFloat()
    {
        static const std::vector<float> values { 0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 4.0f, 120.0f, 999.0f, 1.0e-40f,
                                                 2147483648.0f, 1.0e9f, 1.0e12f, 3.4e38f, -3.4e38f,
                                                 std::numeric_limits<float>::quiet_NaN(),
                                                 std::numeric_limits<float>::infinity(),
                                                 -std::numeric_limits<float>::infinity() };
        if (chance (75))
            return oneOf (values);

        std::uniform_real_distribution<float> small (-10.0f, 200.0f);
        return small (random);
    }

    // Never an absolute path, a home folder or a way up: relative to the server's working folder.
    std::string aString()
    {
        static const std::vector<std::string> values {
            "", "id", "t1", "t2", "c1", "c2", "m1", "n1", "p1", "p2",
            "FourOsc", "Sampler", "FluidSynth", "MultiSampler", "Reverb", "Delay", "Compressor", "Chorus", "Phaser", "EQ", "nope",
            "volume", "pan", "osc0.waveShape", "low_gain", "roomSize", "sample", "soundfont", "input", "output",
            "wav", "mp3", "flac", "WAV", "default", "bright", "\xc3\xa9t\xc3\xa9", "tone.wav", "garbage.bin",
            "project.orv", "missing.wav", "sub/out.wav", "out.wav", std::string (2000, 'x'),
            // Files that are not what their names promise (see writeHostileFiles).
            "fifo.wav", "fifo.sf2", "fifo.orv", "lying-rate.wav", "lying-length.wav", "header-only.wav",
            "loop.wav", "a-folder.wav", "hostile.orv" };

        if (chance (85))
            return oneOf (values);

        std::string text (1 + pick (24), ' ');

        for (auto& c : text)
            c = (char) ('0' + pick (75));   // '0'..'z': no slash first, no dot pairs, no '~'

        return text;
    }

    OscArgument anArgument()
    {
        switch (pick (10))
        {
            case 0: case 1: case 2:  return anInt();
            case 3: case 4: case 5:  return aFloat();
            case 6: case 7: case 8:  return aString();
            default:                 return randomBlob();
        }
    }

    OscBlob randomBlob()
    {
        OscBlob blob (pick (40));

        for (auto& b : blob)
            b = (std::uint8_t) random();

        return blob;
    }

    OscMessage messageFor (const std::string& address)
    {
        if (address == "/daw/export")
            return exportRequest();

        OscMessage message (address);

        if (chance (70))
            message.arguments.emplace_back (std::string ("req"));

        const auto count = pick (8);

        for (std::uint32_t i = 0; i < count; ++i)
            message.arguments.push_back (anArgument());

        return message;
    }

    // Exports stay short: a second or two from a start near the edit's beginning or far along.
    OscMessage exportRequest()
    {
        static const std::vector<float> starts { 0.0f, 0.5f, 1.0f, 5.0e8f, 1.0e12f, -1.0f };
        const auto start = oneOf (starts);
        const auto end = start + (float) (pick (3));
        return OscMessage ("/daw/export", { std::string ("req"), aString(), chance (80) ? std::string ("wav") : aString(),
                                            anInt() % 400000, start, chance (10) ? std::numeric_limits<float>::quiet_NaN() : end });
    }

    Bytes randomBytes (size_t size)
    {
        Bytes bytes (size);

        for (auto& b : bytes)
            b = (std::uint8_t) random();

        if (chance (50))
            bytes[0] = chance (50) ? '/' : '#';

        return bytes;
    }

    Bytes mutated (Bytes bytes)
    {
        const auto edits = 1 + pick (4);

        for (std::uint32_t i = 0; i < edits && ! bytes.empty(); ++i)
        {
            switch (pick (5))
            {
                case 0: bytes[pick ((std::uint32_t) bytes.size())] = (std::uint8_t) random(); break;
                case 1: bytes[pick ((std::uint32_t) bytes.size())] ^= (std::uint8_t) (1u << pick (8)); break;
                case 2: bytes.resize (pick ((std::uint32_t) bytes.size() + 1)); break;
                case 3: bytes.insert (bytes.begin() + pick ((std::uint32_t) bytes.size() + 1), (std::uint8_t) random()); break;
                default:
                {
                    const auto from = pick ((std::uint32_t) bytes.size());
                    appendInt32 (bytes, 0);
                    bytes[from] = 0xff;
                    break;
                }
            }
        }

        return bytes;
    }

    Bytes bundle (int depth)
    {
        std::vector<Bytes> elements;
        const auto count = pick (4);

        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (depth > 1 && chance (40))
                elements.push_back (bundle (depth - 1));
            else
                elements.push_back (chance (80) ? encodeOscMessage (messageFor (nextSafeAddress()))
                                                : mutated (encodeOscMessage (messageFor (nextSafeAddress()))));
        }

        auto result = bundleOfElements (elements);
        return chance (20) ? mutated (result) : result;
    }

    // Addresses that are not UTF-8: overlong forms (one of them of a zero byte), surrogates,
    // bytes that are never UTF-8, sequences cut short. Their malformed-packet notices repeat
    // their bytes.
    const std::vector<std::string> addressesNotUtf8 {
        std::string ("/Z\xC0\x9E\0#G\xCB", 8), std::string ("/a\xC0\x80", 4), std::string ("/\xE0\x80\xAF/x"),
        std::string ("/\xF0\x80\x80\xAF"), std::string ("/\xED\xA0\x80"), std::string ("/\xF4\x90\x80\x80"),
        std::string ("/\xFF\xFE"), std::string ("/daw/\xC3"), std::string ("/daw/\xE2\x82")
    };

    // The shapes that stopped or stalled the server before.
    Bytes special()
    {
        switch (pick (5))
        {
            case 4:
            {
                Bytes bytes;
                appendPaddedString (bytes, oneOf (addressesNotUtf8));
                appendPaddedString (bytes, ",i");
                appendInt32 (bytes, 1);
                return chance (80) ? bytes : bundleOfElements ({ bytes });
            }
            case 0:
            {
                auto address = nextSafeAddress();
                address[1 + pick ((std::uint32_t) address.size() - 1)] = (char) (0x80 + pick (128));
                Bytes bytes;
                appendPaddedString (bytes, address);
                return chance (50) ? bytes : bundleOfElements ({ bytes });
            }
            case 1:
                return nestedInBundles (encodeOscMessage (OscMessage ("/daw/play")), 5 + (int) pick (3000));
            case 2:
                return Bytes (pick (5), (std::uint8_t) random());
            default:
                return Bytes { 0x2f, 0x61, 0xaf, 0x00 };
        }
    }
};

// An 8-bit mono WAV header claiming these frames at this rate, followed by `heldBytes` bytes.
std::string lyingWav (std::uint32_t rate, std::uint32_t dataBytes, size_t heldBytes)
{
    return lyingWavHeader (rate, dataBytes) + std::string (heldBytes, (char) 0x90);
}

// The fuzzer's own hostile files, named by the strings above: FIFOs under audio, SoundFont and
// project names, WAV headers that lie, a link loop, a folder, and a project whose sampler and
// clip name the FIFO and a lying file at absurd offsets.
void writeHostileFiles (const TemporaryFolder& work)
{
    for (const auto* name : { "fifo.wav", "fifo.sf2", "fifo.orv" })
        ::mkfifo ((work / name).c_str(), 0600);

    std::ofstream (work / "lying-rate.wav", std::ios::binary) << lyingWav (2147483647u, 0xfffffff0u, 100);
    std::ofstream (work / "lying-length.wav", std::ios::binary) << lyingWav (48000u, 1u << 28, 4800);
    std::ofstream (work / "header-only.wav", std::ios::binary) << lyingWav (48000u, 48000u, 0);
    std::filesystem::create_symlink (work / "loop.wav", work / "loop.wav");
    std::filesystem::create_directories (work / "a-folder.wav");
    std::ofstream (work / "hostile.orv")
        << "<EDIT><TRACK frontendId=\"t1\"><WAVECLIP source=\"" << (work / "lying-length.wav").string()
        << "\" start=\"0\" length=\"4\" offset=\"1e15\" frontendId=\"c1\"/>"
        << "<WAVECLIP source=\"" << (work / "fifo.wav").string() << "\" start=\"0\" length=\"4\"/>"
        << "<PLUGIN type=\"sampler\" frontendId=\"p1\"><SOUND source=\"" << (work / "fifo.wav").string()
        << "\" startTime=\"0\"/><SOUND source=\"" << (work / "lying-length.wav").string() << "\" startTime=\"1e15\"/>"
        << "</PLUGIN></TRACK></EDIT>";
}

std::string hex (const Bytes& bytes)
{
    std::ostringstream out;
    out << std::hex;

    for (size_t i = 0; i < std::min<size_t> (bytes.size(), 256); ++i)
        out << (int) bytes[i] << ' ';

    if (bytes.size() > 256)
        out << "... (" << std::dec << bytes.size() << " bytes)";

    return out.str();
}

std::uint32_t chooseSeed()
{
    // A fixed seed keeps runs repeatable (the time budget only decides how far one gets);
    // ORVANTH_FUZZ_SEED picks another, "random" a fresh one.
    if (const char* text = std::getenv ("ORVANTH_FUZZ_SEED"))
        return std::string (text) == "random" ? std::random_device{}() : (std::uint32_t) std::strtoul (text, nullptr, 10);

    return 20261214u;
}

int fuzzSeconds()
{
    if (const char* text = std::getenv ("ORVANTH_FUZZ_SECONDS"))
        return std::atoi (text);

    return ORVANTH_FUZZ_SECONDS;
}

TEST (Fuzz, EveryRouteSurvivesRandomAndDamagedDatagrams)
{
    TemporaryFolder work ("orvanth-fuzz");
    ASSERT_TRUE (writeSineWav (work / "tone.wav", 440.0, -6.0, 1.0, 44100.0));
    std::ofstream (work / "garbage.bin") << "not audio, not a project";
    std::ofstream (work / "project.orv") << "<EDIT><TRACK/><WAVECLIP source=\"/\" start=\"nan\"/></EDIT>";
    writeHostileFiles (work);

    ServerProcessOptions options;
    options.workingDirectory = work.path().string();
    ServerSession session (options);
    ASSERT_TRUE (session.start()) << session.lastError;

    const auto seed = chooseSeed();
    Fuzzer fuzzer (seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (fuzzSeconds());
    constexpr int batchSize = 40;
    int batches = 0;
    size_t datagrams = 0;

    while (std::chrono::steady_clock::now() < deadline || batches * batchSize < (int) fuzzer.addresses.size() * 2)
    {
        // A fresh, small edit now and then: the fuzzer's tracks and clips must not pile up.
        if (batches % 10 == 0)
            session.client.send ("/daw/init");

        std::vector<Bytes> batch;

        for (int i = 0; i < batchSize; ++i)
        {
            batch.push_back (fuzzer.next());
            session.client.sendRaw (batch.back());
        }

        datagrams += batch.size();
        ++batches;

        // The probe: answered within a minute (retried, since the client may itself have dropped
        // a reply in a burst of notices), and the process alive.
        bool answered = false;

        for (int attempt = 0; attempt < 6 && ! answered && session.server.isRunning(); ++attempt)
        {
            const auto probe = "/fuzz/probe" + std::to_string (batches) + "_" + std::to_string (attempt);
            session.client.send (probe);
            answered = session.client.waitFor (probe + "/error", 10s).has_value();
        }

        session.client.clear();

        if (! answered)
        {
            std::ostringstream report;
            report << "seed " << seed << ", batch " << batches << ": "
                   << (session.server.isRunning() ? "the server stopped answering" : "the server stopped") << "\n";

            for (const auto& datagram : batch)
                report << "  " << hex (datagram) << "\n";

            const auto output = session.server.getStandardError();
            report << "standard error (tail):\n" << output.substr (output.size() > 4000 ? output.size() - 4000 : 0);
            FAIL() << report.str();
        }
    }

    std::cout << "fuzz: seed " << seed << ", " << batches << " batches, " << datagrams << " datagrams\n";
    EXPECT_TRUE (session.server.isRunning());

    // Every reply and notice that came back, the malformed-packet notices among them, was OSC
    // that the strict test reader could read.
    EXPECT_EQ (session.client.getUndecodableCount(), 0);
}
} // namespace
} // namespace orvanth::test

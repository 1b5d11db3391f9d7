/*
 * Exercises the engine sampler on real WAV files written into a temporary folder. It covers
 * refusal of unplayable files, sounds kept in and restored from the plugin state, pitch across
 * file and render sample rates, decoding bounded by what a file actually holds, and independence
 * from the file once decoded. Each test builds a SamplerEditFixture and adds sounds with addSound,
 * which returns an empty string on success and an error text otherwise. Where audio matters, the
 * test renders notes and measures pitch by zero crossings.
 */
#include "tests/sampler/SamplerTestSupport.h"

#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <cstdint>

using namespace orvanth::test;

namespace
{
    constexpr double toneHz = 440.0;

    // folder is declared first, so it is destroyed after the edit that reads its files.
    struct EngineSamplerTest : public ::testing::Test
    {
        TemporaryFolder folder;
        SamplerEditFixture edit;

        // Writes a sine at -6 dB; a failed write is reported, but the path is returned anyway.
        juce::String writeTone (const std::string& name, double hz = toneHz, double seconds = 2.0,
                                double rate = 48000.0, int channels = 1)
        {
            const auto path = folder / name;
            EXPECT_TRUE (writeSineWav (path, hz, -6.0, seconds, rate, channels));
            return juce::String (path.string());
        }
    };
}

TEST_F (EngineSamplerTest, RefusesFilesItCannotPlayAndKeepsItsSounds)
{
    const auto good = writeTone ("tone.wav");
    ASSERT_EQ (edit.sampler->addSound (good, "tone", 0.0, 0.0, 0.0f), "");

    const auto text = folder.writeFile ("notes.wav", "these are words, not sound");
    const auto empty = folder.writeFile ("empty.wav", "");
    // A directory named like a WAV file.
    std::filesystem::create_directories (folder / "folder.wav");

    const struct
    {
        std::string what;
        juce::String path;
    } cases[] = {
        { "missing file", juce::String ((folder / "missing.wav").string()) },
        { "text file", juce::String (text.string()) },
        { "empty file", juce::String (empty.string()) },
        { "folder", juce::String ((folder / "folder.wav").string()) },
        { "empty path", juce::String() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NE (edit.sampler->addSound (c.path, "bad", 0.0, 0.0, 0.0f), "");
        // Each refusal leaves the one good sound loaded.
        EXPECT_EQ (edit.sampler->getNumSounds(), 1);
        EXPECT_TRUE (edit.sampler->isSoundLoaded (0));
    }

    // A start past the end of the file is no sound either.
    EXPECT_NE (edit.sampler->addSound (good, "late", 5.0, 0.0, 0.0f), "");
    EXPECT_EQ (edit.sampler->getNumSounds(), 1);
}

TEST_F (EngineSamplerTest, SoundsLiveInTheStateAndARestoreBringsThemBack)
{
    const auto a = writeTone ("a.wav");
    const auto b = writeTone ("b.wav", 220.0);
    ASSERT_EQ (edit.sampler->addSound (a, "first", 0.25, 1.0, -3.0f), "");
    ASSERT_EQ (edit.sampler->addSound (b, "second", 0.0, 0.0, 0.0f), "");
    // Sound 1 gets root key 48 and a range of 30 to 200; the 200 comes back as 127.
    edit.sampler->setSoundParams (1, 48, 30, 200);
    edit.sampler->state.setProperty ("attack", 0.5, nullptr);

    EXPECT_EQ (edit.sampler->getNumSounds(), 2);
    EXPECT_EQ (edit.sampler->getSoundName (0), "first");
    EXPECT_EQ (edit.sampler->getSoundFile (0).getFullPathName(), a);
    EXPECT_DOUBLE_EQ (edit.sampler->getSoundStartTime (0), 0.25);
    EXPECT_DOUBLE_EQ (edit.sampler->getSoundLength (0), 1.0);
    EXPECT_FLOAT_EQ (edit.sampler->getSoundGainDb (0), -3.0f);
    EXPECT_EQ (edit.sampler->getKeyNote (1), 48);
    EXPECT_EQ (edit.sampler->getMinKey (1), 30);
    EXPECT_EQ (edit.sampler->getMaxKey (1), 127) << "key numbers are clamped to MIDI's range";

    // Another sampler restored from this one's state plays the same sounds; a sound it had of its
    // own goes.
    auto other = edit.addSampler();
    ASSERT_EQ (other->addSound (b, "old", 0.0, 0.0, 0.0f), "");
    // The restore replaces the "old" sound rather than adding to it, and it carries extra state
    // properties such as attack.
    other->restorePluginStateFromValueTree (edit.sampler->state);

    ASSERT_EQ (other->getNumSounds(), 2);
    EXPECT_EQ (other->getSoundName (0), "first");
    EXPECT_EQ (other->getSoundName (1), "second");
    EXPECT_EQ (other->getKeyNote (1), 48);
    EXPECT_TRUE (other->isSoundLoaded (0));
    EXPECT_TRUE (other->isSoundLoaded (1));
    EXPECT_EQ ((double) other->state["attack"], 0.5);

    other->removeSound (0);
    ASSERT_EQ (other->getNumSounds(), 1);
    EXPECT_EQ (other->getSoundName (0), "second");
    other->removeSound (5);   // no such sound: nothing happens
    EXPECT_EQ (other->getNumSounds(), 1);
}

TEST_F (EngineSamplerTest, PlaysAtItsOwnPitchOnTheRootAndAnOctaveUpTwelveAbove)
{
    // The file's rate differs from the render's in two of the cases: the pitch must not move.
    const struct
    {
        double fileRate, renderRate;
    } cases[] = { { 48000.0, 48000.0 }, { 44100.0, 48000.0 }, { 96000.0, 44100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "file at " << c.fileRate << " Hz, render at " << c.renderRate << " Hz");
        SamplerEditFixture local;
        // Root key 60 with a range of 36 to 84 covers all three notes; the rate in the file name
        // keeps each case's file separate.
        ASSERT_EQ (local.sampler->addSound (writeTone ("tone" + std::to_string ((int) c.fileRate) + ".wav", toneHz, 2.0, c.fileRate),
                                            "tone", 0.0, 0.0, 0.0f, 60, 36, 84), "");
        local.addNote (60, 0.0, 1.0);
        local.addNote (72, 1.5, 1.0);
        local.addNote (48, 3.0, 1.0);

        auto audio = local.render (folder, 4.5, c.renderRate);
        ASSERT_TRUE (audio.has_value());

        const struct
        {
            double start, expectedHz;
        } notes[] = { { 0.0, toneHz }, { 1.5, 2.0 * toneHz }, { 3.0, 0.5 * toneHz } };

        for (const auto& note : notes)
        {
            SCOPED_TRACE (testing::Message() << "note at " << note.start << " s");
            // Measures from 0.1 to 0.9 s into each one-second note to stay clear of its start and
            // end. Key 72 is twelve above the root, so it expects 880 Hz, and key 48 expects 220
            // Hz, each within one cent.
            const auto hz = zeroCrossingFrequency (*audio, { note.start + 0.1, note.start + 0.9 });
            ASSERT_TRUE (hz.has_value());
            EXPECT_NEAR (centsBetween (*hz, note.expectedHz), 0.0, 1.0);
            // The -6 dB tone must come out at its own level plus the track's centre offset.
            EXPECT_NEAR (peakDb (*audio, { note.start + 0.2, note.start + 0.9 }, 0), -6.0 + trackCentreDb, 0.2);
        }
    }
}

namespace
{
    // An 8-bit mono WAV header claiming `dataBytes` bytes of frames at `rate`, then `heldBytes`.
    std::string lyingWav (std::uint32_t rate, std::uint32_t dataBytes, size_t heldBytes)
    {
        // Whatever the header claims, the file holds exactly heldBytes bytes of frames, one byte
        // per 8-bit mono frame.
        return lyingWavHeader (rate, dataBytes) + std::string (heldBytes, (char) 0xc0);
    }
}

// What a sample costs is what its file holds: a header's frame count, rate or emptiness is not
// believed, and a start from a project past any file is refused without overflowing.
TEST_F (EngineSamplerTest, DecodesOnlyTheFramesAFileHoldsWhateverItsHeaderClaims)
{
    auto& formats = edit.fixture.engine.getAudioFileFormatManager().readFormatManager;
    const auto good = writeTone ("tone.wav");

    const struct
    {
        std::string what, bytes;
        int expectedFrames;   // 0: refused
        bool notAudio;
    } cases[] = {
        { "2^28 frames claimed, 4800 held", lyingWav (48000u, 1u << 28, 4800), 4800, false },
        { "0xFFFFFFF0 bytes claimed at 2147483647 Hz", lyingWav (2147483647u, 0xfffffff0u, 4800), 0, true },
        { "a header and no frames", lyingWav (48000u, 48000u, 0), 0, true },
        { "a header claiming no frames", lyingWav (48000u, 0u, 0), 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.writeFile ("lying.wav", c.bytes);
        const auto loaded = engine::SampleBuffer::load (formats, juce::File (file.string()), 0.0, 0.0);

        // A refused load must have no buffer and must say whether the file was judged not audio.
        // An accepted load must hold exactly the frames present: for example, 4800 held bytes give
        // 4800 frames despite the 2^28 claimed.
        if (c.expectedFrames == 0)
        {
            EXPECT_EQ (loaded.buffer, nullptr);
            EXPECT_EQ (loaded.notAudio, c.notAudio) << loaded.error;
        }
        else
        {
            ASSERT_NE (loaded.buffer, nullptr) << loaded.error;
            EXPECT_EQ (loaded.buffer->getLengthInFrames(), c.expectedFrames);
        }
    }

    // Starts far past the two-second tone, including ones whose frame offset at 48000 Hz would
    // overflow a 64-bit integer, are refused without being called not audio.
    for (const auto start : { 1.0e15, 1.0e300, 3.0 })
    {
        SCOPED_TRACE (start);
        const auto late = engine::SampleBuffer::load (formats, juce::File (good), start, 0.0);
        EXPECT_EQ (late.buffer, nullptr);
        EXPECT_FALSE (late.notAudio);
    }

    // A start of 1.5 s with an absurd length is cut to the file's end: 0.5 s at 48000 Hz is 24000
    // frames.
    const auto tail = engine::SampleBuffer::load (formats, juce::File (good), 1.5, 1.0e300);
    ASSERT_NE (tail.buffer, nullptr) << tail.error;
    EXPECT_EQ (tail.buffer->getLengthInFrames(), 24000);
}

// A sound plays the sample decoded when it was added: a file renamed or replaced afterwards
// changes nothing, however often the sound set is rebuilt.
TEST_F (EngineSamplerTest, ASoundKeepsItsDecodedSampleWhateverBecomesOfItsFileName)
{
    const auto tone = writeTone ("tone.wav", toneHz);
    ASSERT_EQ (edit.sampler->addSound (tone, "tone", 0.0, 0.0, 0.0f), "");

    // The sound's file moves away, and a new tone that is higher and shorter takes its name.
    std::filesystem::rename (tone.toStdString(), (folder / "moved.wav").string());
    writeTone ("tone.wav", 2.0 * toneHz, 0.5);

    // Each of these rebuilds the set the audio thread plays.
    edit.sampler->setSoundParams (0, 60, 0, 127);
    edit.sampler->setSoundGains (0, -1.0f, 0.0f);
    ASSERT_TRUE (edit.sampler->isSoundLoaded (0));

    edit.addNote (60, 0.0, 1.0);
    const auto audio = edit.render (folder, 1.0);
    ASSERT_TRUE (audio.has_value());
    const auto hz = zeroCrossingFrequency (*audio, { 0.1, 0.9 });
    ASSERT_TRUE (hz.has_value());
    // Still the original 440 Hz, so playback used the sample decoded at addSound, not the file now
    // at that path.
    EXPECT_NEAR (centsBetween (*hz, toneHz), 0.0, 1.0);
}

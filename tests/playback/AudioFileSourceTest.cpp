/*
 * Reads WAV files through two kinds of source: a direct one that decodes the file on each read,
 * and a buffered one that a shared read thread fills ahead of a hinted position. The fixture
 * writes ramp files into a temporary folder, registers the basic formats so WAV is recognised, and
 * holds the read thread every buffered source needs. A buffered source is told where playback is
 * with setReadHint (position, loop start, loop end). Its read returns whether the frames were
 * already there, and gives silence rather than waiting when they are not.
 */
#include <gtest/gtest.h>

#include "engine/playback/AudioFileReadThread.h"
#include "engine/playback/AudioFileSource.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <thread>

using namespace orvanth::test;

namespace
{
    // A ramp makes every frame distinct, so a frame read from the wrong place shows at once.
    TestAudio makeRamp (int frames, int channels, double sampleRate = 44100.0)
    {
        // Samples are (i * 7 + channel * 3) % 20000 - 10000 over 16384. With 7 and 20000 sharing
        // no factor, a channel repeats only every 20000 frames. For example channel 1, frame 2
        // gives 17 - 10000 = -9983, over 16384.
        TestAudio audio;
        audio.sampleRate = sampleRate;
        audio.bitDepth = 16;
        audio.samples.setSize (channels, frames);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
                audio.samples.setSample (channel, i, (float) (((i * 7 + channel * 3) % 20000) - 10000) / 16384.0f);

        return audio;
    }

    struct FileSourceTest : public ::testing::Test
    {
        TemporaryFolder folder;
        juce::AudioFormatManager formats;
        // JUCE's SharedResourcePointer makes one read thread for every live pointer to it and
        // deletes it when the last goes, so the tests share a single thread.
        juce::SharedResourcePointer<engine::AudioFileReadThread> readThread;

        // Without the basic formats registered, no reader is found for a WAV and both factories
        // return nullptr.
        FileSourceTest() { formats.registerBasicFormats(); }

        juce::File writeRamp (const std::string& name, int frames, int channels)
        {
            const auto path = folder.path() / name;
            EXPECT_TRUE (writeWav (path, makeRamp (frames, channels)));
            return juce::File (path.string());
        }

        // The buffer is always stereo, so a mono file's second channel shows too; read's return
        // value is dropped here.
        static juce::AudioBuffer<float> readAll (engine::AudioFileSource& source, juce::int64 start, int count)
        {
            juce::AudioBuffer<float> buffer (2, count);
            source.read (buffer.getArrayOfWritePointers(), 2, start, count);
            return buffer;
        }
    };
}

TEST_F (FileSourceTest, DirectSourceReadsTheFileAndSilenceOutsideIt)
{
    const auto file = writeRamp ("ramp.wav", 10000, 2);
    const auto expected = makeRamp (10000, 2);
    auto source = engine::createDirectAudioFileSource (formats, file);
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->getLengthInSamples(), 10000);
    EXPECT_EQ (source->getNumChannels(), 2);

    // Starting at -100, buffer index 100 + i holds file frame i. Index 0 is frame -100 and index
    // 10199 is frame 10099, both outside the 10000-frame file. The checked frames straddle
    // multiples of 4096 and the last frame.
    const auto buffer = readAll (*source, -100, 10200);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (buffer.getSample (channel, 0), 0.0f);
        EXPECT_EQ (buffer.getSample (channel, 10199), 0.0f);

        for (int i : { 0, 1, 4095, 4096, 8191, 8192, 9999 })
            EXPECT_NEAR (buffer.getSample (channel, 100 + i), expected.samples.getSample (channel, i), 1.0e-4) << i;
    }
}

// A mono file's one channel is given to both outputs.
TEST_F (FileSourceTest, MonoFilePlaysOnBothChannels)
{
    const auto file = writeRamp ("mono.wav", 1000, 1);
    auto source = engine::createDirectAudioFileSource (formats, file);
    ASSERT_NE (source, nullptr);

    const auto buffer = readAll (*source, 0, 1000);

    for (int i = 0; i < 1000; i += 97)
        EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));

    // Frame 500 of the ramp is 3500 - 10000 = -6500, not zero, so equal channels cannot both be
    // silence.
    EXPECT_NE (buffer.getSample (0, 500), 0.0f);
}

// A text file with a .wav name and a missing file both give nullptr, from either factory.
TEST_F (FileSourceTest, UnreadableFilesGiveNoSource)
{
    const auto textFile = juce::File ((folder.path() / "notes.wav").string());
    textFile.replaceWithText ("not audio at all");

    EXPECT_EQ (engine::createDirectAudioFileSource (formats, textFile), nullptr);
    EXPECT_EQ (engine::createBufferedAudioFileSource (formats, textFile, *readThread), nullptr);
    EXPECT_EQ (engine::createDirectAudioFileSource (formats, juce::File ((folder.path() / "missing.wav").string())), nullptr);
}

// The positions are 0, 30000 and 91000; the last window ends at 96000, inside the 100000 frames. A
// hint with loop start and end both 0 asks for no loop.
TEST_F (FileSourceTest, BufferedSourceMatchesDirectReadingOnceReadAhead)
{
    const int frames = 100000;
    const auto file = writeRamp ("long.wav", frames, 2);
    auto direct = engine::createDirectAudioFileSource (formats, file);
    auto buffered = engine::createBufferedAudioFileSource (formats, file, *readThread);
    ASSERT_NE (buffered, nullptr);

    for (juce::int64 position : { 0, 30000, 91000 })
    {
        buffered->setReadHint (position, 0, 0);
        // Being ready at the hint only covers the hinted frame. The next wait lasts until read
        // reports all 5000 frames present.
        ASSERT_TRUE (waitUntil ([&] { return buffered->isReadyAtHint(); }));

        // Give the reader time to fill the frames after the hint too.
        ASSERT_TRUE (waitUntil ([&]
        {
            juce::AudioBuffer<float> probe (2, 5000);
            return buffered->read (probe.getArrayOfWritePointers(), 2, position, 5000);
        }));

        const auto fromBuffer = readAll (*buffered, position, 5000);
        const auto fromFile = readAll (*direct, position, 5000);

        // Once the buffer holds the frames, they must match the direct decode exactly, not merely
        // closely.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 5000; ++i)
                ASSERT_EQ (fromBuffer.getSample (channel, i), fromFile.getSample (channel, i)) << position + i;
    }
}

TEST_F (FileSourceTest, BufferedSourceKeepsTheLoopStartReadyBeforeTheWrap)
{
    // The loop starts far from its end, beyond one block of read-ahead: without following the
    // loop the frames after the wrap would not be there in time.
    const int frames = 400000;
    const auto file = writeRamp ("loop.wav", frames, 2);
    auto buffered = engine::createBufferedAudioFileSource (formats, file, *readThread);
    ASSERT_NE (buffered, nullptr);

    const juce::int64 loopStart = 10000, loopEnd = 300000;
    // Playback is hinted 1000 frames before the loop end, so the wrap to frame 10000 comes next.
    // The reader has to fetch the loop start before the wrap, 290000 frames back from the hint.
    buffered->setReadHint (loopEnd - 1000, loopStart, loopEnd);

    ASSERT_TRUE (waitUntil ([&]
    {
        juce::AudioBuffer<float> probe (2, 4000);
        return buffered->read (probe.getArrayOfWritePointers(), 2, loopStart, 4000);
    })) << "the frames at the loop start were never read ahead";
}

TEST_F (FileSourceTest, BufferedSourceNeverWaitsForTheFile)
{
    const auto file = writeRamp ("cold.wav", 200000, 2);
    auto buffered = engine::createBufferedAudioFileSource (formats, file, *readThread);
    ASSERT_NE (buffered, nullptr);

    // Far from anything read ahead: silence at once, and the call says so.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    // Frame 190000 lies far from the start of this 200000-frame file, where nothing has been read
    // ahead yet, so read must answer false at once.
    EXPECT_FALSE (buffered->read (buffer.getArrayOfWritePointers(), 2, 190000, 512));
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
}

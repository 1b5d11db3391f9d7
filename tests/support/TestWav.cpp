/*
 * Builds test audio in memory, writes it to WAV and reads it back through JUCE's audio formats,
 * and makes WAV headers whose claims do not match what follows them. Each TestAudio carries its
 * own rate and bit depth, so writeWav takes them straight from it and readWav fills the same
 * fields from the file.
 */
#include "tests/support/TestWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace orvanth::test
{
double gainFromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

TestAudio makeSine (double frequencyHz, double levelDb, double seconds, double sampleRate, int channels, int bitDepth)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.bitDepth = bitDepth;
    // The frame count is rounded to the nearest whole frame, so 0.5 s at 48000 Hz gives 24000
    // frames.
    audio.samples.setSize (channels, (int) std::lround (seconds * sampleRate));

    // At -6 dBFS the peak amplitude is about 0.501, and every channel gets the same value at each
    // frame.
    const double amplitude = gainFromDb (levelDb);
    // The phase step per frame is 2π times frequency over rate: 1000 Hz at 48000 Hz gives 2π/48,
    // one cycle every 48 frames.
    const double step = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int frame = 0; frame < audio.numFrames(); ++frame)
    {
        const auto value = (float) (amplitude * std::sin (step * frame));
        for (int channel = 0; channel < channels; ++channel)
            audio.samples.setSample (channel, frame, value);
    }
    return audio;
}

TestAudio makeSilence (double seconds, double sampleRate, int channels, int bitDepth)
{
    TestAudio audio;
    audio.sampleRate = sampleRate;
    audio.bitDepth = bitDepth;
    audio.samples.setSize (channels, (int) std::lround (seconds * sampleRate));
    // The explicit clear makes the buffer hold zeros whatever setSize left in it.
    audio.samples.clear();
    return audio;
}

void append (TestAudio& audio, const TestAudio& more)
{
    jassert (audio.numChannels() == more.numChannels());
    const int start = audio.numFrames();
    // Keeps the existing frames and zeroes the added space; the new frames are then copied in from
    // the old end onward.
    audio.samples.setSize (audio.numChannels(), start + more.numFrames(), true, true);
    for (int channel = 0; channel < audio.numChannels(); ++channel)
        audio.samples.copyFrom (channel, start, more.samples, channel, 0, more.numFrames());
}

bool writeWav (const std::filesystem::path& file, const TestAudio& audio)
{
    const juce::File target (file.string());
    target.getParentDirectory().createDirectory();
    // The file is deleted first because a JUCE FileOutputStream on an existing file writes from
    // its end rather than replacing it.
    target.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (target);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), audio.sampleRate, (unsigned int) audio.numChannels(), audio.bitDepth, {}, 0));
    if (writer == nullptr)
        return false;
    // Until this point the writer does not own the stream, so on failure the unique_ptr frees it;
    // after success the writer deletes it.
    stream.release(); // the writer owns it now

    // The writer is destroyed on return, and that finishes the WAV file.
    return writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.numFrames());
}

bool writeSineWav (const std::filesystem::path& file, double frequencyHz, double levelDb, double seconds,
                   double sampleRate, int channels, int bitDepth)
{
    return writeWav (file, makeSine (frequencyHz, levelDb, seconds, sampleRate, channels, bitDepth));
}

bool writeSilenceWav (const std::filesystem::path& file, double seconds, double sampleRate, int channels, int bitDepth)
{
    return writeWav (file, makeSilence (seconds, sampleRate, channels, bitDepth));
}

std::optional<TestAudio> readWav (const std::filesystem::path& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (file.string())));
    if (reader == nullptr || reader->numChannels == 0)
        return std::nullopt;

    TestAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitDepth = (int) reader->bitsPerSample;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Both flags ask the reader to fill the first two channels; a failed read gives nullopt rather
    // than partial audio.
    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
        return std::nullopt;
    return audio;
}
namespace
{
void appendLittleEndian (std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back ((char) ((value >> (8 * i)) & 0xff));
}
} // namespace

std::string lyingWavHeader (std::uint32_t claimedRate, std::uint32_t claimedDataBytes)
{
    std::string bytes = "RIFF";
    // The RIFF size counts the 36 header bytes after its own field plus the data: a claim of 100
    // bytes gives 136. Claims within 36 of the 32-bit limit are capped at 0xffffffff instead of
    // wrapping round.
    appendLittleEndian (bytes, claimedDataBytes > 0xffffffffu - 36 ? 0xffffffffu : claimedDataBytes + 36, 4);
    bytes += "WAVEfmt ";
    appendLittleEndian (bytes, 16, 4);
    appendLittleEndian (bytes, 1, 2);             // PCM
    appendLittleEndian (bytes, 1, 2);             // mono
    appendLittleEndian (bytes, claimedRate, 4);
    appendLittleEndian (bytes, claimedRate, 4);   // bytes per second
    appendLittleEndian (bytes, 1, 2);             // bytes per frame
    appendLittleEndian (bytes, 8, 2);             // bits
    bytes += "data";
    appendLittleEndian (bytes, claimedDataBytes, 4);
    return bytes;
}

} // namespace orvanth::test

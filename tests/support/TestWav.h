#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>

namespace orvanth::test
{
// Audio in memory with the facts a WAV file keeps about it.
struct TestAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
    int bitDepth = 16;

    int numChannels() const { return samples.getNumChannels(); }
    int numFrames() const { return samples.getNumSamples(); }
    double lengthSeconds() const { return sampleRate > 0 ? numFrames() / sampleRate : 0.0; }
};

// Linear gain of a dBFS level: 0 dBFS is full scale.
double gainFromDb (double db);

// A sine starting at phase zero; `levelDb` is its peak level in dBFS (its RMS is 3.01 dB lower).
TestAudio makeSine (double frequencyHz, double levelDb, double seconds, double sampleRate = 48000.0,
                    int channels = 2, int bitDepth = 16);
TestAudio makeSilence (double seconds, double sampleRate = 48000.0, int channels = 2, int bitDepth = 16);

// Appends `more` (same channel count and rate) to `audio`.
void append (TestAudio& audio, const TestAudio& more);

// 16-, 24- or 32-bit integer PCM, as `audio.bitDepth` says. False when the file cannot be written.
bool writeWav (const std::filesystem::path& file, const TestAudio& audio);

bool writeSineWav (const std::filesystem::path& file, double frequencyHz, double levelDb, double seconds,
                   double sampleRate = 48000.0, int channels = 2, int bitDepth = 16);
bool writeSilenceWav (const std::filesystem::path& file, double seconds, double sampleRate = 48000.0,
                      int channels = 2, int bitDepth = 16);

// The header of an 8-bit mono PCM WAV that claims `claimedDataBytes` bytes of frames at
// `claimedRate`, whatever follows it: append the bytes the file really holds.
std::string lyingWavHeader (std::uint32_t claimedRate, std::uint32_t claimedDataBytes);

// Any file the audio format manager reads (WAV above all); nullopt when it cannot be read.
std::optional<TestAudio> readWav (const std::filesystem::path& file);
} // namespace orvanth::test

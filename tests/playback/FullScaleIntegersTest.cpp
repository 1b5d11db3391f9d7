// The export converts its float samples for the file writer itself (a vectorised loop): the file
// it writes must be byte for byte the file the writer's own conversion would have written.

#include <gtest/gtest.h>

#include "engine/render/FullScaleIntegers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    // What a WAV writer of the bit depth writes for the channels, converted either way.
    juce::MemoryBlock writeWav (const std::vector<std::vector<float>>& channels, int bitDepth, bool convertOurselves)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat format;
        const auto numFrames = (int) channels[0].size();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                 44100.0, (unsigned int) channels.size(),
                                                                                 bitDepth, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer == nullptr)
            return {};

        if (convertOurselves)
        {
            std::vector<std::vector<int>> integers;
            std::vector<const int*> pointers;

            for (const auto& channel : channels)
            {
                integers.emplace_back ((size_t) numFrames);
                engine::convertToFullScaleIntegers (channel.data(), integers.back().data(), numFrames);
            }

            for (const auto& channel : integers)
                pointers.push_back (channel.data());

            pointers.push_back (nullptr);
            EXPECT_TRUE (writer->write (pointers.data(), numFrames));
        }
        else
        {
            std::vector<const float*> pointers;

            for (const auto& channel : channels)
                pointers.push_back (channel.data());

            EXPECT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), numFrames));
        }

        writer.reset();     // writes the header's sizes
        return bytes;
    }
}

TEST (FullScaleIntegers, TheFileIsTheOneTheWritersOwnConversionWrites)
{
    // The edges (full scale, just inside it, beyond it, the smallest steps, signed zeros, NaN and
    // infinities), then a long seeded spread across and beyond the range, so the four-at-a-time
    // loop and its remainder both see every kind of value.
    const auto inf = std::numeric_limits<float>::infinity();
    std::vector<float> left { -2.0f, -1.0f, std::nextafter (-1.0f, 0.0f), -0.5f, -1.0e-10f, -0.0f, 0.0f,
                              1.0e-40f, 1.0f / 32768.0f, 0.5f / 32768.0f, 1.5f / 8388608.0f, 0.5f,
                              std::nextafter (1.0f, 0.0f), 1.0f, 1.5f, inf, -inf, std::nanf ("") };
    std::uint32_t seed = 12345;

    while (left.size() < 1003)
    {
        seed = seed * 1664525u + 1013904223u;
        left.push_back (((float) (seed >> 8) / (float) (1u << 24)) * 2.4f - 1.2f);
    }

    std::vector<float> right (left.rbegin(), left.rend());

    // (32-bit WAV files hold floats: the export hands those to the writer as they are.)
    for (int bitDepth : { 8, 16, 24 })
    {
        SCOPED_TRACE (testing::Message() << bitDepth << "-bit");
        const auto theirs = writeWav ({ left, right }, bitDepth, false);
        const auto ours = writeWav ({ left, right }, bitDepth, true);

        ASSERT_GT (theirs.getSize(), left.size() * 2 * (size_t) bitDepth / 8);
        EXPECT_TRUE (ours == theirs);
    }
}

// The export converts its float samples for the file writer itself (a vectorised loop): the file
// must hold each sample rounded to the nearest step of its depth, with no bias, so that a sound
// that has faded below half a step is written as silence.

#include <gtest/gtest.h>

#include "engine/render/FullScaleIntegers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    // The channels written through our conversion by a WAV writer of the depth, and read back as
    // the file's own steps (-2^(depth-1) .. 2^(depth-1) - 1).
    std::vector<std::vector<std::int64_t>> writeAndReadBack (const std::vector<std::vector<float>>& channels, int bitDepth)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat format;
        const auto numFrames = (int) channels[0].size();

        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                     44100.0, (unsigned int) channels.size(),
                                                                                     bitDepth, {}, 0));
            EXPECT_NE (writer, nullptr);

            if (writer == nullptr)
                return {};

            std::vector<std::vector<int>> integers;
            std::vector<const int*> pointers;

            for (const auto& channel : channels)
            {
                integers.emplace_back ((size_t) numFrames);
                engine::convertToFullScaleIntegers (channel.data(), integers.back().data(), numFrames, bitDepth);
            }

            for (const auto& channel : integers)
                pointers.push_back (channel.data());

            pointers.push_back (nullptr);
            EXPECT_TRUE (writer->write (pointers.data(), numFrames));
        }   // the writer writes the header's sizes as it goes

        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        EXPECT_NE (reader, nullptr);

        if (reader == nullptr || reader->lengthInSamples != numFrames)
            return {};

        std::vector<std::vector<int>> fullScale (channels.size(), std::vector<int> ((size_t) numFrames));
        std::vector<int*> pointers;

        for (auto& channel : fullScale)
            pointers.push_back (channel.data());

        EXPECT_TRUE (reader->read (pointers.data(), (int) pointers.size(), 0, numFrames, false));

        std::vector<std::vector<std::int64_t>> steps;

        for (const auto& channel : fullScale)
        {
            auto& out = steps.emplace_back();

            for (auto value : channel)
                out.push_back ((std::int64_t) value >> (32 - bitDepth));
        }

        return steps;
    }

    // The step a sample should be written as: nearest (ties to even), within the depth's range.
    std::int64_t expectedStep (float sample, int bitDepth)
    {
        const auto steps = std::ldexp (1.0, bitDepth - 1);

        if (std::isnan (sample))
            return 0;

        return (std::int64_t) std::nearbyint (std::clamp ((double) sample * steps, -steps, steps - 1.0));
    }
}

TEST (FullScaleIntegers, EverySampleIsWrittenAsItsNearestStep)
{
    // The edges (full scale, just inside it, beyond it, half steps either way, the smallest
    // values, signed zeros, NaN and infinities), then a long seeded spread across and beyond the
    // range, so the four-at-a-time loop and its remainder both see every kind of value.
    const auto inf = std::numeric_limits<float>::infinity();
    constexpr float step16 = 1.0f / 32768.0f;
    std::vector<float> left { -2.0f, -1.0f, std::nextafter (-1.0f, 0.0f), -0.5f, -1.0e-10f, -0.0f, 0.0f,
                              1.0e-40f, step16, 0.5f * step16, -0.5f * step16, 1.5f * step16, -1.5f * step16,
                              0.49f * step16, -0.49f * step16, 0.51f * step16, -0.51f * step16,
                              1.5f / 8388608.0f, 0.5f, std::nextafter (1.0f, 0.0f), 1.0f, 1.5f, inf, -inf, std::nanf ("") };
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
        const auto written = writeAndReadBack ({ left, right }, bitDepth);
        ASSERT_EQ (written.size(), 2u);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto& source = channel == 0 ? left : right;
            ASSERT_EQ (written[channel].size(), source.size());

            for (size_t i = 0; i < source.size(); ++i)
                EXPECT_EQ (written[channel][i], expectedStep (source[i], bitDepth)) << "sample " << source[i] << " at " << i;
        }
    }
}

TEST (FullScaleIntegers, AFadingSoundCarriesNoBias)
{
    // A slow ramp across a few steps either side of zero: written, it averages what it was.
    constexpr int numFrames = 40000;
    constexpr double spanSteps = 6.0;
    std::vector<float> ramp;

    for (int i = 0; i < numFrames; ++i)
        ramp.push_back ((float) ((i / (double) (numFrames - 1) * 2.0 - 1.0) * spanSteps / 32768.0));

    const auto written = writeAndReadBack ({ ramp }, 16);
    ASSERT_EQ (written.size(), 1u);
    double sum = 0.0;

    for (auto step : written[0])
        sum += (double) step;

    EXPECT_NEAR (sum / numFrames, 0.0, 0.01) << "average error in steps";
}

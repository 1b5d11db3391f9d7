#pragma once

#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvanth::test
{
// One track playing a generated signal through one engine effect, rendered by the export path
// into a 32-bit float WAV (so sample-exact comparisons survive the file), or into integers of
// the depth asked for.
//
// The effect sits first on the track, ahead of the fader, so it sees the file's own level; the
// fader then adds the centre pan law (-3.01 dB on each side).
struct EffectRenderFixture : public ::testing::Test
{
    static constexpr double rate = 44100.0;
    static constexpr double centrePanDb = -3.01;

    TemporaryFolder folder;
    EditFixture fixture;
    engine::AudioTrack::Ptr track = fixture.addTrack();
    int renderCount = 0;

    // Writes the signal to a file and places it on the track from `startSeconds` on.
    void placeSignal (const TestAudio& signal, double startSeconds = 0.0)
    {
        const auto file = folder / ("signal-" + std::to_string (renderCount++) + ".wav");
        auto asFloat = signal;
        asFloat.bitDepth = 32;
        ASSERT_TRUE (writeWav (file, asFloat));
        ASSERT_NE (EditFixture::addWaveClip (*track, file, startSeconds, signal.lengthSeconds()), nullptr);
    }

    // A new engine effect of the type, first on the track.
    template <typename EffectType>
    juce::ReferenceCountedObjectPtr<EffectType> addEffect()
    {
        auto created = fixture.edit->getPluginCache().createNewPlugin (EffectType::xmlTypeName, juce::PluginDescription());
        auto* effect = dynamic_cast<EffectType*> (created.get());
        EXPECT_NE (effect, nullptr);
        track->pluginList.insertPlugin (created, 0, nullptr);
        return effect;
    }

    // Renders 0..seconds; between the export's slices (every RenderTask::secondsPerSlice) calls
    // `betweenSlices` with the time rendered so far, as a message-thread change would land.
    TestAudio render (double seconds, const std::function<void (double)>& betweenSlices = {}, double sampleRate = rate,
                      int bitDepth = 32)
    {
        engine::Renderer::Parameters params (*fixture.edit);
        const auto file = folder / ("render-" + std::to_string (renderCount++) + ".wav");
        params.destFile = juce::File (file.string());
        params.sampleRateForAudio = sampleRate;
        params.bitDepth = bitDepth;
        params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds));

        return expectRendered (renderInSlices (params, betweenSlices));
    }
};

// A stereo sine burst of `seconds`, then nothing.
inline TestAudio makeBurst (double frequency, double levelDb, double seconds)
{
    return makeSine (frequency, levelDb, seconds, EffectRenderFixture::rate);
}

// The largest difference between two renders, sample by sample over every channel.
inline float maxDifference (const TestAudio& a, const TestAudio& b)
{
    if (a.numChannels() != b.numChannels() || a.numFrames() != b.numFrames())
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;

    for (int channel = 0; channel < a.numChannels(); ++channel)
        for (int i = 0; i < a.numFrames(); ++i)
            largest = std::max (largest, std::abs (a.samples.getSample (channel, i) - b.samples.getSample (channel, i)));

    return largest;
}
} // namespace orvanth::test

#pragma once

#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "plugins/framework/PluginFactory.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// One audio track playing a generated signal from 0 s, with effect wrappers put on it the way the
// server does, rendered offline through the same graph as playback (24-bit WAV, 48 kHz).
class EffectRenderFixture : public ::testing::Test
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int bitDepth = 24;

protected:
    orvanth::test::TemporaryFolder folder { "orvanth-effect-render" };
    engine::Engine engine { "OrvanthEffectRenderTests" };
    std::unique_ptr<engine::Edit> edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    engine::AudioTrack::Ptr track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
    std::vector<std::unique_ptr<BasePlugin>> wrappers;

    ~EffectRenderFixture() override
    {
        wrappers.clear();
        track = nullptr;
        edit.reset();
    }

    // A stereo sine over the whole length, 24-bit.
    static orvanth::test::TestAudio makeTone (double frequencyHz, double levelDb, double seconds)
    {
        return orvanth::test::makeSine (frequencyHz, levelDb, seconds, sampleRate, 2, bitDepth);
    }

    // Puts the signal on the track as a clip from 0 s (replacing any earlier one).
    void playSignal (const orvanth::test::TestAudio& signal)
    {
        static int fileCount = 0;
        const auto file = folder / ("signal-" + std::to_string (++fileCount) + ".wav");
        ASSERT_TRUE (orvanth::test::writeWav (file, signal));

        const auto earlierClips = track->getClips();

        for (auto* clip : earlierClips)
            clip->removeFromParent();

        engine::ClipPosition position { { engine::TimePosition(), engine::TimeDuration::fromSeconds (signal.lengthSeconds()) },
                                        engine::TimeDuration() };
        ASSERT_NE (track->insertWaveClip ("signal", juce::File (file.string()), position, false), nullptr);
    }

    // A wrapper of the registered type, initialised last on the track.
    BasePlugin& addEffect (const juce::String& type)
    {
        auto wrapper = PluginFactory::createPlugin (type);
        EXPECT_NE (wrapper, nullptr) << type;
        EXPECT_TRUE (wrapper->initialize (track.get(), type + "-" + juce::String ((int) wrappers.size())));
        wrappers.push_back (std::move (wrapper));
        return *wrappers.back();
    }

    void setParameters (BasePlugin& effect, std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [name, value] : values)
            ASSERT_TRUE (effect.setParameter (name, value)) << name;
    }

    // Renders the edit like the export does, a slice at a time on this thread; betweenSlices runs
    // on this (the message) thread after each slice but the last, with the seconds rendered so far.
    orvanth::test::TestAudio render (std::function<void (double)> betweenSlices = {})
    {
        static int renderCount = 0;
        const auto file = folder / ("render-" + std::to_string (++renderCount) + ".wav");

        engine::Renderer::Parameters params (*edit);
        params.destFile = juce::File (file.string());
        params.sampleRateForAudio = sampleRate;
        params.bitDepth = bitDepth;
        params.blockSizeForAudio = 512;

        return orvanth::test::expectRendered (orvanth::test::renderInSlices (params, betweenSlices));
    }

    // The number of samples, over both channels, where two renders differ at all.
    static int countDifferences (const orvanth::test::TestAudio& a, const orvanth::test::TestAudio& b)
    {
        if (a.numChannels() != b.numChannels() || a.numFrames() != b.numFrames())
            return -1;

        int differences = 0;

        for (int channel = 0; channel < a.numChannels(); ++channel)
            for (int i = 0; i < a.numFrames(); ++i)
                if (a.samples.getSample (channel, i) != b.samples.getSample (channel, i))
                    ++differences;

        return differences;
    }
};

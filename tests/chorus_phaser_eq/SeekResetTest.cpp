// A seek or a stop clears what the chorus, phaser and equaliser still hold (delayed copies,
// all-pass and feedback memory, a ringing bell), driven block by block through the playback graph
// as the device player drives it.

#include "engine/AudioFileFormatManager.h"
#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "tests/chorus_phaser_eq/EffectRenderFixture.h"

using namespace orvanth::test;

namespace
{
constexpr int blockSize = 256;
constexpr double toneSeconds = 0.2;     // then silence to the end of the clip
constexpr double silentSpot = 0.8;

using Settings = std::vector<std::pair<const char*, float>>;

struct EffectCase
{
    const char* type;
    Settings settings;      // with as long a memory as each effect has
};

const std::vector<EffectCase> cases {
    { "Chorus", { { "mix", 1.0f }, { "depth", 10.0f }, { "rate", 0.1f } } },
    { "Phaser", { { "depth", 1.0f }, { "feedback", 0.95f }, { "rate", 0.05f } } },
    { "EQ",     { { "mid1_freq", 1000.0f }, { "mid1_gain", 24.0f }, { "mid1_q", 10.0f } } },
};
} // namespace

class SeekReset : public EffectRenderFixture
{
protected:
    std::unique_ptr<engine::EditRenderSnapshot> snapshot;
    engine::PlaybackGraph graph;
    juce::AudioBuffer<float> output { 2, blockSize };
    juce::int64 playSample = 0;

    void prepareGraph()
    {
        auto& formats = engine.getAudioFileFormatManager().readFormatManager;
        snapshot = engine::buildRenderSnapshot (*edit, [&formats] (const engine::Clip&, const juce::File& file)
        {
            return std::shared_ptr<engine::AudioFileSource> (engine::createDirectAudioFileSource (formats, file));
        });

        graph.prepare (sampleRate, blockSize);

        for (auto& trackSnapshot : snapshot->tracks)
            for (auto& plugin : trackSnapshot.plugins)
                plugin->initialise ({ engine::TimePosition(), sampleRate, blockSize });
    }

    void TearDown() override
    {
        if (snapshot != nullptr)
            for (auto& trackSnapshot : snapshot->tracks)
                for (auto& plugin : trackSnapshot.plugins)
                    plugin->deinitialise();
    }

    // Renders one block at the play head, moves it on, and gives the block's peak.
    float renderBlock (bool followsJump = false, bool resetsPlugins = false)
    {
        engine::PlaybackGraph::Block block;
        block.startSample = playSample;
        block.numSamples = blockSize;
        block.followsDiscontinuity = followsJump;
        block.resetsPluginState = resetsPlugins;
        graph.render (*snapshot, block, output, 0);
        playSample += blockSize;
        return output.getMagnitude (0, blockSize);
    }

    // Plays from the start to the last block of the tone, so the effect is full of it.
    void playTheTone()
    {
        playSample = 0;
        renderBlock (true, true);

        while (playSample + blockSize < (juce::int64) (toneSeconds * sampleRate))
            renderBlock();
    }
};

TEST_F (SeekReset, ASeekOrAStopSilencesWhatTheEffectStillHolds)
{
    playSignal ([]
    {
        auto signal = makeTone (1000.0, -6.0, toneSeconds);
        append (signal, makeSilence (1.0, sampleRate, 2, bitDepth));
        return signal;
    }());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto& effect = addEffect (c.type);

        for (const auto& [name, value] : c.settings)
            ASSERT_TRUE (effect.setParameter (name, value)) << name;

        prepareGraph();

        // Without a reset the jump into silence still sounds the effect's memory: there is
        // something to clear.
        playTheTone();
        playSample = (juce::int64) (silentSpot * sampleRate);
        EXPECT_GT (renderBlock (true, false), 1.0e-4f) << "nothing held to clear";

        // A seek resets before its first block; a stop resets right after silencing the notes.
        playTheTone();
        playSample = (juce::int64) (silentSpot * sampleRate);
        EXPECT_EQ (renderBlock (true, true), 0.0f) << "after a seek";

        playTheTone();
        graph.silenceNotes (*snapshot, playSample);
        playSample = (juce::int64) (silentSpot * sampleRate);
        EXPECT_EQ (renderBlock (true, false), 0.0f) << "after a stop";

        TearDown();
        snapshot.reset();
        effect.removeFromTrack();
    }
}

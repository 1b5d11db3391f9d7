#include "engine/AudioFileFormatManager.h"
#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "tests/effects/EffectRenderFixture.h"

using namespace orvanth::test;

namespace
{
    constexpr int blockSize = 512;
    constexpr double burstSeconds = 0.1;

    // Drives the playback graph block by block, as the device player does: a burst at the start
    // of the edit through an effect with a long tail, then whatever the case does next.
    struct TailCutTest : public EffectRenderFixture
    {
        std::unique_ptr<engine::EditRenderSnapshot> snapshot;
        engine::PlaybackGraph graph;
        juce::AudioBuffer<float> output { 2, blockSize };
        juce::int64 playSample = 0;

        void prepare()
        {
            auto& formats = fixture.engine.getAudioFileFormatManager().readFormatManager;
            snapshot = engine::buildRenderSnapshot (*fixture.edit, [&formats] (const engine::Clip&, const juce::File& file)
            {
                return std::shared_ptr<engine::AudioFileSource> (engine::createDirectAudioFileSource (formats, file));
            });

            graph.prepare (rate, blockSize);

            for (auto& trackSnapshot : snapshot->tracks)
                for (auto& plugin : trackSnapshot.plugins)
                    plugin->initialise ({ engine::TimePosition(), rate, blockSize });
        }

        void TearDown() override
        {
            if (snapshot != nullptr)
                for (auto& trackSnapshot : snapshot->tracks)
                    for (auto& plugin : trackSnapshot.plugins)
                        plugin->deinitialise();
        }

        // Renders one block at the play head and moves it on; returns the block's peak.
        float renderBlock (bool followsDiscontinuity = false, bool resetsPluginState = false)
        {
            engine::PlaybackGraph::Block block;
            block.startSample = playSample;
            block.numSamples = blockSize;
            block.followsDiscontinuity = followsDiscontinuity;
            block.resetsPluginState = resetsPluginState;
            graph.render (*snapshot, block, output, 0);
            playSample += blockSize;
            return output.getMagnitude (0, blockSize);
        }

        // Plays the burst and some of its tail; the tail must be sounding by the end.
        void playIntoTheTail()
        {
            renderBlock (true, true);

            while (playSample < (juce::int64) (0.3 * rate))
                renderBlock();

            ASSERT_GT (juce::Decibels::gainToDecibels (renderBlock()), -40.0f) << "no tail to cut";
        }

        // The effect's next blocks at a place where the track plays nothing.
        float peakOfNextBlocks (int count)
        {
            float peak = 0.0f;

            for (int i = 0; i < count; ++i)
                peak = std::max (peak, renderBlock());

            return peak;
        }
    };
}

TEST_F (TailCutTest, SeekAndStopCutTheTailAndALoopWrapKeepsIt)
{
    placeSignal (makeBurst (440.0, -6.0, burstSeconds));
    auto reverb = addEffect<engine::ReverbPlugin>();
    reverb->setRoomSize (0.95f);
    reverb->setDry (0.0f);
    reverb->setWet (0.5f);
    auto delay = addEffect<engine::DelayPlugin>();
    delay->lengthMs = 200;
    delay->feedbackDb = -1.0f;
    prepare();

    struct Case
    {
        const char* what;
        std::function<void (TailCutTest&)> jump;
        bool tailSurvives;
    };

    const Case cases[] = {
        { "seek", [] (TailCutTest& t) { t.playSample = (juce::int64) (2.0 * rate); t.renderBlock (true, true); }, false },
        { "stop", [] (TailCutTest& t) { t.graph.silenceNotes (*t.snapshot, t.playSample); t.playSample = (juce::int64) (2.0 * rate); }, false },
        { "loop wrap", [] (TailCutTest& t) { t.playSample = (juce::int64) (0.2 * rate); t.renderBlock (true, false); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        playSample = 0;
        playIntoTheTail();
        c.jump (*this);
        const auto peakDbAfter = juce::Decibels::gainToDecibels (peakOfNextBlocks (8), -200.0f);

        if (c.tailSurvives)
            EXPECT_GT (peakDbAfter, -40.0f);
        else
            EXPECT_LT (peakDbAfter, -150.0f) << "the tail sounds on after the jump";
    }
}

TEST_F (TailCutTest, SwitchedBackOnAnEffectDoesNotReplayItsOldTail)
{
    placeSignal (makeBurst (440.0, -6.0, burstSeconds));
    auto delay = addEffect<engine::DelayPlugin>();
    delay->lengthMs = 300;
    delay->feedbackDb = 0.0f;
    delay->mix = 1.0f;
    prepare();

    playSample = 0;
    renderBlock (true, true);

    while (playSample < (juce::int64) (0.25 * rate))
        renderBlock();

    // Off while its echo is still inside, then on again before the echo is due.
    delay->setEnabled (false);
    renderBlock();
    delay->setEnabled (true);
    EXPECT_LT (juce::Decibels::gainToDecibels (peakOfNextBlocks (40), -200.0f), -150.0f);
}

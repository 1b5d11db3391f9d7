// A plugin that throws from its render never ends the process: live, its track is silent for the
// block and the others play on; offline, the exception reaches the thread that asked for the
// block once every track has finished, and the next block renders as usual. On one thread and on
// the render workers alike.

#include "engine/AudioFileFormatManager.h"
#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "engine/playback/RenderThreadPool.h"
#include "tests/playback/PlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace orvanth::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr int numTracks = 4;
constexpr int throwingTrack = 2;

// Adds a constant level to every sample; once told to, scribbles over the block and throws, as a
// plugin that fails half-way through its work would.
class ThrowingSource  : public engine::Plugin
{
public:
    static inline const char* xmlTypeName = "throwingSource";
    static constexpr float level = 0.125f;

    explicit ThrowingSource (engine::PluginCreationInfo info) : engine::Plugin (info) {}

    juce::String getName() const override           { return "Throwing source"; }
    juce::String getPluginType() const override     { return xmlTypeName; }
    bool isSynth() override                         { return true; }

    void applyToBuffer (const engine::PluginRenderContext& context) override
    {
        auto& buffer = *context.destBuffer;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::add (buffer.getWritePointer (channel, context.bufferStartSample), level,
                                              context.bufferNumSamples);

        if (throwing.load())
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel, context.bufferStartSample), 1.0f,
                                                   context.bufferNumSamples);

            throw std::runtime_error ("render failed");
        }
    }

    std::atomic<bool> throwing { false };
};

struct ThrowingPluginRender : public ::testing::TestWithParam<int>
{
    EditFixture fixture;
    std::vector<juce::ReferenceCountedObjectPtr<ThrowingSource>> sources;
    std::unique_ptr<engine::EditRenderSnapshot> snapshot;
    engine::PlaybackGraph graph;
    juce::AudioBuffer<float> output { 2, blockSize };

    void SetUp() override
    {
        const auto threads = GetParam();
        fixture.engine.setRenderThreadCount (threads);
        fixture.engine.getPluginManager().createBuiltInType<ThrowingSource>();

        for (int i = 0; i < numTracks; ++i)
        {
            auto track = fixture.addTrack();
            auto plugin = fixture.edit->getPluginCache().createNewPlugin (ThrowingSource::xmlTypeName);
            track->pluginList.insertPlugin (plugin, 0);
            sources.push_back (dynamic_cast<ThrowingSource*> (plugin.get()));
            ASSERT_NE (sources.back(), nullptr);
        }

        auto& formats = fixture.engine.getAudioFileFormatManager().readFormatManager;
        snapshot = engine::buildRenderSnapshot (*fixture.edit, [&formats] (const engine::Clip&, const juce::File& file)
        {
            return std::shared_ptr<engine::AudioFileSource> (engine::createDirectAudioFileSource (formats, file));
        });

        for (auto& track : snapshot->tracks)
            for (auto& plugin : track.plugins)
                plugin->initialise ({ engine::TimePosition(), rate, blockSize });

        auto& pool = fixture.engine.getRenderThreadPool();
        pool.start();
        ASSERT_EQ (pool.getNumWorkers(), threads - 1);
        graph.setThreadPool (&pool);
        graph.prepare (rate, blockSize);
        graph.prepareSnapshot (*snapshot);
    }

    void TearDown() override
    {
        fixture.engine.getRenderThreadPool().stop();

        if (snapshot != nullptr)
            for (auto& track : snapshot->tracks)
                for (auto& plugin : track.plugins)
                    plugin->deinitialise();
    }

    void renderBlock (juce::int64 start, bool offline)
    {
        engine::PlaybackGraph::Block block;
        block.startSample = start;
        block.numSamples = blockSize;
        block.isOffline = offline;
        graph.render (*snapshot, block, output, 0);
    }

    // The block as the tracks other than the throwing one play it.
    juce::AudioBuffer<float> withoutTheThrowingTrack (juce::int64 start)
    {
        sources[throwingTrack]->setEnabled (false);
        renderBlock (start, false);
        sources[throwingTrack]->setEnabled (true);
        return output;
    }
};

void expectSameSound (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (actual.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << ", sample " << i;
}
} // namespace

TEST_P (ThrowingPluginRender, LiveTheThrowingTrackIsSilentAndTheOthersPlayOn)
{
    const auto others = withoutTheThrowingTrack (0);
    ASSERT_GT (others.getMagnitude (0, blockSize), 0.1f) << "the other tracks should be heard";

    sources[throwingTrack]->throwing = true;

    for (juce::int64 start = 0; start < 4 * blockSize; start += blockSize)
    {
        EXPECT_NO_THROW (renderBlock (start, false));
        expectSameSound (output, others);
    }

    // Stopping sends every plugin its all-notes-off; a throw there is swallowed too.
    EXPECT_NO_THROW (graph.silenceNotes (*snapshot, 4 * blockSize));
}

TEST_P (ThrowingPluginRender, OfflineTheExceptionReachesTheCallerAndTheNextBlockRenders)
{
    renderBlock (0, true);
    juce::AudioBuffer<float> everyTrack (output);

    sources[throwingTrack]->throwing = true;
    EXPECT_THROW (renderBlock (blockSize, true), std::runtime_error);

    // Nothing of the failure is left over for the next block.
    sources[throwingTrack]->throwing = false;
    EXPECT_NO_THROW (renderBlock (2 * blockSize, true));
    expectSameSound (output, everyTrack);
}

INSTANTIATE_TEST_SUITE_P (OnOneThreadAndOnWorkers, ThrowingPluginRender, ::testing::Values (1, 4),
                          [] (const ::testing::TestParamInfo<int>& testInfo) { return std::to_string (testInfo.param) + "Threads"; });

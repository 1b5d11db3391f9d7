#pragma once

#include "engine/EngineHeaders.h"

#include <mutex>
#include <vector>

namespace orvanth::test
{
// A test effect that leaves the audio alone and notes, block by block in rendering order, where
// in the edit the block lay and how loud it was (so a test sees what reached this point of the
// chain, and when).
class BlockPeakProbe  : public engine::Plugin
{
public:
    static inline const char* xmlTypeName = "blockPeakProbe";

    struct Block
    {
        juce::int64 editSample;
        float peak;
    };

    explicit BlockPeakProbe (engine::PluginCreationInfo info) : engine::Plugin (info) {}

    juce::String getName() const override           { return "Block peak probe"; }
    juce::String getPluginType() const override     { return xmlTypeName; }

    void initialise (const engine::PluginInitialisationInfo& info) override    { sampleRate = info.sampleRate; }

    void applyToBuffer (const engine::PluginRenderContext& context) override
    {
        if (context.destBuffer == nullptr || context.bufferNumSamples <= 0 || ! context.isPlaying)
            return;

        const Block block { (juce::int64) std::llround (context.editTime.getStart().inSeconds() * sampleRate),
                            context.destBuffer->getMagnitude (context.bufferStartSample, context.bufferNumSamples) };
        const std::lock_guard<std::mutex> lock (blocksLock);
        blocks.push_back (block);
    }

    std::vector<Block> getBlocks() const
    {
        const std::lock_guard<std::mutex> lock (blocksLock);
        return blocks;
    }

private:
    double sampleRate = 44100.0;
    mutable std::mutex blocksLock;
    std::vector<Block> blocks;
};

// Puts a probe at the end of the track's plugin list.
inline juce::ReferenceCountedObjectPtr<BlockPeakProbe> addBlockPeakProbe (engine::Edit& edit, engine::AudioTrack& track)
{
    auto& registry = edit.engine.getPluginManager();

    if (! registry.isTypeRegistered (BlockPeakProbe::xmlTypeName))
        registry.createBuiltInType<BlockPeakProbe>();

    auto plugin = edit.getPluginCache().createNewPlugin (BlockPeakProbe::xmlTypeName);
    track.pluginList.insertPlugin (plugin, -1);
    return dynamic_cast<BlockPeakProbe*> (plugin.get());
}
} // namespace orvanth::test

#pragma once

#include "engine/plugins/PluginRenderContext.h"

#include <juce_dsp/juce_dsp.h>

namespace engine
{

// The samples of a render context that an in-place effect processes: the block's own range of
// the destination buffer, at most maxChannels channels. Empty when the context holds nothing.
inline juce::dsp::AudioBlock<float> getEffectBlock (const PluginRenderContext& context, int maxChannels) noexcept
{
    auto* buffer = context.destBuffer;

    if (buffer == nullptr || context.bufferNumSamples <= 0 || context.bufferStartSample < 0)
        return {};

    const auto numSamples = juce::jmin (context.bufferNumSamples, buffer->getNumSamples() - context.bufferStartSample);
    const auto numChannels = juce::jmin (maxChannels, buffer->getNumChannels());

    if (numSamples <= 0 || numChannels <= 0)
        return {};

    return juce::dsp::AudioBlock<float> (*buffer)
        .getSubsetChannelBlock (0, (size_t) numChannels)
        .getSubBlock ((size_t) context.bufferStartSample, (size_t) numSamples);
}

// True when a sample of the block is NaN or infinite.
inline bool containsNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return true;
    }

    return false;
}

} // namespace engine

#include "engine/plugins/effects/EffectPlugin.h"

#include "engine/EngineIds.h"

#include <bit>
#include <cstdint>

namespace engine
{

EffectPlugin::EffectPlugin (PluginCreationInfo info)
    : Plugin (info)
{
}

EffectPlugin::~EffectPlugin() = default;

void EffectPlugin::initialise (const PluginInitialisationInfo& info)
{
    prepared = false;

    preparedSpec.sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    preparedSpec.maximumBlockSize = (juce::uint32) juce::jmax (1, info.blockSizeSamples);
    preparedSpec.numChannels = (juce::uint32) maxChannels;

    prepareEffect (preparedSpec);
    resetEffect();
    resetRequested = false;
    prepared = true;
}

void EffectPlugin::deinitialise()
{
    prepared = false;
}

void EffectPlugin::reset()
{
    if (prepared.load())
        resetEffect();
}

void EffectPlugin::pluginStatePropertyChanged (const juce::Identifier& property)
{
    // Switched back on: what the effect held when it was switched off must not sound again.
    if (property == IDs::enabled && isEnabled())
        resetRequested = true;

    effectPropertyChanged (property);
}

void EffectPlugin::applyToBuffer (const PluginRenderContext& context)
{
    auto* buffer = context.destBuffer;

    if (buffer == nullptr || ! prepared.load())
        return;

    const auto start = context.bufferStartSample;
    const auto numSamples = juce::jmin (context.bufferNumSamples, buffer->getNumSamples() - start);
    const auto numChannels = juce::jmin (buffer->getNumChannels(), maxChannels);

    if (start < 0 || numSamples <= 0 || numChannels <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    if (resetRequested.exchange (false))
        resetEffect();

    juce::dsp::AudioBlock<float> whole (buffer->getArrayOfWritePointers(), (size_t) numChannels,
                                        (size_t) start, (size_t) numSamples);
    const auto maxBlock = (size_t) preparedSpec.maximumBlockSize;

    for (size_t done = 0; done < whole.getNumSamples();)
    {
        const auto count = juce::jmin (maxBlock, whole.getNumSamples() - done);
        auto piece = whole.getSubBlock (done, count);
        processEffect (piece);

        // A runaway state (or a NaN fed in) must not reach the output or stay in the effect.
        if (silenceNonFinite (piece))
            resetEffect();

        done += count;
    }
}

bool EffectPlugin::silenceNonFinite (juce::dsp::AudioBlock<float>& block) noexcept
{
    // A float is infinite or NaN when its exponent bits are all set. Tested on the bits, without
    // stopping at the first find, so the loop runs vectorised over the whole block.
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    std::uint32_t found = 0;

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            found |= (std::bit_cast<std::uint32_t> (samples[i]) & exponentBits) == exponentBits ? 1u : 0u;
    }

    if (found != 0)
        block.clear();

    return found != 0;
}

} // namespace engine

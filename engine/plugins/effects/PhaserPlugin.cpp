#include "engine/plugins/effects/PhaserPlugin.h"

#include "engine/EngineIds.h"
#include "engine/plugins/effects/EffectBlock.h"
#include "engine/plugins/effects/EffectSetting.h"

namespace engine
{

namespace
{
    // Dry and wet in equal parts make the all-pass chain's phase flips cancel completely: the
    // deepest notches. Depth 1 reaches that mix; depth 0 is the dry signal.
    constexpr float wetProportionAtFullDepth = 0.5f;

    // The LFO sweeps the all-pass frequency this far around the centre, on the phaser's
    // logarithmic scale of 20 Hz .. 20 kHz (about 160 Hz .. 10 kHz around 1.3 kHz).
    constexpr float sweepDepth = 0.6f;
    constexpr float centreFrequencyHz = 1300.0f;
}

PhaserPlugin::PhaserPlugin (PluginCreationInfo info)
    : Plugin (info)
{
    // Effect settings are not part of the undo history.
    rate.referTo (state, IDs::rate, nullptr, defaultRate);
    depth.referTo (state, IDs::depth, nullptr, defaultDepth);
    feedback.referTo (state, IDs::feedback, nullptr, defaultFeedback);
    updateAtomics();
}

PhaserPlugin::~PhaserPlugin() = default;

void PhaserPlugin::pluginStatePropertyChanged (const juce::Identifier& property)
{
    if (property == IDs::rate || property == IDs::depth || property == IDs::feedback)
        updateAtomics();
}

void PhaserPlugin::updateAtomics()
{
    // Read the tree itself: the cached values may not have heard of the change yet.
    rateForAudio = readEffectSetting (state, IDs::rate, defaultRate, { minRateHz, maxRateHz });
    depthForAudio = readEffectSetting (state, IDs::depth, defaultDepth, { 0.0f, 1.0f });
    feedbackForAudio = readEffectSetting (state, IDs::feedback, defaultFeedback, { -maxFeedback, maxFeedback });
}

void PhaserPlugin::applySettings() noexcept
{
    // The phaser glides its mix and feedback to new values by itself.
    if (const auto newRate = rateForAudio.load(); newRate != appliedRate)
    {
        phaser.setRate (newRate);
        appliedRate = newRate;
    }

    if (const auto newDepth = depthForAudio.load(); newDepth != appliedDepth)
    {
        phaser.setMix (newDepth * wetProportionAtFullDepth);
        appliedDepth = newDepth;
    }

    if (const auto newFeedback = feedbackForAudio.load(); newFeedback != appliedFeedback)
    {
        phaser.setFeedback (newFeedback);
        appliedFeedback = newFeedback;
    }
}

void PhaserPlugin::initialise (const PluginInitialisationInfo& info)
{
    prepared = false;
    maxBlockSize = juce::jmax (1, info.blockSizeSamples);

    const auto sampleRate = info.sampleRate > 0.0 ? info.sampleRate : 44100.0;
    phaser.setDepth (sweepDepth);
    phaser.prepare ({ sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) maxChannels });
    phaser.setCentreFrequency (centreFrequencyHz);
    appliedRate = appliedDepth = appliedFeedback = -2.0f;
    applySettings();
    phaser.reset();     // start at the settings rather than gliding to them
    prepared = true;
}

void PhaserPlugin::deinitialise()
{
    prepared = false;
}

void PhaserPlugin::applyToBuffer (const PluginRenderContext& context)
{
    if (! prepared.load())
        return;

    auto block = getEffectBlock (context, maxChannels);

    if (block.getNumSamples() == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    applySettings();

    // The phaser's LFO buffer holds one prepared block; longer blocks go in pieces.
    for (size_t done = 0; done < block.getNumSamples();)
    {
        const auto count = juce::jmin ((size_t) maxBlockSize, block.getNumSamples() - done);
        auto piece = block.getSubBlock (done, count);
        phaser.process (juce::dsp::ProcessContextReplacing<float> (piece));
        done += count;
    }

    if (containsNonFinite (block))
    {
        phaser.reset();
        block.clear();
    }
}

} // namespace engine

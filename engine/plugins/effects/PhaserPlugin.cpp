#include "engine/plugins/effects/PhaserPlugin.h"

#include "engine/EngineIds.h"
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
    : EffectPlugin (info)
{
    // Effect settings are not part of the undo history.
    rate.referTo (state, IDs::rate, nullptr, defaultRate);
    depth.referTo (state, IDs::depth, nullptr, defaultDepth);
    feedback.referTo (state, IDs::feedback, nullptr, defaultFeedback);
    updateAtomics();
}

PhaserPlugin::~PhaserPlugin() = default;

void PhaserPlugin::effectPropertyChanged (const juce::Identifier& property)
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

void PhaserPlugin::prepareEffect (const juce::dsp::ProcessSpec& processSpec)
{
    phaser.prepare (processSpec.sampleRate);
    phaser.setSweep (centreFrequencyHz, sweepDepth);
    appliedRate = appliedDepth = appliedFeedback = -2.0f;
}

void PhaserPlugin::resetEffect() noexcept
{
    applySettings();
    phaser.reset();     // start at the settings rather than gliding to them
}

void PhaserPlugin::processEffect (juce::dsp::AudioBlock<float>& block) noexcept
{
    applySettings();
    phaser.process (block);
}

} // namespace engine

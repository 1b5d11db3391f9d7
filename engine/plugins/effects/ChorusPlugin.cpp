/*
 * Keeps the chorus settings in the plugin's tree and mirrors them into atomics whenever one
 * changes. It then hands them to the StereoChorus before every prepare, reset and processed block.
 * The message thread writes the atomics through updateAtomics and the audio thread only reads
 * them, so a change takes effect at the next block.
 */
#include "engine/plugins/effects/ChorusPlugin.h"

#include "engine/EngineIds.h"
#include "engine/plugins/effects/EffectSetting.h"

namespace engine
{

ChorusPlugin::ChorusPlugin (PluginCreationInfo info)
    : EffectPlugin (info)
{
    // Effect settings are not part of the undo history.
    speedHz.referTo (state, IDs::speedHz, nullptr, defaultSpeedHz);
    depthMs.referTo (state, IDs::depthMs, nullptr, defaultDepthMs);
    mixProportion.referTo (state, IDs::mixProportion, nullptr, defaultMixProportion);
    width.referTo (state, IDs::width, nullptr, defaultWidth);
    // Fill the atomics from whatever the tree already holds, such as loaded settings, before any
    // audio runs.
    updateAtomics();
}

ChorusPlugin::~ChorusPlugin() = default;

void ChorusPlugin::effectPropertyChanged (const juce::Identifier& property)
{
    // Other properties, such as the base's enabled flag, leave the atomics alone.
    if (property == IDs::speedHz || property == IDs::depthMs || property == IDs::mixProportion || property == IDs::width)
        updateAtomics();
}

void ChorusPlugin::updateAtomics()
{
    // Read the tree itself: the cached values may not have heard of the change yet.
    speedForAudio = readEffectSetting (state, IDs::speedHz, defaultSpeedHz, { StereoChorus::minRateHz, StereoChorus::maxRateHz });
    depthForAudio = readEffectSetting (state, IDs::depthMs, defaultDepthMs, { 0.0f, StereoChorus::maxDepthMs });
    mixForAudio = readEffectSetting (state, IDs::mixProportion, defaultMixProportion, { 0.0f, 1.0f });
    widthForAudio = readEffectSetting (state, IDs::width, defaultWidth, { 0.0f, 1.0f });
}

StereoChorus::Parameters ChorusPlugin::getParametersForAudio() const noexcept
{
    return { speedForAudio.load(), depthForAudio.load(), mixForAudio.load(), widthForAudio.load() };
}

void ChorusPlugin::prepareEffect (const juce::dsp::ProcessSpec& processSpec)
{
    // Sized for the prepared channel count, which the base always sets to two.
    chorus.prepare (processSpec.sampleRate, (int) processSpec.numChannels);
    chorus.setParameters (getParametersForAudio());
}

void ChorusPlugin::resetEffect() noexcept
{
    chorus.setParameters (getParametersForAudio());
    chorus.reset();
}

void ChorusPlugin::processEffect (juce::dsp::AudioBlock<float>& block) noexcept
{
    chorus.setParameters (getParametersForAudio());
    chorus.process (block);
}

} // namespace engine

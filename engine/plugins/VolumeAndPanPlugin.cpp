/*
 * Applies a fader gain and a constant-power pan to each block. The settings live in the plugin's
 * tree behind the cached volume and pan values, and every tree change refreshes two atomics that
 * the audio thread reads. applyToBuffer ramps from the previous block's gains to the new ones, so
 * a change glides over one block. initialise seeds those previous gains from the atomics, so the
 * first block starts at the current level.
 */
#include "engine/plugins/VolumeAndPanPlugin.h"

#include "engine/EngineIds.h"

#include <cmath>

namespace engine
{

VolumeAndPanPlugin::VolumeAndPanPlugin (PluginCreationInfo info)
    : Plugin (info)
{
    // Fader moves are not part of the undo history.
    volume.referTo (state, IDs::volume, nullptr, decibelsToVolumeFaderPosition (0.0f));
    pan.referTo (state, IDs::pan, nullptr, 0.0f);
    // The atomics are filled before initialise reads them. Calling initialise here sets the
    // last-gain fields to the current setting even before the graph prepares the plugin.
    updateAtomics();
    initialise ({});
}

VolumeAndPanPlugin::~VolumeAndPanPlugin() = default;

void VolumeAndPanPlugin::setSliderPos (float position)
{
    // Non-finite positions are ignored, and the rest are clamped to 0..1 before reaching the tree.
    if (std::isfinite (position))
        volume = juce::jlimit (0.0f, 1.0f, position);
}

float VolumeAndPanPlugin::getSliderPos() const              { return volume.get(); }

void VolumeAndPanPlugin::setVolumeDb (float dB)
{
    // NaN is dropped, while an infinity goes on to the fader mapping, whose result setSliderPos
    // checks in turn.
    if (! std::isnan (dB))
        setSliderPos (decibelsToVolumeFaderPosition (dB));
}

float VolumeAndPanPlugin::getVolumeDb() const               { return volumeFaderPositionToDB (volume.get()); }

void VolumeAndPanPlugin::setPan (float newPan)
{
    if (std::isfinite (newPan))
        pan = juce::jlimit (-1.0f, 1.0f, newPan);
}

float VolumeAndPanPlugin::getPan() const                    { return pan.get(); }

std::pair<float, float> VolumeAndPanPlugin::getChannelGains (float faderPosition, float panValue) noexcept
{
    // minimumVolumeDb is the floor, so any fader level at or below it gives a gain of exactly 0.
    auto gain = juce::Decibels::decibelsToGain (volumeFaderPositionToDB (faderPosition), minimumVolumeDb);

    if (! std::isfinite (panValue))
        panValue = 0.0f;

    // Constant power: the two gains lie on a quarter circle, so centre is -3 dB each side.
    auto angle = (juce::jlimit (-1.0f, 1.0f, panValue) + 1.0f) * juce::MathConstants<float>::halfPi * 0.5f;
    return { gain * std::cos (angle), gain * std::sin (angle) };
}

void VolumeAndPanPlugin::pluginStatePropertyChanged (const juce::Identifier& property)
{
    // Other properties, such as enabled, leave the audio-side values alone.
    if (property == IDs::volume || property == IDs::pan)
        updateAtomics();
}

void VolumeAndPanPlugin::updateAtomics()
{
    // Read the tree itself: the cached values may not have heard of the change yet.
    auto position = static_cast<float> (state.getProperty (IDs::volume, decibelsToVolumeFaderPosition (0.0f)));
    auto panValue = static_cast<float> (state.getProperty (IDs::pan, 0.0f));
    // Stored values that are not finite fall back to silence for volume and centre for pan, so
    // they never reach the audio thread.
    faderPositionForAudio = std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
    panForAudio = std::isfinite (panValue) ? juce::jlimit (-1.0f, 1.0f, panValue) : 0.0f;
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo&)
{
    auto [left, right] = getChannelGains (faderPositionForAudio.load(), panForAudio.load());
    lastLeftGain = left;
    lastRightGain = right;
    lastMonoGain = juce::Decibels::decibelsToGain (volumeFaderPositionToDB (faderPositionForAudio.load()), minimumVolumeDb);
}

void VolumeAndPanPlugin::deinitialise() {}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& context)
{
    auto* buffer = context.destBuffer;

    if (buffer == nullptr || context.bufferNumSamples <= 0)
        return;

    auto start = context.bufferStartSample;
    auto numSamples = juce::jmin (context.bufferNumSamples, buffer->getNumSamples() - start);

    if (start < 0 || numSamples <= 0)
        return;

    auto position = faderPositionForAudio.load();

    // Only a buffer with exactly one channel takes this path. With two or more channels, channels
    // 0 and 1 get the pan gains and any further channels pass unchanged.
    if (buffer->getNumChannels() == 1)
    {
        // A mono signal has nowhere to pan to: the fader alone applies.
        auto gain = juce::Decibels::decibelsToGain (volumeFaderPositionToDB (position), minimumVolumeDb);
        buffer->applyGainRamp (0, start, numSamples, lastMonoGain, gain);
        // The mono and stereo paths keep separate last gains, so each path ramps from the gain it
        // last used.
        lastMonoGain = gain;
        return;
    }

    // Ramp from the last block's gains so that fader moves do not click.
    auto [left, right] = getChannelGains (position, panForAudio.load());
    buffer->applyGainRamp (0, start, numSamples, lastLeftGain, left);
    buffer->applyGainRamp (1, start, numSamples, lastRightGain, right);
    // Stored after applying, so the next block ramps from exactly where this one ended.
    lastLeftGain = left;
    lastRightGain = right;
}

} // namespace engine

/*
 * Measures each rendered block without changing it. applyToBuffer writes per-channel peak, RMS and
 * a rising peak hold into atomics, and getLevels and getAndResetPeakHold read them from another
 * thread. The audio side only raises the hold and the reader clears it, so each read of the hold
 * returns the highest peak since the previous read.
 */
#include "engine/plugins/LevelMeterPlugin.h"

namespace engine
{

LevelMeterPlugin::LevelMeterPlugin (PluginCreationInfo info) : Plugin (info) {}

LevelMeterPlugin::~LevelMeterPlugin() = default;

void LevelMeterPlugin::applyToBuffer (const PluginRenderContext& context)
{
    auto* buffer = context.destBuffer;

    if (buffer == nullptr || context.bufferNumSamples <= 0)
        return;

    auto start = context.bufferStartSample;
    // Clamps to what the buffer holds after start. For example, a 512-sample buffer with start 500
    // and 64 samples requested measures 12 samples.
    auto numSamples = juce::jmin (context.bufferNumSamples, buffer->getNumSamples() - start);

    if (start < 0 || numSamples <= 0)
        return;

    // Channels past maxChannels (2) are not measured, because each atomic array has only that many
    // slots.
    auto numChannels = juce::jmin (buffer->getNumChannels(), maxChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto peak = buffer->getMagnitude (channel, start, numSamples);
        auto rms = buffer->getRMSLevel (channel, start, numSamples);
        auto index = (size_t) channel;

        lastPeak[index].store (peak);
        lastRms[index].store (rms);

        // The message thread may reset the hold at any moment; only ever raise it.
        auto held = peakHold[index].load();

        // On failure compare_exchange_weak reloads held, so the loop retries only while peak is
        // still above whatever another thread stored. If a reset to zero lands in between, the new
        // peak is written over it.
        while (peak > held && ! peakHold[index].compare_exchange_weak (held, peak)) {}
    }

    // Holds the count of the latest block only, so a block with fewer channels lowers it.
    numChannelsMeasured = numChannels;
}

LevelMeterPlugin::Levels LevelMeterPlugin::getLevels (int channel) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return {};

    return { lastPeak[(size_t) channel].load(), lastRms[(size_t) channel].load() };
}

float LevelMeterPlugin::getAndResetPeakHold (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, maxChannels))
        return 0.0f;

    // exchange reads and clears in one step, so a peak stored between a separate read and reset
    // cannot be lost.
    return peakHold[(size_t) channel].exchange (0.0f);
}

} // namespace engine

#pragma once

#include "engine/plugins/Plugin.h"

#include <array>

namespace engine
{

// Measures what passes through it (and leaves the audio untouched). The audio thread stores each
// block's peak and RMS per channel in atomics; the message thread reads them.
class LevelMeterPlugin  : public Plugin
{
public:
    explicit LevelMeterPlugin (PluginCreationInfo);
    ~LevelMeterPlugin() override;

    static inline const char* xmlTypeName = "level";
    static constexpr int maxChannels = 2;

    juce::String getName() const override                   { return "Level Meter"; }
    juce::String getPluginType() const override             { return xmlTypeName; }
    juce::String getShortName (int) const override          { return "Meter"; }

    void applyToBuffer (const PluginRenderContext&) override;

    struct Levels
    {
        float peak = 0.0f;  // linear gain
        float rms = 0.0f;   // linear gain
    };

    // The last rendered block's levels of one channel (zero for channels never rendered).
    Levels getLevels (int channel) const noexcept;

    // The highest peak of a channel since the last call, then starts again from zero.
    float getAndResetPeakHold (int channel) noexcept;

    int getNumChannelsMeasured() const noexcept             { return numChannelsMeasured.load(); }

private:
    std::array<std::atomic<float>, maxChannels> lastPeak {}, lastRms {}, peakHold {};
    std::atomic<int> numChannelsMeasured { 0 };

    JUCE_DECLARE_NON_COPYABLE (LevelMeterPlugin)
};

} // namespace engine

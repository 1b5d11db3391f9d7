#pragma once

#include "plugins/framework/BasePlugin.h"

#include <map>

namespace engine
{
class PhaserPlugin;
}

// The built-in phaser, plugin type "Phaser", on the engine's "phaser". Parameters: "rate"
// (0.05 .. 5 Hz), "depth" (0 .. 1) and "feedback" (-0.95 .. 0.95); out-of-range values are clamped.
// Eight presets.
class PhaserPlugin  : public BasePlugin
{
public:
    ~PhaserPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    engine::PhaserPlugin* getPhaserPlugin() const;

    // Preset name to parameter name to value; shared by every instance, never changed.
    static const std::map<juce::String, std::map<juce::String, float>> presets;
};

#pragma once

#include "plugins/framework/BasePlugin.h"

#include <map>

namespace engine
{
class EqualiserPlugin;
}

// The built-in four-band equaliser, plugin type "EQ", on the engine's "4bandEq". Parameter names
// join a band ("low", "mid1", "mid2", "high") and a band parameter ("gain" -24 .. 24 dB, "freq"
// 20 .. 20000 Hz, "q" 0.1 .. 10) with an underscore, as in "low_gain"; out-of-range values are
// clamped. Eleven presets; a new equaliser starts "flat".
class EQPlugin  : public BasePlugin
{
public:
    ~EQPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    // Band 0 (low) to 3 (high); param "gain", "freq" or "q".
    bool setBandParameter (int band, const juce::String& param, float value);

    engine::EqualiserPlugin* getEQPlugin() const;

    // Preset name to parameter name to value; shared by every instance, never changed.
    static const std::map<juce::String, std::map<juce::String, float>> presets;
};

#pragma once

#include "plugins/framework/BasePlugin.h"

#include <map>

namespace engine
{
class ChorusPlugin;
}

// The built-in chorus, plugin type "Chorus", on the engine's "chorus". Parameters: "speedHz" or
// "rate" (0.1 .. 10 Hz), "depthMs" or "depth" (0 .. 10 ms), "mixProportion" or "mix" (0 .. 1) and
// "width" (0 .. 1); out-of-range values are clamped. Eight presets.
class ChorusPlugin  : public BasePlugin
{
public:
    ~ChorusPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    engine::ChorusPlugin* getChorusPlugin() const;

    // Preset name to parameter name to value; shared by every instance, never changed.
    static const std::map<juce::String, std::map<juce::String, float>> presets;
};

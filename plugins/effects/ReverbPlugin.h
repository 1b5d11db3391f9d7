#pragma once

#include "plugins/effects/EffectPresetTable.h"
#include "plugins/framework/BasePlugin.h"

namespace engine
{
class ReverbPlugin;
}

// The built-in reverb, plugin type "Reverb": one engine "reverb" on the track, named parameters
// with aliases (each 0..1, clamped; freeze as on/off) and twelve room presets.
class ReverbPlugin  : public BasePlugin
{
public:
    ReverbPlugin();
    ~ReverbPlugin() override;

    bool initialize (engine::Track*, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree&) override;

    void initializePresets();
    bool setReverbParameter (const juce::String& name, float value);
    engine::ReverbPlugin* getReverbPlugin() const;

private:
    EffectPresetTable presets;
};

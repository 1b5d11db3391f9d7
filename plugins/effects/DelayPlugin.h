#pragma once

#include "plugins/effects/EffectPresetTable.h"
#include "plugins/framework/BasePlugin.h"

namespace engine
{
class DelayPlugin;
}

// The built-in delay, plugin type "Delay": one engine "delay" on the track. Times travel in
// seconds and are stored as whole milliseconds; feedback in dB; fourteen presets.
class DelayPlugin  : public BasePlugin
{
public:
    DelayPlugin();
    ~DelayPlugin() override;

    bool initialize (engine::Track*, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree&) override;

    void initializePresets();
    bool setDelayParameter (const juce::String& name, float value);
    engine::DelayPlugin* getDelayPlugin() const;

private:
    EffectPresetTable presets;
};

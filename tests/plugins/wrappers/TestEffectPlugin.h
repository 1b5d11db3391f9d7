#pragma once

#include "plugins/framework/BasePlugin.h"

// Test wrapper "TestEffect" on the engine type "testEffect": one parameter "gain" (0..2,
// clamped), presets "unity" and "half".
class TestEffectPlugin  : public BasePlugin
{
public:
    TestEffectPlugin();
    ~TestEffectPlugin() override;

    bool initialize (engine::Track*, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree&) override;
};

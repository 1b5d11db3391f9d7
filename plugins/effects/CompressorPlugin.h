#pragma once

#include "plugins/effects/EffectPresetTable.h"
#include "plugins/framework/BasePlugin.h"

namespace engine
{
class CompressorPlugin;
}

// The built-in compressor, plugin type "Compressor": one engine "compressor" on the track.
// Threshold travels in dB and is stored as a gain; the ratio is stored as its reciprocal; values
// are reported back in the engine's units. Twelve presets.
class CompressorPlugin  : public BasePlugin
{
public:
    CompressorPlugin();
    ~CompressorPlugin() override;

    bool initialize (engine::Track*, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree&) override;

    void initializePresets();
    bool setCompressorParameter (const juce::String& name, float value);
    engine::CompressorPlugin* getCompressorPlugin() const;

private:
    EffectPresetTable presets;
};

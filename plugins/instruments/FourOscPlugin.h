#pragma once

#include "plugins/framework/BasePlugin.h"

#include <optional>

namespace engine
{
class FourOscPlugin;
}

// Wrapper of type "FourOsc": one engine four-oscillator synth ("4osc") on a track, started from
// the preset "default". The front end names parameters as category and name joined by a point
// ("osc0.waveShape", "filterEnv.attack", "master.volume"); each known name writes one property of
// the engine plugin's state. Oscillators and LFOs count from 0 on the front end, from 1 in the
// engine's property names.
//
// Values are checked before they are written: a value that is not a finite number is refused,
// and a value outside the property's range is clamped into it, so no request can push the synth
// into a state it cannot render.
class FourOscPlugin  : public BasePlugin
{
public:
    FourOscPlugin();
    ~FourOscPlugin() override;

    bool initialize (engine::Track* track, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree& state) override;

    // The kept engine plugin as the engine's synth, or null (none kept, or of another class).
    engine::FourOscPlugin* getFourOscPlugin() const;

    bool setFourOscParameter (const juce::String& category, const juce::String& name, float value);

    bool setOscillatorParameter (int oscillator, const juce::String& name, float value);
    bool setLFOParameter (int lfo, const juce::String& name, float value);
    bool setFilterParameter (const juce::String& name, float value);
    bool setEnvelopeParameter (const juce::String& envelope, const juce::String& name, float value);
    bool setEffectParameter (const juce::String& effect, const juce::String& name, float value);
    bool setMasterParameter (const juce::String& name, float value);
    bool setVoiceParameter (const juce::String& name, float value);

private:
    // Writes one engine property (no undo) as received; returns the value written,
    // or nothing for a value that is not a finite number (the state is then left unchanged).
    std::optional<float> writeProperty (const juce::String& property, float value);

    JUCE_DECLARE_NON_COPYABLE (FourOscPlugin)
};

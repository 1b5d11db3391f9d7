#pragma once

#include "engine/plugins/effects/EffectPlugin.h"

namespace engine
{

// A feedback echo per channel. Settings in the tree: "length" (int, milliseconds, 1..5000),
// "feedback" (dB, each repeat this much quieter than the one before; 0 dB at most) and "mix"
// (0..1: the input is heard at 1 - mix, the echoes at mix).
class DelayPlugin  : public EffectPlugin
{
public:
    explicit DelayPlugin (PluginCreationInfo);
    ~DelayPlugin() override;

    static inline const char* xmlTypeName = "delay";

    juce::String getName() const override                   { return "Delay"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    static constexpr int minLengthMs = 1, maxLengthMs = 5000;
    static constexpr float minFeedbackDb = -100.0f, maxFeedbackDb = 0.0f;

    // Written without undo; assigning one writes its tree property.
    juce::CachedValue<int> lengthMs;
    juce::CachedValue<float> feedbackDb, mix;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;

    std::atomic<float> lengthMsForAudio, feedbackGainForAudio, mixForAudio;

    // Audio thread: a new time glides (the echo slides in pitch briefly rather than clicking).
    juce::SmoothedValue<float> delaySamples, feedbackGain, wetGain;

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    float targetDelaySamples() const noexcept;

    JUCE_DECLARE_NON_COPYABLE (DelayPlugin)
};

} // namespace engine

#pragma once

#include "engine/plugins/effects/EffectPlugin.h"

#include <array>

namespace engine
{

// A feedback echo per channel. Settings in the tree: "length" (int, milliseconds, 1..5000),
// "feedback" (dB, each repeat this much quieter than the one before; 0 dB at most) and "mix"
// (0..1: the input is heard at 1 - mix, the echoes at mix).
//
// At 0 dB the repeats hold their level like a looper's. What goes back into the line passes a
// DC blocker (a loop of gain 1 would otherwise pile up any offset, and at the shortest times
// the input's lowest frequencies with it) and a soft saturation that is exact up to -6 dBFS and
// bends smoothly towards full scale above it: input that keeps coming on top of repeats that do
// not fade thickens the sound, but never drives it past full scale.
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

    // The feedback path's high-pass: y = g (x - x') + r y', with g = (1 + r) / 2 so that its gain
    // stays at or below 1 at every frequency (the loop then never gains anywhere).
    struct DcBlocker
    {
        float lastInput = 0.0f, lastOutput = 0.0f;

        float process (float input, float pole, float gain) noexcept
        {
            lastOutput = gain * (input - lastInput) + pole * lastOutput;
            lastInput = input;
            return lastOutput;
        }
    };

    std::array<DcBlocker, maxChannels> dcBlockers {};
    float dcBlockerPole = 0.0f, dcBlockerGain = 1.0f;

    std::atomic<float> lengthMsForAudio, feedbackGainForAudio, mixForAudio;

    // Audio thread: a new time glides (the echo slides in pitch briefly rather than clicking).
    juce::SmoothedValue<float> delaySamples, feedbackGain, wetGain;

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    float targetDelaySamples() const noexcept;

    // What goes back into the line: itself up to the knee, then bending towards full scale.
    static float saturate (float) noexcept;

    JUCE_DECLARE_NON_COPYABLE (DelayPlugin)
};

} // namespace engine

#pragma once

#include "engine/plugins/ParameterWithStateValue.h"
#include "engine/plugins/effects/EffectPlugin.h"

namespace engine
{

// A stereo-linked feed-forward compressor with a hard knee. Settings in the tree: "threshold"
// (linear gain), "ratio" (the reciprocal of the compression ratio: 0.25 is 4:1, 0 limits),
// "attack" and "release" (ms), "outputDb" (make-up gain, dB).
//
// The level is the signal's RMS over a few milliseconds, read so that a steady sine reads its
// peak level (a sine at -6 dBFS peak is -6 dB; AES17's convention). Above the threshold each dB
// comes out as `ratio` dB. The gain reduction moves with JUCE's ballistics: a step is 99.8%
// covered after the attack time when the reduction grows, after the release time when it shrinks.
class CompressorPlugin  : public EffectPlugin
{
public:
    explicit CompressorPlugin (PluginCreationInfo);
    ~CompressorPlugin() override;

    static inline const char* xmlTypeName = "compressor";

    juce::String getName() const override                   { return "Compressor"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    // The engine's own limits: threshold -60..0 dB as a gain, ratio reciprocal 0..1.
    static constexpr float minThresholdGain = 0.001f, maxThresholdGain = 1.0f;

    void setThreshold (float gain);     // clamped to the limits; NaN ignored
    float getThreshold() const;
    void setRatio (float reciprocal);   // clamped to 0..1; NaN ignored
    float getRatio() const;

    ParameterWithStateValue thresholdGain, ratio, attackMs, releaseMs, outputDb;

private:
    // Detector: RMS per channel; gain computer in dB; the reduction smoothed by attack/release.
    juce::dsp::BallisticsFilter<float> levelDetector, reductionBallistics;
    juce::SmoothedValue<float> makeUpDb;

    std::atomic<float> thresholdDbForAudio, slopeForAudio, attackMsForAudio, releaseMsForAudio, outputDbForAudio;

    // Audio thread: the ballistics' times as last set (setting them costs an exp()).
    float appliedAttackMs = -1.0f, appliedReleaseMs = -1.0f;

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    void applyTimes() noexcept;

    JUCE_DECLARE_NON_COPYABLE (CompressorPlugin)
};

} // namespace engine

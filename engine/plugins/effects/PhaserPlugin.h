#pragma once

#include "engine/plugins/effects/EffectPlugin.h"
#include "engine/plugins/effects/StereoPhaser.h"

#include <atomic>

namespace engine
{

// Phaser: a chain of all-pass stages whose frequency a sine LFO sweeps, mixed with the dry
// signal so the sweeping notches appear. Its tree holds "rate" (LFO rate, Hz), "depth" (0 .. 1,
// how deep the notches cut: 0 leaves the sound dry) and "feedback" (-0.95 .. 0.95). Written
// without undo; read on the audio thread through atomics.
class PhaserPlugin  : public EffectPlugin
{
public:
    explicit PhaserPlugin (PluginCreationInfo);
    ~PhaserPlugin() override;

    static inline const char* xmlTypeName = "phaser";

    static constexpr float defaultRate = 0.5f, defaultDepth = 0.5f, defaultFeedback = 0.3f;
    static constexpr float minRateHz = 0.01f, maxRateHz = 20.0f;
    static constexpr float maxFeedback = 0.95f;     // beyond it the loop rings on and on

    juce::String getName() const override                   { return "Phaser"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    juce::CachedValue<float> rate, depth, feedback;

private:
    StereoPhaser phaser;

    std::atomic<float> rateForAudio { defaultRate }, depthForAudio { defaultDepth }, feedbackForAudio { defaultFeedback };

    // Audio thread: what the phaser was last given, so unchanged settings are not passed again.
    float appliedRate = -1.0f, appliedDepth = -1.0f, appliedFeedback = -2.0f;

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    void applySettings() noexcept;

    JUCE_DECLARE_NON_COPYABLE (PhaserPlugin)
};

} // namespace engine

#pragma once

#include "engine/plugins/effects/EffectPlugin.h"
#include "engine/plugins/effects/StereoChorus.h"

#include <atomic>

namespace engine
{

// Stereo chorus. Its tree holds "speedHz" (LFO rate, Hz), "depthMs" (the LFO's swing either side
// of the centre delay, ms), "mixProportion" (0 dry .. 1 wet) and "width" (0 .. 1, how far apart
// the two channels' LFOs run). Written without undo; read on the audio thread through atomics.
class ChorusPlugin  : public EffectPlugin
{
public:
    explicit ChorusPlugin (PluginCreationInfo);
    ~ChorusPlugin() override;

    static inline const char* xmlTypeName = "chorus";

    static constexpr float defaultSpeedHz = 1.0f, defaultDepthMs = 3.0f,
                           defaultMixProportion = 0.5f, defaultWidth = 0.5f;

    juce::String getName() const override                   { return "Chorus"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    juce::CachedValue<float> speedHz, depthMs, mixProportion, width;

private:
    StereoChorus chorus;

    std::atomic<float> speedForAudio { defaultSpeedHz }, depthForAudio { defaultDepthMs },
                       mixForAudio { defaultMixProportion }, widthForAudio { defaultWidth };

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    StereoChorus::Parameters getParametersForAudio() const noexcept;

    JUCE_DECLARE_NON_COPYABLE (ChorusPlugin)
};

} // namespace engine

#pragma once

#include "engine/plugins/Plugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

// The track fader: gain by the fader law, then constant-power pan (-3 dB each side at centre).
// "volume" is the fader position 0..1, "pan" -1 (left) .. 1 (right). Both are written without
// undo and read on the audio thread through atomics.
class VolumeAndPanPlugin  : public Plugin
{
public:
    explicit VolumeAndPanPlugin (PluginCreationInfo);
    ~VolumeAndPanPlugin() override;

    static inline const char* xmlTypeName = "volume";

    juce::String getName() const override                   { return "Volume & Pan"; }
    juce::String getPluginType() const override             { return xmlTypeName; }
    juce::String getShortName (int) const override          { return "Vol"; }

    juce::CachedValue<float> volume, pan;

    void setSliderPos (float position);             // clamped to 0..1
    float getSliderPos() const;
    void setVolumeDb (float dB);
    float getVolumeDb() const;
    void setPan (float newPan);                     // clamped to -1..1
    float getPan() const;

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    // Left and right gains for a fader position and pan, as applied to the audio.
    static std::pair<float, float> getChannelGains (float faderPosition, float pan) noexcept;

private:
    std::atomic<float> faderPositionForAudio { 0.0f }, panForAudio { 0.0f };
    // Audio-thread only: the gains the last block ended on.
    float lastLeftGain = 0.0f, lastRightGain = 0.0f, lastMonoGain = 0.0f;

    void pluginStatePropertyChanged (const juce::Identifier&) override;
    void updateAtomics();

    JUCE_DECLARE_NON_COPYABLE (VolumeAndPanPlugin)
};

} // namespace engine

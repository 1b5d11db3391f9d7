#pragma once

#include "engine/plugins/effects/EffectPlugin.h"
#include "engine/plugins/effects/RoomReverb.h"

namespace engine
{

// A stereo room reverb (see RoomReverb). Its settings, each 0..1, live in the tree
// as "roomSize", "damp", "wet", "dry", "width" and "mode" (freeze: 1 holds the tail forever and
// lets no new sound in). "dry" 1 passes the input at unity gain.
class ReverbPlugin  : public EffectPlugin
{
public:
    explicit ReverbPlugin (PluginCreationInfo);
    ~ReverbPlugin() override;

    static inline const char* xmlTypeName = "reverb";

    juce::String getName() const override                   { return "Reverb"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    // Each setter clamps to 0..1 and ignores NaN; the tree is written without undo.
    void setRoomSize (float);
    float getRoomSize() const;
    void setDamp (float);
    float getDamp() const;
    void setWet (float);
    float getWet() const;
    void setDry (float);
    float getDry() const;
    void setWidth (float);
    float getWidth() const;
    void setMode (float);
    float getMode() const;

    juce::CachedValue<float> roomSizeValue, dampValue, wetValue, dryValue, widthValue, modeValue;

private:
    RoomReverb reverb;

    // Message thread writes, audio thread reads; `parametersChanged` says a new set is waiting.
    std::atomic<float> roomSizeForAudio, dampForAudio, wetForAudio, dryForAudio, widthForAudio, modeForAudio;
    std::atomic<bool> parametersChanged { true };

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    RoomReverb::Parameters getParametersForAudio() const noexcept;

    JUCE_DECLARE_NON_COPYABLE (ReverbPlugin)
};

} // namespace engine

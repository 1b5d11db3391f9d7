#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace engine
{

// Base of the built-in audio effects. It prepares the effect's DSP at the rate the graph renders
// at, hands the effect the track's buffer in place in pieces no longer than it was prepared for,
// clears the effect's state on reset() and when the effect is switched back on (so a tail from
// before a bypass never comes back), and keeps non-finite samples out of the output.
//
// Subclasses keep their settings in their tree, refresh atomics from it in
// effectPropertyChanged (message thread) and read those atomics in processEffect (audio thread).
class EffectPlugin  : public Plugin
{
public:
    explicit EffectPlugin (PluginCreationInfo);
    ~EffectPlugin() override;

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;
    void reset() override;

    // Effects keep sounding (tails) after their input has gone quiet.
    bool producesAudioWhenNoAudioInput() override   { return true; }

    static constexpr int maxChannels = 2;

protected:
    // Message thread, while the effect is not rendering: allocate and size everything here.
    virtual void prepareEffect (const juce::dsp::ProcessSpec&) = 0;

    // Audio thread (or message thread right after prepareEffect): clear delay lines, filters,
    // envelopes; jump smoothed settings to their targets. No allocation.
    virtual void resetEffect() noexcept = 0;

    // Audio thread: process the block in place. Never longer than the prepared maximum block.
    virtual void processEffect (juce::dsp::AudioBlock<float>&) noexcept = 0;

    // Message thread: a property of the plugin's own tree changed.
    virtual void effectPropertyChanged (const juce::Identifier&) {}

    double getPreparedSampleRate() const noexcept   { return preparedSpec.sampleRate; }

private:
    juce::dsp::ProcessSpec preparedSpec { 44100.0, 512, maxChannels };
    std::atomic<bool> prepared { false };
    std::atomic<bool> resetRequested { false };

    void pluginStatePropertyChanged (const juce::Identifier&) override;

    // Replaces any NaN or infinity in the block with silence; true when it had to.
    static bool silenceNonFinite (juce::dsp::AudioBlock<float>&) noexcept;

    JUCE_DECLARE_NON_COPYABLE (EffectPlugin)
};

} // namespace engine

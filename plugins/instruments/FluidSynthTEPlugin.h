#pragma once

#include "engine/plugins/Plugin.h"
#include "plugins/framework/WrapperLink.h"

#include <juce_audio_basics/juce_audio_basics.h>

class FluidSynthPlugin;

// The engine plugin type "fluidsynth" that the SoundFont player puts on its track. It renders,
// saves and restores only through the wrapper that created it; without that wrapper (an edit
// read from a file, or a wrapper that has gone) it is silent and does nothing.
//
// The road back to the wrapper is a WrapperLink: the wrapper severs it before it is destroyed,
// waiting for a render already inside it, so the engine may keep this plugin as long as it likes.
class FluidSynthTEPlugin  : public engine::Plugin
{
public:
    explicit FluidSynthTEPlugin (engine::PluginCreationInfo info);
    ~FluidSynthTEPlugin() override;

    static inline const char* xmlTypeName = "fluidsynth";

    juce::String getSelectableDescription() const override;
    void flushPluginStateToValueTree() override;
    juce::String getName() const override;
    juce::String getPluginType() const override;
    juce::String getVendor() const override;
    juce::String getShortName (int suggestedLength) const override;
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;
    void reset() override;
    int getNumOutputChannelsGivenInputs (int numInputChannels) override;
    bool producesAudioWhenNoAudioInput() override;
    bool takesAudioInput() override;
    bool takesMidiInput() override;
    bool isSynth() override;
    bool canBeAddedToFolderTrack() override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    // Set once by the wrapper on the message thread, right after the plugin joined its track
    // and before any graph can render it.
    void setFluidSynthPlugin (WrapperLink::Ptr wrapperLink);

    // Through the wrapper; false or 0 without it.
    bool loadSoundFont (const juce::String& path);
    bool setProgram (int channel, int bank, int program);
    void setParameter (const juce::String& name, float value);
    float getParameter (const juce::String& name) const;

    bool isLinked() const noexcept;

private:
    WrapperLink::Ptr fluidSynthPlugin;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::AudioBuffer<float> renderBuffer;

    // Graphs that prepared the plugin and have not released it yet (message thread). With none,
    // nothing renders the player, so a new graph's synthesizer may take over its idle one's parse.
    int graphsPrepared = 0;

    // The block's MIDI, with room reserved when the plugin is prepared so that filling it does
    // not allocate on the render thread.
    juce::MidiBuffer blockMidi;

    JUCE_DECLARE_NON_COPYABLE (FluidSynthTEPlugin)
};

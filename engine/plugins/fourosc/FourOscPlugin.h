#pragma once

#include "engine/plugins/Plugin.h"
#include "engine/plugins/fourosc/FourOscModMatrix.h"
#include "engine/plugins/fourosc/FourOscParameters.h"

#include <array>
#include <atomic>
#include <memory>

namespace engine
{
namespace fourosc { class Synth; }

// The built-in four-oscillator subtractive synth. Its sound is the 92 properties of its PLUGIN
// tree and the MODMATRIX child (see fourosc/Properties.md); the message thread turns them into
// atomics and a matrix copy that the audio thread picks up at the start of each block.
class FourOscPlugin  : public Plugin
{
public:
    explicit FourOscPlugin (PluginCreationInfo);
    ~FourOscPlugin() override;

    static inline const char* xmlTypeName = "4osc";

    juce::String getName() const override                   { return "4OSC"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    bool isSynth() override                                 { return true; }
    bool takesMidiInput() override                          { return true; }
    bool takesAudioInput() override                         { return false; }
    int getNumOutputChannelsGivenInputs (int) override      { return 2; }

    // A state is a whole patch: every synth property absent from the source goes back to its
    // default, and the source's children (the modulation matrix among them) replace ours.
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    // The value the audio thread uses (clamped, NaN replaced by the default).
    float getParameterValue (fourosc::Param) const noexcept;
    // The matrix as last read from the tree.
    fourosc::ModMatrix getModMatrix() const;

    // Notes currently sounding (including releases); for tests and meters.
    int getNumActiveVoices() const noexcept     { return activeVoices.load (std::memory_order_relaxed); }

private:
    std::array<std::atomic<float>, (size_t) fourosc::numParams> values;

    // The matrix crosses to the audio thread by copy under a lock the audio thread only tries.
    mutable juce::SpinLock matrixLock;
    fourosc::ModMatrix pendingMatrix;
    std::atomic<bool> matrixChanged { true };

    struct ChildListener;
    std::unique_ptr<ChildListener> childListener;

    std::unique_ptr<fourosc::Synth> synth;
    std::atomic<int> activeVoices { 0 };
    std::array<float, (size_t) fourosc::numParams> blockValues {};

    void pluginStatePropertyChanged (const juce::Identifier&) override;
    void readParameter (int index);
    void readAllParameters();
    void readModMatrix();
    void pickUpModMatrix();

    JUCE_DECLARE_NON_COPYABLE (FourOscPlugin)
};

} // namespace engine

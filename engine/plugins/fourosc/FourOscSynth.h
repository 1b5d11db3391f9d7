#pragma once

#include "engine/plugins/fourosc/FourOscModMatrix.h"
#include "engine/plugins/fourosc/FourOscParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace engine::fourosc
{

// The synth's sound engine: voices, modulation and effects. Audio thread only, apart from
// prepare() and reset(), which the message thread calls while nothing renders.
class Synth
{
public:
    Synth();
    ~Synth();

    // Allocates every voice and effect buffer; nothing allocates after this.
    void prepare (double sampleRate, int maxBlockSize);
    void reset();
    double getSampleRate() const noexcept;

    // The current property values (numParams floats, already sanitised). `snap` skips the glide.
    void setParameters (const float* values, bool snap) noexcept;
    void setModMatrix (const ModMatrix&) noexcept;
    void setTempo (double bpm, double startBeat) noexcept;

    void handleMidiMessage (const juce::MidiMessage&) noexcept;
    // Stop, seek or loop wrap: every voice fades out quickly.
    void silenceAllNotes() noexcept;

    // Adds the next numSamples of output to left and right (right may be null: mono sum).
    void render (float* left, float* right, int numSamples) noexcept;

    int getNumActiveVoices() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (Synth)
};

} // namespace engine::fourosc

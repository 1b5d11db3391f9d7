#pragma once

#include "engine/plugins/sampler/InterpolationKernel.h"
#include "engine/plugins/sampler/SamplerSoundSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

/** One sounding note of the sampler: a sound read from its start at a pitch ratio, shaped by an
    ADSR envelope. Everything here runs on the audio thread without allocating.
*/
class SamplerVoice
{
public:
    SamplerVoice() = default;

    void prepare (double outputSampleRate) noexcept;

    /** Starts the sound of `set` for a note. The voice counts itself into the set until it ends. */
    void start (const SamplerSoundSet& set, const SamplerSound& sound, int channel, int note, int velocity,
                const juce::ADSR::Parameters& envelope, juce::uint64 startOrder) noexcept;

    /** Key released: the envelope goes into its release. */
    void release() noexcept;

    /** Fades out within a few milliseconds (a stolen voice, a seek). */
    void fadeOut() noexcept;

    /** Ends at once: nothing more is heard. */
    void stop() noexcept;

    bool isActive() const noexcept              { return sound != nullptr; }
    bool isReleased() const noexcept            { return released; }
    bool isFadingOut() const noexcept           { return fadeSamplesLeft >= 0; }
    bool plays (int channel, int note) const noexcept  { return isActive() && midiChannel == channel && midiNote == note; }
    juce::uint64 getStartOrder() const noexcept { return startOrder; }

    void setEnvelope (const juce::ADSR::Parameters& envelope) noexcept;

    /** Adds numSamples frames to left and right. pitchFactor multiplies the note's own ratio
        (pitch bend). Ends the voice when the sample or the envelope is over.
    */
    void render (float* left, float* right, int numSamples, double pitchFactor) noexcept;

    // How long a stolen or silenced voice takes to fade.
    static constexpr double fadeOutSeconds = 0.003;

private:
    const SamplerSoundSet* set = nullptr;
    const SamplerSound* sound = nullptr;
    juce::ADSR adsr;
    double outputRate = 44100.0;
    double position = 0.0;         // in frames of the sample's own rate (level 0)
    double baseRatio = 1.0;        // level-0 frames per output frame, before the pitch bend
    float leftGain = 1.0f, rightGain = 1.0f;
    int midiChannel = 0, midiNote = -1;
    bool released = false;
    int fadeSamplesLeft = -1;      // >= 0 while fading out
    int fadeSamplesTotal = 1;
    juce::uint64 startOrder = 0;
};

} // namespace engine

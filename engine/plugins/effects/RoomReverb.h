#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace engine
{

/** A stereo room reverb of the classic Schroeder-Moorer kind: eight damped feedback combs in
    parallel, then four all-passes in series, per channel, the right channel's lines a little
    longer than the left's for width. Its settings, each 0..1, and its sound are those of
    juce::Reverb (the settings of a saved edit keep meaning what they meant).

    What it does not share with that one is its trick against denormals: adding and taking away
    0.1 rounds every value in the tanks to a grid of about 7.5e-9, and a comb whose next value
    rounds back to the same step never decays further, so every tail stopped on a floor near
    -140 dBFS that never went away. Here the tanks decay freely; the render thread flushes
    denormals to zero (see EffectPlugin::applyToBuffer), so a tail falls all the way to zero.

    prepare() allocates (message thread); the rest does not.
*/
class RoomReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    void setParameters (const Parameters&) noexcept;
    void prepare (const juce::dsp::ProcessSpec&);
    void reset() noexcept;

    /** In place, on one channel (mono) or two. */
    void process (juce::dsp::AudioBlock<float>&) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4, numChannels = 2;

    // The blocks are worked through in chunks of at most this many samples, with the chunk's
    // settings laid out per sample on the stack.
    static constexpr int maxChunk = 256;

    // One delay line of a fixed length, read and written at one place that moves on a sample.
    struct Line
    {
        std::vector<float> samples;
        int index = 0;

        void setLength (int length);
        void clear() noexcept;

        float* current() noexcept               { return samples.data() + index; }
        // How many samples from here can be read and written in one run before the place wraps.
        int samplesBeforeWrap() const noexcept  { return (int) samples.size() - index; }
        void advance (int numSamples) noexcept  { index += numSamples; if (index == (int) samples.size()) index = 0; }
    };

    struct Comb
    {
        Line line;
        float damped = 0.0f;    // the one-pole low-pass in the loop
    };

    struct AllPass
    {
        Line line;
    };

    static constexpr float allPassFeedback = 0.5f;

    std::array<std::array<Comb, numCombs>, numChannels> combs;
    std::array<std::array<AllPass, numAllPasses>, numChannels> allPasses;

    Parameters parameters;
    float inputGain = 0.0f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // One chunk's settings, sample by sample (the same value throughout while none glides).
    struct ChunkSettings
    {
        float damp[maxChunk], loop[maxChunk], dry[maxChunk], wet1[maxChunk], wet2[maxChunk];
        bool steady = false;        // damp and loop the same all chunk
    };

    void applyParameters() noexcept;
    void fillSettings (ChunkSettings&, int numSamples, bool stereo) noexcept;
    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    // The combs of one channel (one bank) or of both, each bank to its own output.
    template <int numBanks>
    static void processCombs (std::array<Comb, numCombs>* const* banks, const float* input,
                              const ChunkSettings&, float* const* outputs, int numSamples) noexcept;
    static void processAllPasses (std::array<AllPass, numAllPasses>&, float* samples, int numSamples) noexcept;
};

} // namespace engine

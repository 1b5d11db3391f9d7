#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace engine
{

/** Six first-order all-pass stages in series per channel, their corner swept logarithmically
    around a centre frequency by a sine LFO, with the chain's output fed back to its input and
    mixed with the dry signal: where the chain's phase turns by 180 degrees the mix cancels.

    The same structure and sound as juce::dsp::Phaser (trapezoidal all-pass stages, the sweep on
    the log scale of 20 Hz .. 20 kHz, feedback subtracted at the input, linear dry/wet mix, mix
    and feedback gliding over 50 ms), written again for speed: that one computes every stage's
    corner with std::tan every four samples and mixes through a dry/wet mixer's delay line. Here
    the corner is computed once per control interval and its coefficient glided linearly between,
    all stages share it, and the stages run in pairs with two operations on the signal's path per
    pair.

    prepare() is for the message thread; the rest neither allocates nor blocks.
*/
class StereoPhaser
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numStages = 6;     // even: the stages are run in pairs

    void prepare (double sampleRate);

    /** Clears the stages and the feedback, restarts the LFO; mix and feedback jump to their targets. */
    void reset() noexcept;

    void setRate (float hz) noexcept;

    /** The centre of the sweep, and how far it swings either side: 1 reaches across half of
        the 20 Hz .. 20 kHz log scale each way. Takes effect at the next control point.
    */
    void setSweep (float newCentreHz, float depth) noexcept;

    /** -1 .. 1 (kept inside by the caller): the chain's output subtracted at its input. Glides. */
    void setFeedback (float) noexcept;

    /** 0 dry .. 1 wet. Glides. */
    void setMix (float) noexcept;

    /** In place, on up to maxChannels channels. */
    void process (juce::dsp::AudioBlock<float>) noexcept;

private:
    static constexpr int controlInterval = 32;      // samples between exact corner frequencies
    static constexpr double glideSeconds = 0.05;
    static constexpr float lowestCornerHz = 20.0f, highestCornerHz = 20000.0f;
    static constexpr double highestCornerAsFractionOfRate = 0.49;   // the all-pass degrades beyond

    double sampleRate = 44100.0;
    float rateHz = 0.0f, centreHz = 1000.0f, sweepDepth = 0.0f;
    double lfoPhase = 0.0, lfoPhaseIncrement = 0.0;
    float centreOnLogScale = 0.5f, lfoSwing = 0.0f;
    float logScaleTop = highestCornerHz;
    float coefficientAtIntervalStart = 0.0f;

    juce::SmoothedValue<float> feedback, wet;

    std::array<std::array<float, numStages>, maxChannels> stageState {};
    std::array<float, maxChannels> fedBack {};

    float coefficientAt (double phase) const noexcept;

    template <int numChannels>
    void processInterval (float* const* channels, int numSamples, float coefficientStart, float coefficientStep) noexcept;
};

} // namespace engine

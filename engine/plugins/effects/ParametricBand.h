#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace engine
{

/** One band of a parametric equaliser: a peaking (bell) filter per channel, so the band's gain
    applies exactly at its frequency and fades out either side, more narrowly the higher its Q.

    New settings glide over a short time (gain in dB linearly, frequency and Q by ratio) and the
    coefficients follow every few samples meanwhile, so moving a band does not click.
    prepare() allocates (message thread); the rest does not.
*/
class ParametricBand
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float minGainDb = -24.0f, maxGainDb = 24.0f;
    static constexpr float minFrequencyHz = 20.0f, maxFrequencyHz = 20000.0f;
    static constexpr float minQ = 0.1f, maxQ = 10.0f;

    struct Settings
    {
        float gainDb = 0.0f;
        float frequencyHz = 1000.0f;
        float q = 0.7f;
    };

    void prepare (double sampleRate, const Settings&);

    /** Clears the filters' memory; settings jump to their targets. */
    void reset() noexcept;

    void setTarget (const Settings&) noexcept;

    /** In place, on up to maxChannels channels. */
    void process (juce::dsp::AudioBlock<float>) noexcept;

private:
    static constexpr double smoothingSeconds = 0.05;
    static constexpr int samplesPerCoefficientUpdate = 16;
    // Bells close to half the sample rate lose their shape; keep the centre below it.
    static constexpr double highestCentreAsFractionOfRate = 0.49;

    double sampleRate = 44100.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainDb;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequencyHz, q;

    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    std::array<juce::dsp::IIR::Filter<float>, maxChannels> filters;

    bool isGliding() const noexcept;
    void updateCoefficients (float newGainDb, float newFrequencyHz, float newQ) noexcept;
    void filter (juce::dsp::AudioBlock<float>) noexcept;
};

} // namespace engine

#pragma once

#include <juce_dsp/juce_dsp.h>

namespace engine
{

/** One band of a parametric equaliser: a bell whose gain applies exactly at its centre frequency
    and fades out either side, more narrowly the higher its Q.

    Built as the dry signal plus a scaled band-pass from juce::dsp::StateVariableTPTFilter rather
    than as a juce::dsp::IIR biquad: the same curve, but the state-variable form stays clean while
    its settings move, where a biquad's direct form throws transients each time its coefficients
    jump. New settings glide over a short time (gain in dB linearly, frequency and Q by ratio),
    recomputed every sample meanwhile, so moving a band does not click.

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

    /** Clears the filter's memory; settings jump to their targets. */
    void reset() noexcept;

    void setTarget (const Settings&) noexcept;

    /** In place, on up to maxChannels channels. */
    void process (juce::dsp::AudioBlock<float>) noexcept;

private:
    static constexpr double glideSeconds = 0.05;
    // The band-pass loses its shape close to half the sample rate; keep the centre below it.
    static constexpr double highestCentreAsFractionOfRate = 0.49;

    double sampleRate = 44100.0;
    bool isPrepared = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainDb;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequencyHz, q;

    juce::dsp::StateVariableTPTFilter<float> bandPass;
    float bandPassWeight = 0.0f;    // how much band-pass the bell adds to the dry signal

    bool isGliding() const noexcept;
    void applySettings (float newGainDb, float newFrequencyHz, float newQ) noexcept;
};

} // namespace engine

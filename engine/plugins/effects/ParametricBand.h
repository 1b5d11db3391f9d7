#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace engine
{

/** One band of a parametric equaliser, of one of three shapes:
    - a bell, whose gain applies exactly at its centre frequency and fades out either side, more
      narrowly the higher its Q;
    - a low shelf, whose gain applies to everything below its corner frequency;
    - a high shelf, whose gain applies to everything above it.
    A shelf reaches half its gain (in dB) at its corner; its Q sets how steeply it gets there
    (0.7 is the steepest without a bump either side of the corner; more gives a bump).

    Built as a mix of the dry signal and the band-pass and low-pass of a trapezoidal
    state-variable filter rather than as a biquad: the same curves, but the state-variable form
    stays clean while its
    settings move, where a biquad's direct form throws transients each time its coefficients
    jump. New settings glide over a short time (gain in dB linearly, frequency and Q by ratio),
    recomputed every sample meanwhile, so moving a band does not click; once settled the
    coefficients stay as they are.

    The filter is juce::dsp::StateVariableTPTFilter's, written out here in the form with the
    shortest path from one sample's state to the next, so that a cascade of bands can run over a
    channel in one tight loop (see processSample).

    prepare() allocates (message thread); the rest does not.
*/
class ParametricBand
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float minGainDb = -24.0f, maxGainDb = 24.0f;
    static constexpr float minFrequencyHz = 20.0f, maxFrequencyHz = 20000.0f;
    static constexpr float minQ = 0.1f, maxQ = 10.0f;

    enum class Shape { bell, lowShelf, highShelf };

    struct Settings
    {
        float gainDb = 0.0f;
        float frequencyHz = 1000.0f;
        float q = 0.7f;
    };

    // The filter's coefficients, with the weights of its three outputs, and one channel's memory.
    struct Coefficients
    {
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
        float dryWeight = 1.0f, bandPassWeight = 0.0f, lowPassWeight = 0.0f;
    };

    struct State
    {
        float integrator1 = 0.0f, integrator2 = 0.0f;
    };

    explicit ParametricBand (Shape = Shape::bell);

    Shape getShape() const noexcept                             { return shape; }

    void prepare (double sampleRate, const Settings&);

    /** Clears the filter's memory; settings jump to their targets. */
    void reset() noexcept;

    void setTarget (const Settings&) noexcept;

    bool isGliding() const noexcept;

    /** While gliding: moves the settings one sample on and recomputes the coefficients. */
    void glideOneSample() noexcept;

    const Coefficients& getCoefficients() const noexcept        { return coefficients; }
    State& getState (int channel) noexcept                      { return states[(size_t) channel]; }

    /** One sample through the band: the weighted sum of the dry sample, band-pass and low-pass. */
    static float processSample (const Coefficients& c, State& s, float x) noexcept
    {
        const auto fromInput = x - s.integrator2;
        const auto bandPass = c.a1 * s.integrator1 + c.a2 * fromInput;
        const auto lowPass = s.integrator2 + c.a2 * s.integrator1 + c.a3 * fromInput;
        s.integrator1 = 2.0f * bandPass - s.integrator1;
        s.integrator2 = 2.0f * lowPass - s.integrator2;
        return c.dryWeight * x + c.bandPassWeight * bandPass + c.lowPassWeight * lowPass;
    }

    /** In place, on up to maxChannels channels. */
    void process (juce::dsp::AudioBlock<float>) noexcept;

private:
    static constexpr double glideSeconds = 0.05;
    // The band-pass loses its shape close to half the sample rate; keep the centre below it.
    static constexpr double highestCentreAsFractionOfRate = 0.49;

    Shape shape;
    double sampleRate = 44100.0;
    bool isPrepared = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainDb;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequencyHz, q;

    Coefficients coefficients;
    std::array<State, maxChannels> states {};

    void applySettings (float newGainDb, float newFrequencyHz, float newQ) noexcept;
};

} // namespace engine

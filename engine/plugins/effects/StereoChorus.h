#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <utility>
#include <vector>

namespace engine
{

/** A chorus voice per channel: each channel reads its own delay line at a delay that a sine LFO
    swings around a fixed centre, and mixes the delayed copy with the dry signal.

    Not juce::dsp::Chorus, because that one drives every channel from one LFO, so it has no stereo
    width: here the right channel's LFO leads the left one by width * 180 degrees. Depth is the
    LFO's swing in milliseconds either side of the centre delay.

    Not juce::dsp::DelayLine either, for speed: its per-sample wrap-around by modulo and the
    per-sample std::sin of the LFO cost most of the time. Here each channel's delay line is a ring
    of a power-of-two size read with the same third-order Lagrange interpolation, and the LFO turns
    by a rotation each sample (exact to float rounding), restarted from std::sin / std::cos every
    control interval so that no error builds up. Depth, mix and width glide linearly between the
    control points.

    prepare() allocates (message thread); reset(), setParameters() and process() do not.
*/
class StereoChorus
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float maxDepthMs = 10.0f;
    static constexpr float minimumDelayMs = 2.0f;
    static constexpr float centreDelayMs = minimumDelayMs + maxDepthMs;
    static constexpr float minRateHz = 0.01f, maxRateHz = 20.0f;

    struct Parameters
    {
        float rateHz = 1.0f;
        float depthMs = 3.0f;
        float mix = 0.5f;       // 0 dry .. 1 wet
        float width = 0.5f;     // 0 both LFOs in phase .. 1 in opposition
    };

    void prepare (double sampleRate, int numChannels);

    /** Empties the delay lines and restarts the LFO; settings jump to their targets. */
    void reset() noexcept;

    /** New targets; depth, mix and width glide to them so a change does not click. Depth and
        width move the delay itself, so they glide slowly enough that the pitch hardly bends.
    */
    void setParameters (const Parameters&) noexcept;

    /** In place, on up to maxChannels channels. */
    void process (juce::dsp::AudioBlock<float>) noexcept;

private:
    static constexpr double mixGlideSeconds = 0.05;
    static constexpr double delayGlideSeconds = 0.5;

    // Samples between the points where the LFO is computed exactly and the glides are read.
    // Shorter than the shortest delay at any usual rate, so a whole interval of input can go into
    // the delay line before its output is read.
    static constexpr int controlInterval = 32;

    // One control interval's worth of per-sample values.
    struct IntervalRamps
    {
        std::array<std::array<float, controlInterval>, maxChannels> delaySamples;
        std::array<float, controlInterval> wet;
    };

    std::array<std::vector<float>, maxChannels> delayLines;
    int delayLineMask = 0, writeIndex = 0;

    juce::SmoothedValue<float> depthMs, mix, width;
    double sampleRate = 44100.0;
    double lfoPhase = 0.0, lfoPhaseIncrement = 0.0;
    float lfoRotationCos = 1.0f, lfoRotationSin = 0.0f;     // one sample's turn of the LFO
    float appliedRateHz = -1.0f;
    int numPreparedChannels = 0;

    // The cosine and sine of the channels' LFO spread for the width last asked about: while the
    // width stands still they are not worked out again.
    struct SpreadTurn
    {
        float width = -1.0f, cos = 1.0f, sin = 0.0f;
    };

    SpreadTurn lastSpreadTurn;

    std::pair<float, float> spreadTurnFor (float width) noexcept;
    void computeRamps (IntervalRamps&, int numSamples, int numChannels) noexcept;
    void processChannel (float* samples, int numSamples, int channel, const IntervalRamps&) noexcept;
};

} // namespace engine

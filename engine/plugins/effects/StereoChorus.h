#pragma once

#include <juce_dsp/juce_dsp.h>

namespace engine
{

/** A chorus voice per channel: each channel reads its own delay line at a delay that a sine LFO
    swings around a fixed centre, and mixes the delayed copy with the dry signal.

    Written on top of juce::dsp::DelayLine rather than juce::dsp::Chorus because the latter drives
    every channel from one LFO, so it has no stereo width: here the right channel's LFO leads the
    left one by width * 180 degrees. Depth is the LFO's swing in milliseconds either side of the
    centre delay.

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

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> delayLine;
    juce::SmoothedValue<float> depthMs, mix, width;
    double sampleRate = 44100.0;
    double lfoPhase = 0.0, lfoPhaseIncrement = 0.0;
    int numPreparedChannels = 0;
};

} // namespace engine

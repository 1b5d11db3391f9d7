#pragma once

#include "engine/plugins/fourosc/FourOscFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace engine::fourosc
{

// The synth's effect chain on the summed voices: distortion, chorus, delay, reverb. Each effect
// fades in and out when it is switched, and costs nothing while it is off and silent. A DC
// blocker follows the distortion and stays on: a soft clipper makes a DC offset of any uneven
// wave (a narrow pulse most of all), and the output carries none.
class Effects
{
public:
    struct Settings
    {
        bool distortionOn = false;
        float drive = 0.0f;                 // 0..1

        bool chorusOn = false;
        float chorusSpeedHz = 1.0f, chorusDepthMs = 3.0f, chorusWidth = 0.5f, chorusMix = 0.0f;

        bool delayOn = false;
        float delaySeconds = 0.5f, delayFeedbackGain = 0.0f, delayCrossfeedGain = 0.0f, delayMix = 0.0f;

        bool reverbOn = false;
        float reverbSize = 0.0f, reverbDamping = 0.0f, reverbWidth = 0.0f, reverbMix = 0.0f;
    };

    static constexpr double maxDelaySeconds = 6.0;
    static constexpr float chorusCentreMs = 7.0f;
    static constexpr float maxChorusDepthMs = 20.0f;

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    // Processes n samples in place (n at most the prepared block size).
    void process (float* left, float* right, int n, const Settings&) noexcept;

private:
    struct Fade
    {
        float amount = 0.0f, step = 0.0f;

        // Advances by n samples towards on (1) or off (0); false when off and silent.
        bool isRunning (bool on) const noexcept     { return on || amount > 0.0f; }
        float next (bool on) noexcept
        {
            amount = on ? std::fmin (1.0f, amount + step) : std::fmax (0.0f, amount - step);
            return amount;
        }
    };

    double sampleRate = 44100.0;
    float dcBlockerG = 0.0f;
    std::array<SvfStage, 2> dcBlockers;         // left, right
    Fade distortionFade, chorusFade, delayFade, reverbFade;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> chorusLine, delayLine;
    double chorusPhase = 0.0;
    bool chorusHasSound = false;
    float lastDelaySamples = -1.0f;

    juce::Reverb reverb;
    bool reverbStartsAfresh = true;     // its smoothed settings jump to the first ones it is given
    juce::HeapBlock<float> scratchLeft, scratchRight;
    int maxBlock = 0;

    void processDistortion (float* left, float* right, int n, const Settings&) noexcept;
    void blockDC (float* left, float* right, int n) noexcept;
    void processChorus (float* left, float* right, int n, const Settings&) noexcept;
    void processDelay (float* left, float* right, int n, const Settings&) noexcept;
    void processReverb (float* left, float* right, int n, const Settings&) noexcept;
};

} // namespace engine::fourosc

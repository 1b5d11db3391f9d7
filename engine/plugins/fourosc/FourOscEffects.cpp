#include "engine/plugins/fourosc/FourOscEffects.h"
#include "engine/util/Float4.h"

#include <cmath>

namespace engine::fourosc
{

namespace
{
    constexpr double switchFadeSeconds = 0.01;
    constexpr float maxDriveGain = 40.0f;           // tanh drive at distortion 1
    constexpr float maxLoopGain = 0.95f;            // feedback + crossfeed never ring forever
    constexpr float reverbWetLevel = 0.5f;
    constexpr float chorusHeadroomMs = 2.0f;
    constexpr float millisecondsPerSecond = 1000.0f;
    constexpr int numChannels = 2;

    // A second-order high-pass well below the lowest note (C0 is 16 Hz): it settles on a new
    // offset within a few tens of milliseconds and leaves no net offset after a change.
    constexpr float dcBlockerHz = 5.0f;
    constexpr float dcBlockerK = juce::MathConstants<float>::sqrt2;     // Q 0.707, no overshoot
    // Below this (-160 dB) a silent input lets the blocker's fading tail drop to true silence.
    constexpr float dcBlockerFloor = 1.0e-8f;
}

void Effects::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlock = juce::jmax (1, maxBlockSize);
    const auto fadeStep = (float) (1.0 / (switchFadeSeconds * sampleRate));

    for (auto* fade : { &distortionFade, &chorusFade, &delayFade, &reverbFade })
        fade->step = fadeStep;

    dcBlockerG = std::tan (juce::MathConstants<float>::pi * dcBlockerHz / (float) sampleRate);

    const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) maxBlock, (juce::uint32) numChannels };
    chorusLine.setMaximumDelayInSamples ((int) std::ceil ((chorusCentreMs + 2.0f * maxChorusDepthMs + chorusHeadroomMs)
                                                          / millisecondsPerSecond * sampleRate));
    chorusLine.prepare (processSpec);
    delayLine.setMaximumDelayInSamples ((int) std::ceil (maxDelaySeconds * sampleRate) + 1);
    delayLine.prepare (processSpec);

    reverb.setSampleRate (sampleRate);
    scratchLeft.allocate ((size_t) maxBlock, true);
    scratchRight.allocate ((size_t) maxBlock, true);
    reset();
}

void Effects::reset() noexcept
{
    // Clearing the long delay line is costly: only when it holds anything.
    if (chorusHasSound)
        chorusLine.reset();

    if (lastDelaySamples >= 0.0f)
        delayLine.reset();

    reverb.reset();
    reverbStartsAfresh = true;

    for (auto& stage : dcBlockers)
        stage.reset();

    chorusPhase = 0.0;
    chorusHasSound = false;
    lastDelaySamples = -1.0f;

    for (auto* fade : { &distortionFade, &chorusFade, &delayFade, &reverbFade })
        fade->amount = 0.0f;
}

void Effects::process (float* left, float* right, int n, const Settings& settings) noexcept
{
    jassert (n <= maxBlock);

    if (distortionFade.isRunning (settings.distortionOn))
        processDistortion (left, right, n, settings);

    blockDC (left, right, n);

    if (chorusFade.isRunning (settings.chorusOn))
    {
        processChorus (left, right, n, settings);
        chorusHasSound = true;
    }
    else if (chorusHasSound)
    {
        chorusLine.reset();
        chorusHasSound = false;
    }

    if (delayFade.isRunning (settings.delayOn))
        processDelay (left, right, n, settings);
    else if (lastDelaySamples >= 0.0f)
    {
        delayLine.reset();
        lastDelaySamples = -1.0f;
    }

    if (reverbFade.isRunning (settings.reverbOn))
        processReverb (left, right, n, settings);
}

void Effects::processDistortion (float* left, float* right, int n, const Settings& settings) noexcept
{
    // Soft clipping; dividing by tanh(drive) keeps a full-scale peak at full scale.
    const auto drive = 1.0f + settings.drive * maxDriveGain;
    const auto makeUp = 1.0f / std::tanh (drive);

    for (int s = 0; s < n; ++s)
    {
        const auto amount = distortionFade.next (settings.distortionOn);
        const auto l = std::tanh (drive * left[s]) * makeUp;
        const auto r = std::tanh (drive * right[s]) * makeUp;
        left[s] += amount * (l - left[s]);
        right[s] += amount * (r - right[s]);
    }
}

void Effects::blockDC (float* left, float* right, int n) noexcept
{
    float inputPeak = 0.0f;

    for (int s = 0; s < n; ++s)
    {
        // The larger of the two; a NaN never wins (as with fmax, without its call).
        const auto l = std::abs (left[s]), r = std::abs (right[s]);
        inputPeak = l > inputPeak ? l : inputPeak;
        inputPeak = r > inputPeak ? r : inputPeak;
    }

    // Both channels' stages as the first two lanes of one vector: each sample is a chain through
    // the previous one, and the two chains then run as one, with no shuffling between them. The
    // cutoff never moves, so its gains are worked out once.
    using float4::Vector;
    const Vector g { dcBlockerG, dcBlockerG, dcBlockerG, dcBlockerG };
    const Vector k { dcBlockerK, dcBlockerK, dcBlockerK, dcBlockerK };
    const auto gains = SvfStage::gainsOf (g, k);
    Vector ic1 { dcBlockers[0].ic1, dcBlockers[1].ic1, 0.0f, 0.0f };
    Vector ic2 { dcBlockers[0].ic2, dcBlockers[1].ic2, 0.0f, 0.0f };

    for (int s = 0; s < n; ++s)
    {
        const Vector input { left[s], right[s], 0.0f, 0.0f };
        const auto output = SvfStage::step<FilterType::highpass> (input, k, gains, ic1, ic2);
        left[s] = output[0];
        right[s] = output[1];
    }

    dcBlockers[0].ic1 = ic1[0];
    dcBlockers[0].ic2 = ic2[0];
    dcBlockers[1].ic1 = ic1[1];
    dcBlockers[1].ic2 = ic2[1];

    if (inputPeak < dcBlockerFloor)
        for (auto& stage : dcBlockers)
            if (std::abs (stage.ic1) + std::abs (stage.ic2) < dcBlockerFloor)
                stage.reset();
}

void Effects::processChorus (float* left, float* right, int n, const Settings& settings) noexcept
{
    const auto samplesPerMs = (float) sampleRate / millisecondsPerSecond;
    const auto depth = juce::jlimit (0.0f, maxChorusDepthMs, settings.chorusDepthMs);
    const auto centre = (chorusCentreMs + depth) * samplesPerMs;
    const auto sweep = depth * samplesPerMs;
    const auto phaseStep = (double) settings.chorusSpeedHz / sampleRate;
    const auto widthOffset = juce::MathConstants<float>::pi * juce::jlimit (0.0f, 1.0f, settings.chorusWidth);
    const auto mix = juce::jlimit (0.0f, 1.0f, settings.chorusMix);

    for (int s = 0; s < n; ++s)
    {
        const auto angle = (float) (chorusPhase * juce::MathConstants<double>::twoPi);
        chorusPhase += phaseStep;
        chorusPhase -= std::floor (chorusPhase);

        chorusLine.pushSample (0, left[s]);
        chorusLine.pushSample (1, right[s]);
        const auto wetLeft = chorusLine.popSample (0, centre + sweep * std::sin (angle));
        const auto wetRight = chorusLine.popSample (1, centre + sweep * std::sin (angle + widthOffset));

        const auto amount = chorusFade.next (settings.chorusOn) * mix;
        left[s] += amount * (wetLeft - left[s]);
        right[s] += amount * (wetRight - right[s]);
    }
}

void Effects::processDelay (float* left, float* right, int n, const Settings& settings) noexcept
{
    const auto target = (float) juce::jlimit (1.0, maxDelaySeconds * sampleRate, (double) settings.delaySeconds * sampleRate);

    if (lastDelaySamples < 0.0f)
        lastDelaySamples = target;

    auto feedback = juce::jmax (0.0f, settings.delayFeedbackGain);
    auto crossfeed = juce::jmax (0.0f, settings.delayCrossfeedGain);

    if (feedback + crossfeed > maxLoopGain)
    {
        const auto scale = maxLoopGain / (feedback + crossfeed);
        feedback *= scale;
        crossfeed *= scale;
    }

    const auto mix = juce::jlimit (0.0f, 1.0f, settings.delayMix);
    const auto step = (target - lastDelaySamples) / (float) n;
    auto delaySamples = lastDelaySamples;

    for (int s = 0; s < n; ++s)
    {
        delaySamples += step;
        const auto echoLeft = delayLine.popSample (0, delaySamples);
        const auto echoRight = delayLine.popSample (1, delaySamples);
        delayLine.pushSample (0, left[s] + feedback * echoLeft + crossfeed * echoRight);
        delayLine.pushSample (1, right[s] + feedback * echoRight + crossfeed * echoLeft);

        const auto amount = delayFade.next (settings.delayOn) * mix;
        left[s] += amount * (echoLeft - left[s]);
        right[s] += amount * (echoRight - right[s]);
    }

    lastDelaySamples = target;
}

void Effects::processReverb (float* left, float* right, int n, const Settings& settings) noexcept
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = juce::jlimit (0.0f, 1.0f, settings.reverbSize);
    parameters.damping = juce::jlimit (0.0f, 1.0f, settings.reverbDamping);
    parameters.width = juce::jlimit (0.0f, 1.0f, settings.reverbWidth);
    parameters.wetLevel = reverbWetLevel;
    parameters.dryLevel = 0.0f;
    reverb.setParameters (parameters);

    // The reverb smooths its settings, and a reset leaves them where they were: a render would
    // start on the way from the last render's settings (or the reverb's own defaults, the first
    // time). Setting the same rate again puts every smoothed setting on its target; at an
    // unchanged rate it allocates nothing, and only clears the lines that reset() has cleared.
    if (reverbStartsAfresh)
    {
        reverb.setSampleRate (sampleRate);
        reverbStartsAfresh = false;
    }

    std::copy (left, left + n, scratchLeft.get());
    std::copy (right, right + n, scratchRight.get());
    reverb.processStereo (scratchLeft.get(), scratchRight.get(), n);

    const auto mix = juce::jlimit (0.0f, 1.0f, settings.reverbMix);

    for (int s = 0; s < n; ++s)
    {
        const auto amount = reverbFade.next (settings.reverbOn) * mix;
        left[s] += amount * (scratchLeft[s] - left[s]);
        right[s] += amount * (scratchRight[s] - right[s]);
    }
}

} // namespace engine::fourosc

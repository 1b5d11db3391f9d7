#include "engine/plugins/effects/CompressorPlugin.h"

#include <cmath>

namespace engine
{

namespace
{
    const juce::Identifier thresholdId ("threshold"), ratioId ("ratio"), attackId ("attack"),
                           releaseId ("release"), outputDbId ("outputDb");

    constexpr float defaultThresholdDb = -12.0f, defaultRatioReciprocal = 0.25f,
                    defaultAttackMs = 10.0f, defaultReleaseMs = 100.0f, defaultOutputDb = 0.0f;

    constexpr float minAttackMs = 0.1f, maxAttackMs = 100.0f;
    constexpr float minReleaseMs = 1.0f, maxReleaseMs = 1000.0f;
    constexpr float minOutputDb = -24.0f, maxOutputDb = 24.0f;

    // The detector's averaging time (JUCE ballistics time, about 5 ms time constant): long
    // enough that a 100 Hz sine reads steadily, short against the attack times.
    constexpr float detectorTimeMs = 30.0f;

    // A sine's RMS lies 3.01 dB below its peak; reading its mean power twice as high makes a
    // steady sine read its peak level.
    constexpr float sinePeakPowerOverMeanPower = 2.0f;

    constexpr double makeUpGlideSeconds = 0.02;

    // dB and gain through exp/log (cheaper per sample than pow/log10).
    const float decibelsPerNeper = 20.0f / std::log (10.0f);

    inline float powerToDecibels (float power) noexcept     { return 0.5f * decibelsPerNeper * std::log (power); }
    inline float toGain (float decibels) noexcept           { return std::exp (decibels / decibelsPerNeper); }
}

CompressorPlugin::CompressorPlugin (PluginCreationInfo info)
    : EffectPlugin (info),
      thresholdGain (state, thresholdId, { minThresholdGain, maxThresholdGain },
                     juce::Decibels::decibelsToGain (defaultThresholdDb)),
      ratio (state, ratioId, { 0.0f, 1.0f }, defaultRatioReciprocal),
      attackMs (state, attackId, { minAttackMs, maxAttackMs }, defaultAttackMs),
      releaseMs (state, releaseId, { minReleaseMs, maxReleaseMs }, defaultReleaseMs),
      outputDb (state, outputDbId, { minOutputDb, maxOutputDb }, defaultOutputDb)
{
    // Fed the squared signal, the peak-type filter averages power (equal attack and release make
    // it a plain one-pole mean); the level is then read from the power without a square root.
    levelDetector.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    levelDetector.setAttackTime (detectorTimeMs);
    levelDetector.setReleaseTime (detectorTimeMs);
    reductionBallistics.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::peak);
    updateAtomics();
}

CompressorPlugin::~CompressorPlugin() = default;

void CompressorPlugin::setThreshold (float gain)    { thresholdGain.setParameter (gain, juce::sendNotificationSync); }
float CompressorPlugin::getThreshold() const        { return thresholdGain.getCurrentValue(); }
void CompressorPlugin::setRatio (float reciprocal)  { ratio.setParameter (reciprocal, juce::sendNotificationSync); }
float CompressorPlugin::getRatio() const            { return ratio.getCurrentValue(); }

void CompressorPlugin::effectPropertyChanged (const juce::Identifier& property)
{
    if (property == thresholdId || property == ratioId || property == attackId || property == releaseId
         || property == outputDbId)
        updateAtomics();
}

void CompressorPlugin::updateAtomics()
{
    thresholdDbForAudio = juce::Decibels::gainToDecibels (thresholdGain.getCurrentValue());
    // Each dB above the threshold is reduced by this many dB.
    slopeForAudio = 1.0f - ratio.getCurrentValue();
    attackMsForAudio = attackMs.getCurrentValue();
    releaseMsForAudio = releaseMs.getCurrentValue();
    outputDbForAudio = outputDb.getCurrentValue();
}

void CompressorPlugin::applyTimes() noexcept
{
    const auto attack = attackMsForAudio.load();
    const auto release = releaseMsForAudio.load();

    if (attack != appliedAttackMs)
        reductionBallistics.setAttackTime (appliedAttackMs = attack);

    if (release != appliedReleaseMs)
        reductionBallistics.setReleaseTime (appliedReleaseMs = release);
}

void CompressorPlugin::prepareEffect (const juce::dsp::ProcessSpec& processSpec)
{
    levelDetector.prepare (processSpec);
    reductionBallistics.prepare ({ processSpec.sampleRate, processSpec.maximumBlockSize, 1 });
    appliedAttackMs = appliedReleaseMs = -1.0f;
    applyTimes();
    makeUpDb.reset (processSpec.sampleRate, makeUpGlideSeconds);
}

void CompressorPlugin::resetEffect() noexcept
{
    levelDetector.reset();
    reductionBallistics.reset();
    makeUpDb.setCurrentAndTargetValue (outputDbForAudio.load());
}

void CompressorPlugin::processEffect (juce::dsp::AudioBlock<float>& block) noexcept
{
    applyTimes();
    makeUpDb.setTargetValue (outputDbForAudio.load());

    // Threshold and ratio changes pass through the reduction's ballistics, so they never click.
    const auto thresholdDb = thresholdDbForAudio.load();
    const auto thresholdPower = juce::Decibels::decibelsToGain (thresholdDb) * juce::Decibels::decibelsToGain (thresholdDb);
    const auto slope = slopeForAudio.load();
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Linked stereo: the louder channel decides, and both get the same gain.
        float power = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto sample = block.getSample (channel, (int) i);
            power = std::max (power, levelDetector.processSample (channel, sample * sample));
        }

        // Below the threshold there is nothing to compute in dB.
        const auto levelPower = power * sinePeakPowerOverMeanPower;
        const auto targetReductionDb = levelPower > thresholdPower ? (powerToDecibels (levelPower) - thresholdDb) * slope : 0.0f;
        const auto reductionDb = reductionBallistics.processSample (0, targetReductionDb);
        const auto gainDb = makeUpDb.getNextValue() - reductionDb;
        const auto gain = gainDb == 0.0f ? 1.0f : toGain (gainDb);

        for (int channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer ((size_t) channel)[i] *= gain;
    }

    levelDetector.snapToZero();
    reductionBallistics.snapToZero();
}

} // namespace engine

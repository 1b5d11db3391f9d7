/*
 * Binds a four-band equaliser's twelve tree properties to cached values, keeps a clamped copy of
 * them in atomics for the audio thread, and runs the four ParametricBands in series over each
 * block. The tree is written on the message thread; each time one of the band properties changes,
 * updateAtomics reads all twelve again. On the audio thread, prepare, reset and every block first
 * pass the atomics to the bands as targets. processEffect then runs sample by sample while any
 * band glides, and switches to a faster per-channel loop once all have settled.
 */
#include "engine/plugins/effects/EqualiserPlugin.h"

#include "engine/EngineIds.h"
#include "engine/plugins/effects/EffectSetting.h"

#include <algorithm>

namespace engine
{

namespace
{
    // A new equaliser is flat, its bands spread over the spectrum.
    constexpr float defaultQ = 0.7f;
    constexpr float defaultLowHz = 100.0f, defaultMid1Hz = 500.0f, defaultMid2Hz = 2000.0f, defaultHighHz = 8000.0f;
}

// Built once, on the first call. Its order, low to high, matches getBand's indices and the shapes
// in the bands array (low shelf, bell, bell, high shelf), and each default gain of 0 dB leaves a
// new equaliser flat.
const std::array<EqualiserPlugin::BandProperties, EqualiserPlugin::numBands>& EqualiserPlugin::getBandProperties()
{
    static const std::array<BandProperties, numBands> properties {{
        { IDs::loGain,   IDs::loFreq,   IDs::loQ,   { 0.0f, defaultLowHz,  defaultQ } },
        { IDs::midGain1, IDs::midFreq1, IDs::midQ1, { 0.0f, defaultMid1Hz, defaultQ } },
        { IDs::midGain2, IDs::midFreq2, IDs::midQ2, { 0.0f, defaultMid2Hz, defaultQ } },
        { IDs::hiGain,   IDs::hiFreq,   IDs::hiQ,   { 0.0f, defaultHighHz, defaultQ } },
    }};

    return properties;
}

EqualiserPlugin::EqualiserPlugin (PluginCreationInfo info)
    : EffectPlugin (info)
{
    // Effect settings are not part of the undo history.
    for (int band = 0; band < numBands; ++band)
    {
        const auto& properties = getBandProperties()[(size_t) band];
        auto values = getBand (band);
        // With no undo manager, a property missing from the tree reads as the band's default.
        values.gain->referTo (state, properties.gain, nullptr, properties.defaults.gainDb);
        values.frequency->referTo (state, properties.frequency, nullptr, properties.defaults.frequencyHz);
        values.q->referTo (state, properties.q, nullptr, properties.defaults.q);
    }

    // Without this call the atomics would keep BandSettingsForAudio's initial 0 dB, 1000 Hz and
    // 0.7 until the first property change, rather than the values the tree holds.
    updateAtomics();
}

EqualiserPlugin::~EqualiserPlugin() = default;

EqualiserPlugin::BandValues EqualiserPlugin::getBand (int bandIndex) noexcept
{
    switch (bandIndex)
    {
        case 0:  return { &loGain, &loFreq, &loQ };
        case 1:  return { &midGain1, &midFreq1, &midQ1 };
        case 2:  return { &midGain2, &midFreq2, &midQ2 };
        case 3:  return { &hiGain, &hiFreq, &hiQ };
        // The constructor only asks for 0 to numBands - 1, so it never meets these null pointers.
        default: return {};
    }
}

void EqualiserPlugin::effectPropertyChanged (const juce::Identifier& property)
{
    for (const auto& properties : getBandProperties())
    {
        // One match refreshes all four bands, so the search can stop; properties that no band uses
        // are ignored.
        if (property == properties.gain || property == properties.frequency || property == properties.q)
        {
            updateAtomics();
            return;
        }
    }
}

void EqualiserPlugin::updateAtomics()
{
    // Read the tree itself: the cached values may not have heard of the change yet.
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        const auto& properties = getBandProperties()[band];
        auto& forAudio = settingsForAudio[band];
        // A missing or non-finite value falls back to this band's default and the rest is clipped,
        // so a NaN loFreq reads as 100 Hz and an hiGain of 40 as 24 dB.
        forAudio.gainDb = readEffectSetting (state, properties.gain, properties.defaults.gainDb,
                                             { ParametricBand::minGainDb, ParametricBand::maxGainDb });
        forAudio.frequencyHz = readEffectSetting (state, properties.frequency, properties.defaults.frequencyHz,
                                                  { ParametricBand::minFrequencyHz, ParametricBand::maxFrequencyHz });
        forAudio.q = readEffectSetting (state, properties.q, properties.defaults.q,
                                        { ParametricBand::minQ, ParametricBand::maxQ });
    }
}

ParametricBand::Settings EqualiserPlugin::getSettingsForAudio (int bandIndex) const noexcept
{
    // bandIndex is not checked; every caller loops over 0 to numBands - 1.
    const auto& forAudio = settingsForAudio[(size_t) bandIndex];
    return { forAudio.gainDb.load(), forAudio.frequencyHz.load(), forAudio.q.load() };
}

// ParametricBand::prepare sets the target and resets, so each band starts at its current settings
// without gliding.
void EqualiserPlugin::prepareEffect (const juce::dsp::ProcessSpec& processSpec)
{
    for (int band = 0; band < numBands; ++band)
        bands[(size_t) band].prepare (processSpec.sampleRate, getSettingsForAudio (band));
}

void EqualiserPlugin::resetEffect() noexcept
{
    for (int band = 0; band < numBands; ++band)
    {
        // Target before reset, so the band jumps straight to the current settings as it clears its
        // memory.
        bands[(size_t) band].setTarget (getSettingsForAudio (band));
        bands[(size_t) band].reset();
    }
}

void EqualiserPlugin::processEffect (juce::dsp::AudioBlock<float>& block) noexcept
{
    for (int band = 0; band < numBands; ++band)
        bands[(size_t) band].setTarget (getSettingsForAudio (band));

    // Channels past ParametricBand::maxChannels (2) pass through unchanged.
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), ParametricBand::maxChannels);
    const auto numSamples = block.getNumSamples();
    const auto anyBandGliding = [this]
    {
        return std::any_of (bands.begin(), bands.end(), [] (const auto& band) { return band.isGliding(); });
    };

    // i carries over into the settled loop. A glide lasts 0.05 s, which is 2400 samples at 48 kHz,
    // so with 512-sample blocks the first loop covers about five whole blocks.
    size_t i = 0;

    // While a band glides its coefficients move every sample, so the channels go sample by
    // sample together.
    for (; i < numSamples && anyBandGliding(); ++i)
    {
        // Every band steps before any channel runs, so all channels see the same coefficients at
        // sample i.
        for (auto& band : bands)
            band.glideOneSample();

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& sample = block.getChannelPointer ((size_t) channel)[i];

            for (auto& band : bands)
                sample = ParametricBand::processSample (band.getCoefficients(), band.getState (channel), sample);
        }
    }

    // Settled: each channel through the four bands in one loop, coefficients and memory held
    // in locals, so the bands' recursions overlap.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Within the settled loop the coefficients do not change, so only the states need writing
        // back at the end.
        std::array<ParametricBand::Coefficients, numBands> coefficients;
        std::array<ParametricBand::State, numBands> states;

        for (size_t band = 0; band < (size_t) numBands; ++band)
        {
            coefficients[band] = bands[band].getCoefficients();
            states[band] = bands[band].getState (channel);
        }

        auto* samples = block.getChannelPointer ((size_t) channel);

        // If the glide used up the whole block, this loop is skipped and the states are written
        // back unchanged.
        for (size_t j = i; j < numSamples; ++j)
        {
            auto sample = samples[j];

            for (size_t band = 0; band < (size_t) numBands; ++band)
                sample = ParametricBand::processSample (coefficients[band], states[band], sample);

            samples[j] = sample;
        }

        // Without this write-back the next block would start from the filters' old memory, and the
        // sound would jump.
        for (size_t band = 0; band < (size_t) numBands; ++band)
            bands[band].getState (channel) = states[band];
    }
}

} // namespace engine

#pragma once

#include "engine/plugins/effects/EffectPlugin.h"
#include "engine/plugins/effects/ParametricBand.h"

#include <array>
#include <atomic>

namespace engine
{

// Four-band parametric equaliser, its bands in series: a low shelf, two bells (mid 1, mid 2) and
// a high shelf, each with a gain in dB, a frequency in Hz (a bell's centre, a shelf's corner,
// where it has half its gain) and a Q. Its tree holds "loGain", "loFreq", "loQ",
// "midGain1", "midFreq1", "midQ1", "midGain2", "midFreq2", "midQ2", "hiGain", "hiFreq", "hiQ".
// Written without undo; read on the audio thread through atomics. At 0 dB every band passes the
// sound unchanged.
class EqualiserPlugin  : public EffectPlugin
{
public:
    explicit EqualiserPlugin (PluginCreationInfo);
    ~EqualiserPlugin() override;

    static inline const char* xmlTypeName = "4bandEq";
    static constexpr int numBands = 4;

    juce::String getName() const override                   { return "4-Band Equaliser"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    juce::CachedValue<float> loGain, loFreq, loQ,
                             midGain1, midFreq1, midQ1,
                             midGain2, midFreq2, midQ2,
                             hiGain, hiFreq, hiQ;

    // The band's three values, band 0 (low) to 3 (high); null outside that range.
    struct BandValues
    {
        juce::CachedValue<float>* gain = nullptr;
        juce::CachedValue<float>* frequency = nullptr;
        juce::CachedValue<float>* q = nullptr;
    };

    BandValues getBand (int bandIndex) noexcept;

private:
    struct BandProperties
    {
        const juce::Identifier& gain;
        const juce::Identifier& frequency;
        const juce::Identifier& q;
        ParametricBand::Settings defaults;
    };

    static const std::array<BandProperties, numBands>& getBandProperties();

    struct BandSettingsForAudio
    {
        std::atomic<float> gainDb { 0.0f }, frequencyHz { 1000.0f }, q { 0.7f };
    };

    std::array<ParametricBand, numBands> bands { ParametricBand (ParametricBand::Shape::lowShelf),
                                                 ParametricBand (ParametricBand::Shape::bell),
                                                 ParametricBand (ParametricBand::Shape::bell),
                                                 ParametricBand (ParametricBand::Shape::highShelf) };
    std::array<BandSettingsForAudio, numBands> settingsForAudio;

    void prepareEffect (const juce::dsp::ProcessSpec&) override;
    void resetEffect() noexcept override;
    void processEffect (juce::dsp::AudioBlock<float>&) noexcept override;
    void effectPropertyChanged (const juce::Identifier&) override;

    void updateAtomics();
    ParametricBand::Settings getSettingsForAudio (int bandIndex) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (EqualiserPlugin)
};

} // namespace engine

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <limits>

namespace engine::fourosc
{

// The synth's 92 settings, in the order of the property table (Properties.md beside this file).
// Every one is a property of the plugin's PLUGIN tree; the index is what the audio thread uses.
enum class Param : int
{
    waveShape1, tune1, fineTune1, level1, pulseWidth1, voices1, detune1, spread1, pan1,
    waveShape2, tune2, fineTune2, level2, pulseWidth2, voices2, detune2, spread2, pan2,
    waveShape3, tune3, fineTune3, level3, pulseWidth3, voices3, detune3, spread3, pan3,
    waveShape4, tune4, fineTune4, level4, pulseWidth4, voices4, detune4, spread4, pan4,
    lfoWaveShape1, lfoSync1, lfoRate1, lfoDepth1, lfoBeat1,
    lfoWaveShape2, lfoSync2, lfoRate2, lfoDepth2, lfoBeat2,
    modAttack1, modDecay1, modSustain1, modRelease1,
    modAttack2, modDecay2, modSustain2, modRelease2,
    ampAttack, ampDecay, ampSustain, ampRelease, ampVelocity, ampAnalog,
    filterAttack, filterDecay, filterSustain, filterRelease,
    filterFreq, filterResonance, filterAmount, filterKey, filterVelocity, filterType, filterSlope,
    distortionOn, distortion,
    reverbOn, reverbSize, reverbDamping, reverbWidth, reverbMix,
    delayOn, delay, delayFeedback, delayCrossfeed, delayMix,
    chorusOn, chorusSpeed, chorusDepth, chorusWidth, chorusMix,
    voiceMode, voices, legato, masterLevel,
    count
};

constexpr int numParams = static_cast<int> (Param::count);
constexpr int numOscillators = 4;
constexpr int numLfos = 2;
constexpr int paramsPerOscillator = 9;
constexpr int paramsPerLfo = 5;
constexpr int paramsPerModEnvelope = 4;

constexpr int toIndex (Param p) noexcept   { return static_cast<int> (p); }

// The parameter p of oscillator `osc` (0-based), p given as the first oscillator's.
constexpr Param oscParam (Param firstOscParam, int osc) noexcept
{
    return static_cast<Param> (toIndex (firstOscParam) + osc * paramsPerOscillator);
}

constexpr Param lfoParam (Param firstLfoParam, int lfo) noexcept
{
    return static_cast<Param> (toIndex (firstLfoParam) + lfo * paramsPerLfo);
}

constexpr Param modEnvParam (Param firstEnvParam, int env) noexcept
{
    return static_cast<Param> (toIndex (firstEnvParam) + env * paramsPerModEnvelope);
}

// How a value is stored and modulated.
enum class Kind
{
    continuous,     // any value in the range; smoothed; a modulation destination
    integer,        // whole numbers (counts, semitone steps of an enum); not modulated
    choice,         // an enum; not modulated
    toggle          // 0 off, anything else on; not modulated
};

// Where a modulated value is used: in each voice (sources per voice), or once for the whole synth
// (effects and output, modulated by the synth-wide sources).
enum class Scope { voice, global };

struct ParamInfo
{
    const char* name;
    float minimum, maximum, defaultValue;
    float skewCentre;       // value at the middle of the normalised range; NaN = linear
    Kind kind;
    Scope scope;
    const char* unit;
    float skew = 1.0f;      // exponent from skewCentre, filled in when the table is built
    // How far (in the property's units) a modulation depth of 1 moves a linear property; NaN:
    // the whole range.
    float modulationSpan = std::numeric_limits<float>::quiet_NaN();

    bool isModulatable() const noexcept     { return kind == Kind::continuous; }

    // The normalised offset that a modulation depth of 1 makes.
    float modulationScale() const noexcept
    {
        return std::isnan (modulationSpan) ? 1.0f : modulationSpan / (maximum - minimum);
    }

    // Out-of-range values are clamped; NaN and infinities give the default.
    float sanitise (float value) const noexcept
    {
        if (! std::isfinite (value))
            return defaultValue;

        value = juce::jlimit (minimum, maximum, value);
        return kind == Kind::continuous ? value : std::round (value);
    }

    // The normalised (0..1) position of a value, and back: modulation offsets are in this space.
    float toNormalised (float value) const noexcept;
    float fromNormalised (float proportion) const noexcept;
};

const std::array<ParamInfo, (size_t) numParams>& getParamTable();
inline const ParamInfo& info (Param p)      { return getParamTable()[(size_t) toIndex (p)]; }

// The parameter with this property name, or Param::count.
Param findParam (const juce::String& propertyName);

// Values of the choice parameters.
enum class WaveShape   { none, sine, triangle, sawUp, sawDown, square, noise, count };
enum class LfoShape    { triangle, sine, sawUp, sawDown, square, random, count };
enum class FilterType  { off, lowpass, highpass, bandpass, notch, count };
enum class VoiceMode   { mono, legato, poly, count };

constexpr int filterSlope12 = 12;
constexpr int filterSlope24 = 24;
constexpr int maxPolyphony = 64;
constexpr int maxUnisonVoices = 8;

} // namespace engine::fourosc

/*
 * Builds the table that describes every Param: its property name, range, default, skew, kind,
 * scope and unit. It also maps values between their units and the normalised 0..1 space that
 * modulation offsets use. buildTable adds entries in the enum's order through small helper makers,
 * then turns each skew centre into an exponent and sets the cutoff's modulation span.
 * getParamTable builds the table once on first use, and findParam searches it by name.
 */
#include "engine/plugins/fourosc/FourOscParameters.h"

#include <limits>

namespace engine::fourosc
{

namespace
{
    // A NaN skew centre marks a linear parameter; skewExponent turns it into exponent 1.
    constexpr float linear = std::numeric_limits<float>::quiet_NaN();

    // Envelope segment times: 0 .. 30 s with 1 s at the middle of the knob.
    constexpr float maxSegmentSeconds = 30.0f;
    constexpr float segmentSkewCentre = 1.0f;

    // The cutoff is modulated in semitones: a depth of 1 moves it two octaves. (Its range of 135
    // notes would make even a modest depth sweep the band past the ends of hearing.)
    constexpr float cutoffModulationSpan = 24.0f;

    // Oscillator parameters all belong to each voice.
    ParamInfo osc (const char* name, float min, float max, float def, float skew, Kind kind, const char* unit)
    {
        return { name, min, max, def, skew, kind, Scope::voice, unit };
    }

    ParamInfo segment (const char* name, float def = 0.1f)
    {
        return { name, 0.0f, maxSegmentSeconds, def, segmentSkewCentre, Kind::continuous, Scope::voice, "s" };
    }

    ParamInfo percent (const char* name, float def, Scope scope = Scope::voice)
    {
        return { name, 0.0f, 100.0f, def, linear, Kind::continuous, scope, "%" };
    }

    // Toggles are global unless a scope is given.
    ParamInfo toggle (const char* name, float def = 0.0f, Scope scope = Scope::global)
    {
        return { name, 0.0f, 1.0f, def, linear, Kind::toggle, scope, "switch" };
    }

    ParamInfo unit (const char* name, float def = 0.0f)
    {
        return { name, 0.0f, 1.0f, def, linear, Kind::continuous, Scope::global, "0..1" };
    }

    // The exponent that puts `centre` at the middle of the normalised range.
    float skewExponent (const ParamInfo& p) noexcept
    {
        if (std::isnan (p.skewCentre))
            return 1.0f;

        // Example: legato has range 0..5 with centre 0.5, so centreProportion = 0.1 and the
        // exponent is log 0.5 / log 0.1 ≈ 0.301. An envelope segment (centre 1 s of 0..30 s) gets
        // about 0.204.
        const auto centreProportion = (p.skewCentre - p.minimum) / (p.maximum - p.minimum);
        return std::log (0.5f) / std::log (centreProportion);
    }

    std::array<ParamInfo, (size_t) numParams> buildTable()
    {
        std::array<ParamInfo, (size_t) numParams> table {};
        size_t i = 0;
        // Each add fills the next slot, so the order of the add calls must follow Param's order
        // exactly.
        auto add = [&] (ParamInfo p) { table[i++] = p; };

        // The defaults are the "default" patch: a sine with three quieter octaves switched off.
        static const char* oscNames[numOscillators][paramsPerOscillator] = {
            { "waveShape1", "tune1", "fineTune1", "level1", "pulseWidth1", "voices1", "detune1", "spread1", "pan1" },
            { "waveShape2", "tune2", "fineTune2", "level2", "pulseWidth2", "voices2", "detune2", "spread2", "pan2" },
            { "waveShape3", "tune3", "fineTune3", "level3", "pulseWidth3", "voices3", "detune3", "spread3", "pan3" },
            { "waveShape4", "tune4", "fineTune4", "level4", "pulseWidth4", "voices4", "detune4", "spread4", "pan4" } };
        // Shape 1 is WaveShape::sine and 0 is WaveShape::none.
        const float defaultShape[numOscillators] = { 1.0f, 0.0f, 0.0f, 0.0f };
        const float defaultTune[numOscillators] = { 0.0f, 0.0f, 12.0f, 24.0f };
        const float defaultLevel[numOscillators] = { 0.0f, -6.0f, -12.0f, -18.0f };

        for (int o = 0; o < numOscillators; ++o)
        {
            auto** n = oscNames[o];
            // A choice's range runs from 0 to count - 1, so each stored value is an enum position.
            add (osc (n[0], 0.0f, (float) WaveShape::count - 1, defaultShape[o], linear, Kind::choice, "shape"));
            add (osc (n[1], -36.0f, 36.0f, defaultTune[o], linear, Kind::continuous, "semitones"));
            add (osc (n[2], -1.0f, 1.0f, 0.0f, linear, Kind::continuous, "semitones"));
            add (osc (n[3], -100.0f, 0.0f, defaultLevel[o], linear, Kind::continuous, "dB"));
            add (osc (n[4], 0.01f, 0.99f, 0.5f, linear, Kind::continuous, "fraction of the cycle"));
            add (osc (n[5], 1.0f, (float) maxUnisonVoices, 1.0f, linear, Kind::integer, "voices"));
            add (osc (n[6], 0.0f, 1.0f, 0.0f, linear, Kind::continuous, "semitones"));
            add (osc (n[7], 0.0f, 100.0f, 0.0f, linear, Kind::continuous, "%"));
            add (osc (n[8], -1.0f, 1.0f, 0.0f, linear, Kind::continuous, "pan"));
        }

        static const char* lfoNames[numLfos][paramsPerLfo] = {
            { "lfoWaveShape1", "lfoSync1", "lfoRate1", "lfoDepth1", "lfoBeat1" },
            { "lfoWaveShape2", "lfoSync2", "lfoRate2", "lfoDepth2", "lfoBeat2" } };
        // LFO 1 starts as LfoShape::sine (1) and LFO 2 as triangle (0).
        const float defaultLfoShape[numLfos] = { 1.0f, 0.0f };

        for (int l = 0; l < numLfos; ++l)
        {
            auto** n = lfoNames[l];
            add ({ n[0], 0.0f, (float) LfoShape::count - 1, defaultLfoShape[l], linear, Kind::choice, Scope::voice, "shape" });
            add ({ n[1], 0.0f, 1.0f, 0.0f, linear, Kind::toggle, Scope::voice, "switch" });
            add ({ n[2], 0.01f, 50.0f, 1.0f, 2.0f, Kind::continuous, Scope::voice, "Hz" });
            add ({ n[3], 0.0f, 1.0f, 1.0f, linear, Kind::continuous, Scope::voice, "0..1" });
            add ({ n[4], 0.0625f, 16.0f, 1.0f, 1.0f, Kind::continuous, Scope::voice, "beats" });
        }

        add (segment ("modAttack1"));  add (segment ("modDecay1"));  add (percent ("modSustain1", 80.0f));  add (segment ("modRelease1"));
        add (segment ("modAttack2"));  add (segment ("modDecay2"));  add (percent ("modSustain2", 80.0f));  add (segment ("modRelease2"));

        add (segment ("ampAttack"));  add (segment ("ampDecay"));  add (percent ("ampSustain", 80.0f));  add (segment ("ampRelease"));
        add (percent ("ampVelocity", 100.0f));
        // ampAnalog is a toggle used per voice, so it overrides the helper's global scope.
        add (toggle ("ampAnalog", 1.0f, Scope::voice));

        add (segment ("filterAttack"));  add (segment ("filterDecay"));  add (percent ("filterSustain", 80.0f));  add (segment ("filterRelease"));
        // The cutoff is stored as a note number from 0 to 135, with 69 as the default.
        add ({ "filterFreq", 0.0f, 135.0f, 69.0f, linear, Kind::continuous, Scope::voice, "note number" });
        add ({ "filterResonance", 0.1f, 20.0f, 0.5f, 2.0f, Kind::continuous, Scope::voice, "Q" });
        add ({ "filterAmount", -1.0f, 1.0f, 0.0f, linear, Kind::continuous, Scope::voice, "x 72 semitones" });
        add (percent ("filterKey", 0.0f));
        add (percent ("filterVelocity", 0.0f));
        add ({ "filterType", 0.0f, (float) FilterType::count - 1, 1.0f, linear, Kind::choice, Scope::voice, "type" });
        add ({ "filterSlope", (float) filterSlope12, (float) filterSlope24, (float) filterSlope12, linear, Kind::choice, Scope::voice, "dB/octave" });

        add (toggle ("distortionOn"));
        add (unit ("distortion"));

        add (toggle ("reverbOn"));
        add (unit ("reverbSize"));  add (unit ("reverbDamping"));  add (unit ("reverbWidth"));  add (unit ("reverbMix"));

        add (toggle ("delayOn"));
        add ({ "delay", 0.0625f, 8.0f, 1.0f, 1.0f, Kind::continuous, Scope::global, "beats" });
        add ({ "delayFeedback", -100.0f, -1.0f, -10.0f, linear, Kind::continuous, Scope::global, "dB" });
        add ({ "delayCrossfeed", -100.0f, 0.0f, -100.0f, linear, Kind::continuous, Scope::global, "dB" });
        add (unit ("delayMix"));

        add (toggle ("chorusOn"));
        add ({ "chorusSpeed", 0.1f, 10.0f, 1.0f, 1.0f, Kind::continuous, Scope::global, "Hz" });
        add ({ "chorusDepth", 0.0f, 20.0f, 3.0f, linear, Kind::continuous, Scope::global, "ms" });
        add (unit ("chorusWidth", 0.5f));
        add (unit ("chorusMix"));

        add ({ "voiceMode", 0.0f, (float) VoiceMode::count - 1, (float) VoiceMode::poly, linear, Kind::choice, Scope::global, "mode" });
        add ({ "voices", 1.0f, (float) maxPolyphony, 32.0f, linear, Kind::integer, Scope::global, "voices" });
        add ({ "legato", 0.0f, 5.0f, 0.0f, 0.5f, Kind::continuous, Scope::global, "s" });
        add ({ "masterLevel", -100.0f, 6.0f, 0.0f, linear, Kind::continuous, Scope::global, "dB" });

        // This debug-only check compares counts only; a swapped pair of adds would still pass.
        jassert (i == (size_t) numParams);

        // Runs after every entry exists, so each exponent comes from that entry's final range and
        // centre.
        for (auto& p : table)
            p.skew = skewExponent (p);

        // Makes modulationScale() for filterFreq equal 24 / 135; every other entry keeps a NaN
        // span, meaning the whole range.
        table[(size_t) toIndex (Param::filterFreq)].modulationSpan = cutoffModulationSpan;

        return table;
    }

}

float ParamInfo::toNormalised (float value) const noexcept
{
    // Clamps first, so out-of-range values land at 0 or 1. With legato, 0.5 s gives a proportion
    // of 0.1, and 0.1 ^ 0.301 = 0.5.
    const auto proportion = juce::jlimit (0.0f, 1.0f, (value - minimum) / (maximum - minimum));
    return skew == 1.0f ? proportion : std::pow (proportion, skew);
}

// Undoes toNormalised: with legato, 0.5 ^ (1 / 0.301) ≈ 0.1, and 0 + 5 × 0.1 = 0.5 s.
float ParamInfo::fromNormalised (float proportion) const noexcept
{
    proportion = juce::jlimit (0.0f, 1.0f, proportion);

    if (skew != 1.0f)
        proportion = std::pow (proportion, 1.0f / skew);

    return minimum + (maximum - minimum) * proportion;
}

const std::array<ParamInfo, (size_t) numParams>& getParamTable()
{
    // A function-local static is built once on first call, and its initialisation is thread-safe
    // under the language rules.
    static const auto table = buildTable();
    return table;
}

// A linear search by text that returns the first name that matches.
Param findParam (const juce::String& propertyName)
{
    const auto& table = getParamTable();

    for (size_t i = 0; i < table.size(); ++i)
        if (propertyName == table[i].name)
            return static_cast<Param> (i);

    return Param::count;
}

} // namespace engine::fourosc

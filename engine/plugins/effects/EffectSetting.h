#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

namespace engine
{

// A setting of an effect's tree as its audio may use it: a value that is not a finite number
// (a damaged file, a NaN sent by a client) falls back to the default, and the rest is kept in the
// range the processing stays stable in. The tree itself keeps what was written.
inline float readEffectSetting (const juce::ValueTree& state, const juce::Identifier& property,
                                float defaultValue, juce::Range<float> safeRange)
{
    const auto& stored = state.getProperty (property);
    auto value = stored.isVoid() ? defaultValue : static_cast<float> (stored);

    if (! std::isfinite (value))
        value = defaultValue;

    return safeRange.clipValue (value);
}

} // namespace engine

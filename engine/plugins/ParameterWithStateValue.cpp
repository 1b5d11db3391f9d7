/*
 * Keeps one plugin setting as a float property of the plugin's tree, clamping to the range on
 * write and again on read, so callers get a value inside the range whatever the tree holds.
 */
#include "engine/plugins/ParameterWithStateValue.h"

#include <cmath>

namespace engine
{

ParameterWithStateValue::ParameterWithStateValue (juce::ValueTree& pluginState, const juce::Identifier& propertyToUse,
                                                  juce::Range<float> rangeToUse, float defaultToUse)
    : state (pluginState), property (propertyToUse), range (rangeToUse), defaultValue (range.clipValue (defaultToUse))
{
}

void ParameterWithStateValue::setParameter (float newValue, juce::NotificationType)
{
    // NaN is dropped rather than stored, so the previous value stays.
    if (std::isnan (newValue))
        return;

    state.setProperty (property, range.clipValue (newValue), nullptr);
}

float ParameterWithStateValue::getCurrentValue() const
{
    const auto value = static_cast<float> (static_cast<double> (state.getProperty (property, defaultValue)));
    // A stored infinity or NaN falls back to the default rather than clamping to an edge of the
    // range.
    return std::isfinite (value) ? range.clipValue (value) : defaultValue;
}

} // namespace engine

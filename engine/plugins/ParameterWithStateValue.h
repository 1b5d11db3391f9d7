#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace engine
{

// One setting of a plugin, kept as a property of the plugin's tree within a fixed range.
// Message thread only: the plugin hears of each change through its tree and passes it on to the
// audio thread itself.
class ParameterWithStateValue
{
public:
    ParameterWithStateValue (juce::ValueTree& pluginState, const juce::Identifier& property,
                             juce::Range<float> range, float defaultValue);

    const juce::Identifier& getPropertyId() const noexcept      { return property; }
    juce::Range<float> getValueRange() const noexcept           { return range; }
    float getDefaultValue() const noexcept                      { return defaultValue; }

    // Clamps into the range and writes the tree (no undo); NaN is ignored. The tree tells its
    // listeners at once whatever the notification type; with dontSendNotification the value
    // is still stored, so the sound always follows what the tree holds.
    void setParameter (float newValue, juce::NotificationType);

    // The value in the tree, clamped into the range (the default when absent or not a number).
    float getCurrentValue() const;

private:
    juce::ValueTree state;
    juce::Identifier property;
    juce::Range<float> range;
    float defaultValue;

    JUCE_DECLARE_NON_COPYABLE (ParameterWithStateValue)
};

} // namespace engine

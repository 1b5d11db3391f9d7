/*
 * Holds the helpers shared by the effect wrappers: preset lookup and application, preset name
 * listing, NaN refusal and process-log output through the DAWLogger singleton.
 */
#include "plugins/effects/EffectPresetTable.h"

#include "logging/DAWLogger.h"

#include <cmath>

bool applyEffectPreset (const EffectPresetTable& presets, const juce::String& presetName, const juce::String& className,
                        const std::function<bool (const juce::String&, float)>& setParameterValue)
{
    // The lookup uses the lower-cased name, so "Vocal" finds "vocal". A table key containing
    // upper-case letters can never be found.
    const auto found = presets.find (presetName.toLowerCase());

    if (found == presets.end())
    {
        logEffectLine (className + ": Unknown preset: " + presetName);
        return false;
    }

    // Each setter's result is ignored, so the preset counts as applied even if some entries were
    // refused.
    for (const auto& [name, value] : found->second)
        setParameterValue (name, value);

    logEffectLine (className + ": Applied preset '" + presetName + "'");
    return true;
}

juce::StringArray getEffectPresetNames (const EffectPresetTable& presets)
{
    juce::StringArray names;

    // Names come out in the map's ascending order.
    for (const auto& entry : presets)
        names.add (entry.first);

    return names;
}

bool isRefusedParameterValue (const juce::String& className, const juce::String& name, float value)
{
    // Only NaN is refused; infinities pass here and are left to each wrapper's clamping.
    if (! std::isnan (value))
        return false;

    logEffectLine (className + ": Invalid value for " + name + ": not a number");
    return true;
}

void logEffectLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

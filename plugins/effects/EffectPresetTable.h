#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

// A wrapper's named presets: preset name to parameter values, both in ascending name order.
using EffectPresetTable = std::map<juce::String, std::map<juce::String, float>>;

// The shared preset step of the reverb, delay and compressor wrappers: look the lower-cased name
// up, write each value in ascending parameter-name order (a refused entry does not stop the
// rest), and log the outcome with the class name in front.
bool applyEffectPreset (const EffectPresetTable&, const juce::String& presetName, const juce::String& className,
                        const std::function<bool (const juce::String&, float)>& setParameterValue);

juce::StringArray getEffectPresetNames (const EffectPresetTable&);

// NaN is no value at all: a wrapper refuses it (with this log line) rather than store it or
// report a write that did not happen. Infinities are ordinary out-of-range values and clamp.
bool isRefusedParameterValue (const juce::String& className, const juce::String& name, float value);

// One line of the process log.
void logEffectLine (const juce::String& text);

#pragma once

#include "engine/plugins/fourosc/FourOscParameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace engine::fourosc
{

// A modulation source. Controllers are ccFirst + controller number.
enum class ModSource : int
{
    lfo1, lfo2, env1, env2, midiVelocity, midiNoteNum,
    ccFirst,
    count = ccFirst + 128
};

constexpr int numModSources = static_cast<int> (ModSource::count);
constexpr int maxModItems = 64;

struct ModItem
{
    ModSource source = ModSource::lfo1;
    Param destination = Param::count;
    float depth = 0.0f;      // as written, clamped to -1..1
    float offset = 0.0f;     // normalised offset per unit of source: depth across the modulation span
};

// The matrix as the audio thread uses it: a fixed array, copied by value.
struct ModMatrix
{
    std::array<ModItem, maxModItems> items {};
    int numItems = 0;

    // Which destinations have at least one item (so voices skip the rest).
    std::array<bool, (size_t) numParams> isModulated {};
    bool anyGlobal = false, anyVoice = false;
};

// The source named by a "modItem" text ("lfo1", "env2", "midiVelocity", "cc74"), or count.
ModSource parseModSource (const juce::String& name);

// Reads the MODMATRIX child of a plugin's tree; unknown sources or destinations, switches and
// non-finite depths are skipped, and items beyond maxModItems are dropped.
ModMatrix readModMatrix (const juce::ValueTree& pluginState);

} // namespace engine::fourosc

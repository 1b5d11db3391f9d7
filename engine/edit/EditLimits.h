#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>

namespace engine
{

// What an edit may hold. The reader refuses an edit file beyond any of these, and a save refuses
// to write one, so every file the engine writes it also reads back.

// Every plugin is a live object with its own buffers, built when the edit is: these bound what an
// edit file can make the engine build (and hold in memory), far above what any real session uses.
// The volume and meter that every track carries count like any other plugin.
constexpr int maxPluginsPerTrack = 256;
constexpr int maxPluginsPerEdit = 4096;

// Edit files beyond this are refused rather than read into memory (the reader's texts hold at
// most this many bytes).
constexpr juce::int64 maxEditFileBytes = std::numeric_limits<int>::max();

// Edit files are a few levels deep; anything much deeper is not an edit, and would only exhaust
// the stack of the recursive XML reader. Counted in elements open at once, the root's included:
// an element with children lies at most this deep, so its childless children one deeper.
constexpr int maxEditElementDepth = 256;

// Why the EDIT tree holds more plugins than an edit may, or an empty text when it does not.
juce::String findEditSizeProblem (const juce::ValueTree& editState);

// Why one more plugin on the track (a TRACK of an EDIT tree) would be more than an edit may hold,
// as findEditSizeProblem would say it of the edit with that plugin; empty when there is room.
juce::String findProblemWithAnotherPlugin (const juce::ValueTree& trackState);

} // namespace engine

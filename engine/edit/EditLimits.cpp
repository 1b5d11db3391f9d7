/*
 * Counts the PLUGIN children of each TRACK child of an EDIT tree against the per-track and
 * per-edit limits, and returns the first limit broken as a message. Both public checks share this
 * one walk; the second adds one plugin to a chosen track.
 */
#include "engine/edit/EditLimits.h"

#include "engine/EngineIds.h"

namespace engine
{

namespace
{
    // The first plugin limit the EDIT tree breaks with `extra` more plugins on the given track.
    juce::String findPluginCountProblem (const juce::ValueTree& editState, const juce::ValueTree& trackWithExtra, int extra)
    {
        int pluginsInEdit = 0;

        for (const auto& track : editState)
        {
            if (! track.hasType (IDs::TRACK))
                continue;

            // A default tree never equals a real track, so findEditSizeProblem adds nothing to any
            // track.
            int pluginsOnTrack = track == trackWithExtra ? extra : 0;

            for (const auto& child : track)
                if (child.hasType (IDs::PLUGIN))
                    ++pluginsOnTrack;

            if (pluginsOnTrack > maxPluginsPerTrack)
                return "a track holds " + juce::String (pluginsOnTrack) + " plugins, more than "
                       + juce::String (maxPluginsPerTrack);

            pluginsInEdit += pluginsOnTrack;

            // The total is checked after each track, so the walk stops at the first track that
            // takes the edit past the limit.
            if (pluginsInEdit > maxPluginsPerEdit)
                return "the edit holds more than " + juce::String (maxPluginsPerEdit) + " plugins";
        }

        return {};
    }
}

juce::String findEditSizeProblem (const juce::ValueTree& editState)
{
    return findPluginCountProblem (editState, {}, 0);
}

juce::String findProblemWithAnotherPlugin (const juce::ValueTree& trackState)
{
    // The track's parent is the EDIT tree that is walked, with the extra plugin counted on this
    // track.
    return findPluginCountProblem (trackState.getParent(), trackState, 1);
}

} // namespace engine

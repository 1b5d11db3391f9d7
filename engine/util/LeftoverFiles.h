#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

/** Temporary files and folders that name their writer, so that what a killed process left
    behind can be told from what a live one is still writing.

    A name carries an owner tag, "<process id>-<random hex>", after a marker of its kind (".saving-"
    for an edit being saved, "_temp-" for an export being rendered, "<application>_" for the
    engine's temporary folder). A leftover is removed only when its name has exactly that form,
    it is ours (same user, not a link) and its process is gone.
*/
namespace leftovers
{
    // "<this process's id>-<random hex>".
    juce::String makeOwnerTag();

    // True when a process with this id exists (this process included).
    bool isProcessAlive (int processId);

    // The writer's process id when `name` is `<anything><marker><pid>-<hex><suffix>` and starts
    // with `requiredStart`; -1 otherwise.
    int findOwnerProcess (const juce::String& name, const juce::String& marker, const juce::String& suffix,
                          const juce::String& requiredStart = {});

    // Removes the stale files (or, with `folders`, folders with all they hold) directly inside
    // `folder` whose names match; returns how many went.
    int removeStale (const juce::File& folder, const juce::String& marker, const juce::String& suffix,
                     const juce::String& requiredStart = {}, bool folders = false);
}

} // namespace engine

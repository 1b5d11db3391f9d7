#pragma once

#include <juce_core/juce_core.h>

namespace engine
{
class Edit;

// Writing an edit to its file. Plugin states are flushed into the document first; the XML goes
// to a temporary file beside the target, which then replaces the target in one rename, so a
// crash half-way through a save never damages the previous file. A target that is a symbolic
// link is followed: the file it names is replaced, with its permissions, and the link stays.
// An edit that the reader would not read back (a name no file can hold, more than EditLimits.h
// allows) is not saved at all.
class EditFileOperations
{
public:
    explicit EditFileOperations (Edit&);

    // Saves to the edit's own file; false when it has none or the write fails. With
    // saveEvenIfNotChanged false, an unchanged edit is not written (and counts as saved).
    bool save (bool warnOnFailure, bool saveEvenIfNotChanged, bool offerToDiscardChanges);

    // Saves to the file, which then becomes the edit's own. With no one to ask, an existing file
    // is overwritten whatever the flag says; a folder at that path is refused.
    bool saveAs (const juce::File&, bool forceOverwriteExisting);

    // Why the last save failed (empty after a success).
    const juce::String& getLastError() const noexcept       { return lastError; }

private:
    Edit& edit;
    juce::String lastError;
};

} // namespace engine

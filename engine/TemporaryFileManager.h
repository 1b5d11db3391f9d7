#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

// A folder of this engine's own under the system temporary folder. It is created on first use;
// whoever shuts the process down deletes it (and so does the destructor, if it is still there).
class TemporaryFileManager
{
public:
    explicit TemporaryFileManager (const juce::String& applicationName);
    ~TemporaryFileManager();

    const juce::File& getTempDirectory() const;

    // A file name in the folder that does not exist yet.
    juce::File getUniqueTempFile (const juce::String& prefix, const juce::String& suffix) const;

private:
    juce::File tempDirectory;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFileManager)
};

} // namespace engine

/*
 * Picks a fresh, uniquely named folder under the system temporary folder and removes what earlier
 * processes of the same application left behind. The folder is created only when first asked for,
 * and deleted on destruction.
 */
#include "engine/TemporaryFileManager.h"

#include "engine/util/LeftoverFiles.h"

namespace engine
{

namespace
{
    // An empty name becomes "engine"; characters not allowed in file names are removed.
    juce::String folderPrefix (const juce::String& applicationName)
    {
        return juce::File::createLegalFileName (applicationName.isEmpty() ? juce::String ("engine") : applicationName) + "_";
    }

    // "<application>_<process id>-<random hex>": a later process recognises the folder of one
    // that was killed and removes it.
    juce::File chooseTempDirectory (const juce::String& applicationName)
    {
        auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        return base.getNonexistentChildFile (folderPrefix (applicationName) + leftovers::makeOwnerTag(), {}, false);
    }
}

TemporaryFileManager::TemporaryFileManager (const juce::String& applicationName)
    : tempDirectory (chooseTempDirectory (applicationName))
{
    const auto prefix = folderPrefix (applicationName);
    // Stale folders are sought beside the new one, under the same prefix.
    leftovers::removeStale (tempDirectory.getParentDirectory(), prefix, {}, prefix, true);
}

TemporaryFileManager::~TemporaryFileManager()
{
    // There is nothing to delete if the folder was never asked for.
    if (tempDirectory.isDirectory())
        tempDirectory.deleteRecursively (false);
}

const juce::File& TemporaryFileManager::getTempDirectory() const
{
    if (! tempDirectory.isDirectory())
        tempDirectory.createDirectory();

    return tempDirectory;
}

juce::File TemporaryFileManager::getUniqueTempFile (const juce::String& prefix, const juce::String& suffix) const
{
    // The name is free only at the moment of the call; nothing is created.
    return getTempDirectory().getNonexistentChildFile (prefix, suffix, false);
}

} // namespace engine

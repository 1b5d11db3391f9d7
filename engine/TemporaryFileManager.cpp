#include "engine/TemporaryFileManager.h"

namespace engine
{

namespace
{
    juce::File chooseTempDirectory (const juce::String& applicationName)
    {
        auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto name = juce::File::createLegalFileName (applicationName.isEmpty() ? juce::String ("engine") : applicationName)
                      + "_" + juce::String (juce::Time::currentTimeMillis())
                      + "_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        return base.getNonexistentChildFile (name, {}, false);
    }
}

TemporaryFileManager::TemporaryFileManager (const juce::String& applicationName)
    : tempDirectory (chooseTempDirectory (applicationName))
{
}

TemporaryFileManager::~TemporaryFileManager()
{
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
    return getTempDirectory().getNonexistentChildFile (prefix, suffix, false);
}

} // namespace engine

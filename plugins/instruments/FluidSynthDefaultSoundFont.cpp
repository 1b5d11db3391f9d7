// Where the SoundFont player looks for the SoundFont it starts with.

#include "plugins/instruments/FluidSynthPlugin.h"

#include "logging/DAWLogger.h"

#include <cstdlib>

namespace
{
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// Only a regular file of a plausible size counts as found: a FIFO or a device under a
// SoundFont's name is passed over, so the search goes on past it.
bool isSoundFontCandidate (const juce::File& file)
{
    return engine::RegularFile::isPlausible (file, engine::RegularFile::maxSoundFontBytes);
}

// The first file of the pattern directly in the folder, in the folder's own listing order.
juce::File firstFileMatching (const juce::File& folder, const juce::String& pattern)
{
    // Searches only the folder itself (no recursion) and only files. Symlinks are followed, so a
    // linked SoundFont is found, and a match that fails the check is skipped for the next one.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles,
                                                            juce::File::FollowSymlinks::yes))
        if (isSoundFontCandidate (entry.getFile()))
            return entry.getFile();

    // An empty File means no match; callers test for it against juce::File().
    return {};
}

juce::File documentsSoundFonts()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("soundfonts");
}
} // namespace

// The first candidate wins. Checked in order: SOUNDFONTS_BASE_PATH (the two named GM files, then
// any .sf2, then any .sf3), the fixed system paths, then the soundfonts folder in the user's
// documents. An empty string means none was found.
juce::String FluidSynthPlugin::getDefaultSoundFontPath()
{
    // An unset variable goes straight to the fixed paths; an empty value gives a default File,
    // which the test below treats as no folder.
    if (const auto* base = std::getenv ("SOUNDFONTS_BASE_PATH"))
    {
        // A relative value names a folder below the current directory.
        const auto folder = juce::String::fromUTF8 (base).isNotEmpty()
                              ? juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (base))
                              : juce::File();

        if (folder != juce::File() && folder.isDirectory())
        {
            if (const auto gm = folder.getChildFile ("FluidR3_GM.sf2"); isSoundFontCandidate (gm))
            {
                logLine ("FluidSynthPlugin: Found FluidR3_GM.sf2 in SOUNDFONTS_BASE_PATH");
                return gm.getFullPathName();
            }

            if (const auto mono = folder.getChildFile ("FluidR3Mono_GM.sf3"); isSoundFontCandidate (mono))
            {
                logLine ("FluidSynthPlugin: Found FluidR3Mono_GM.sf3 in SOUNDFONTS_BASE_PATH");
                return mono.getFullPathName();
            }

            // .sf2 is tried across the whole folder before .sf3, so a folder holding b.sf2 and
            // a.sf3 yields b.sf2.
            if (const auto sf2 = firstFileMatching (folder, "*.sf2"); sf2 != juce::File())
            {
                logLine ("FluidSynthPlugin: Found .sf2 file in SOUNDFONTS_BASE_PATH: " + sf2.getFileName());
                return sf2.getFullPathName();
            }

            if (const auto sf3 = firstFileMatching (folder, "*.sf3"); sf3 != juce::File())
            {
                logLine ("FluidSynthPlugin: Found .sf3 file in SOUNDFONTS_BASE_PATH: " + sf3.getFileName());
                return sf3.getFullPathName();
            }
        }
    }

    const juce::StringArray wellKnownPaths {
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",
        "/usr/local/share/soundfonts/FluidR3_GM.sf2",
        "/opt/local/share/sounds/sf2/FluidR3_GM.sf2",
       #if JUCE_WINDOWS
        "C:\\soundfonts\\FluidR3_GM.sf2",
       #endif
    };

    // A hit is returned exactly as written in the list.
    for (const auto& path : wellKnownPaths)
        if (isSoundFontCandidate (juce::File (path)))
            return path;

    if (const auto inDocuments = documentsSoundFonts().getChildFile ("FluidR3_GM.sf2"); isSoundFontCandidate (inDocuments))
        return inDocuments.getFullPathName();

    return {};
}

// Takes the first .sf2 in folder order from any existing folder in the list. It ignores the
// environment variable and .sf3 files.
juce::String FluidSynthPlugin::findGeneralMidiSF2()
{
    const juce::File folders[] { juce::File ("/usr/share/sounds/sf2"), juce::File ("/usr/share/soundfonts"),
                                 juce::File ("/usr/local/share/soundfonts"), documentsSoundFonts() };

    for (const auto& folder : folders)
        if (folder.isDirectory())
            if (const auto sf2 = firstFileMatching (folder, "*.sf2"); sf2 != juce::File())
                return sf2.getFullPathName();

    return {};
}

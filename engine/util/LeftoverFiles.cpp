/*
 * Names temporary files and folders after the process writing them and later removes those whose
 * writer is gone. makeOwnerTag builds the "<pid>-<hex>" tag that a writer puts after a marker;
 * findOwnerProcess parses a name back to that pid and rejects every name not exactly of that form;
 * isProcessAlive probes the pid. removeStale walks one folder level, keeps names that fail to
 * parse or whose owner is alive, and checks with lstat before deleting.
 */
#include "engine/util/LeftoverFiles.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::leftovers
{

juce::String makeOwnerTag()
{
    return juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

bool isProcessAlive (int processId)
{
    if (processId <= 0)
        return true;    // no process id that could be judged: treat as alive, keep the file

    if (processId == (int) ::getpid())
        return true;

    // Signal 0 sends nothing and only checks that the process exists; EPERM means it exists under
    // another user, so it counts as alive.
    return ::kill ((pid_t) processId, 0) == 0 || errno == EPERM;
}

int findOwnerProcess (const juce::String& name, const juce::String& marker, const juce::String& suffix,
                      const juce::String& requiredStart)
{
    if (! name.startsWith (requiredStart) || ! name.endsWith (suffix))
        return -1;

    // The last marker is taken, so the part before it may itself contain the marker.
    const auto markerAt = name.lastIndexOf (marker);

    // The tag must begin no earlier than the end of requiredStart, so a marker inside the required
    // prefix cannot supply it.
    if (markerAt < 0 || markerAt + marker.length() < requiredStart.length())
        return -1;

    // With marker ".saving-" and no suffix, "song.saving-123-ab" gives tag "123-ab", then pid part
    // "123" and random part "ab".
    const auto tag = name.substring (markerAt + marker.length(), name.length() - suffix.length());
    const auto dash = tag.indexOfChar ('-');

    // Rejects an empty pid part (dash first) and an empty random part (dash last).
    if (dash <= 0 || dash == tag.length() - 1)
        return -1;

    const auto processPart = tag.substring (0, dash);
    const auto randomPart = tag.substring (dash + 1);

    // At most nine digits keeps getIntValue within int range; only lowercase hex is accepted.
    if (! processPart.containsOnly ("0123456789") || processPart.length() > 9
         || ! randomPart.containsOnly ("0123456789abcdef"))
        return -1;

    return processPart.getIntValue();
}

int removeStale (const juce::File& folder, const juce::String& marker, const juce::String& suffix,
                 const juce::String& requiredStart, bool folders)
{
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                            juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const auto owner = findOwnerProcess (file.getFileName(), marker, suffix, requiredStart);

        // Names that do not parse, and owners still alive or not judgeable, are kept.
        if (owner < 0 || isProcessAlive (owner))
            continue;

        // Ours, and not a link: never remove what another user put there or follow a link out.
        struct stat info {};

        // lstat looks at the entry itself, not where a link leads.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode) || info.st_uid != ::geteuid())
            continue;

        // The entry's kind must match `folders`; only successful deletions are counted.
        if (folders ? S_ISDIR (info.st_mode) && file.deleteRecursively (false)
                    : S_ISREG (info.st_mode) && file.deleteFile())
            ++removed;
    }

    return removed;
}

} // namespace engine::leftovers

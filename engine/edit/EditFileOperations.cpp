#include "engine/edit/EditFileOperations.h"

#include "engine/edit/Edit.h"
#include "engine/edit/EditLimits.h"
#include "engine/edit/EditXmlWriter.h"
#include "engine/util/LeftoverFiles.h"

#include <climits>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine
{

namespace
{
    const juce::String savingMarker (".saving-");

    juce::File chooseTemporarySibling (const juce::File& target)
    {
        // Beside the target, so the final rename stays within one file system and is atomic. The
        // name carries our process id: a save killed half-way leaves a file that the next save
        // into this folder recognises as stale and removes.
        auto name = "." + target.getFileName() + savingMarker + leftovers::makeOwnerTag();
        return target.getSiblingFile (name);
    }

    // As many links in a row as the system itself follows before it gives up (Linux: 40).
    constexpr int maximumLinksFollowed = 40;

    // The file that a path names once its links are followed: a save through a link replaces
    // what the link points at and leaves the link as it is. Null for a loop of links.
    std::optional<juce::File> followLinks (juce::File file)
    {
        for (int followed = 0; file.isSymbolicLink(); ++followed)
        {
            if (followed == maximumLinksFollowed)
                return std::nullopt;

            // A relative link is read from the folder that really holds it (which may itself be
            // reached through a link), as the system reads it.
            auto folder = file.getParentDirectory();
            char resolved[PATH_MAX];

            if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
                folder = juce::File (juce::String::fromUTF8 (resolved));

            file = folder.getChildFile (file.getNativeLinkedTarget());
        }

        return file;
    }

    // The permission bits of an existing file, so that its replacement keeps them (a private
    // project stays private); none for a new file, which gets the usual ones.
    std::optional<mode_t> permissionsOf (const juce::File& file)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return std::nullopt;

        return info.st_mode & 07777;
    }

    // A rename is durable only once the folder that records it is on the disk too.
    void syncFolder (const juce::File& folder)
    {
        const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor >= 0)
        {
            ::fsync (descriptor);
            ::close (descriptor);
        }
    }

    template <typename WriteFunction>
    juce::Result writeAtomically (const juce::File& requestedTarget, WriteFunction&& write)
    {
        if (requestedTarget == juce::File())
            return juce::Result::fail ("No file to write to");

        const auto followed = followLinks (requestedTarget);

        if (! followed)
            return juce::Result::fail ("Too many symbolic links at " + requestedTarget.getFullPathName());

        const auto target = *followed;

        if (target.isDirectory())
            return juce::Result::fail ("A folder is in the way: " + target.getFullPathName());

        auto folder = target.getParentDirectory();

        if (! folder.isDirectory())
        {
            auto created = folder.createDirectory();

            if (created.failed())
                return created;
        }

        leftovers::removeStale (folder, savingMarker, {}, ".");
        const auto permissions = permissionsOf (target);
        auto temporary = chooseTemporarySibling (target);

        {
            juce::FileOutputStream stream (temporary);

            if (stream.failedToOpen())
                return juce::Result::fail ("Cannot write " + temporary.getFullPathName() + ": " + stream.getStatus().getErrorMessage());

            // Before a byte is written: the content is never readable by more than the old file's.
            if (permissions)
                ::chmod (temporary.getFullPathName().toRawUTF8(), *permissions);

            juce::Result written = juce::Result::ok();

            try
            {
                written = write (stream);

                if (written.wasOk())
                    stream.flush();  // also syncs the data to the disk before the rename makes it visible
            }
            catch (...)
            {
                // The document is written as it is made: a failure half-way leaves no half file.
                temporary.deleteFile();
                throw;
            }

            if (written.failed())
            {
                temporary.deleteFile();
                return written;
            }

            if (stream.getStatus().failed())
            {
                auto error = stream.getStatus();
                temporary.deleteFile();
                return juce::Result::fail ("Cannot write " + temporary.getFullPathName() + ": " + error.getErrorMessage());
            }
        }

        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            temporary.deleteFile();
            return juce::Result::fail ("Cannot replace " + target.getFullPathName());
        }

        syncFolder (folder);
        return juce::Result::ok();
    }
}

EditFileOperations::EditFileOperations (Edit& e) : edit (e) {}

bool EditFileOperations::saveAs (const juce::File& file, bool)
{
    try
    {
        edit.flushPluginStateToValueTree();
        edit.getTransport().storePositionInState();

        // A document that the reader would refuse is not written: the old file stays as it was.
        // What it holds is checked first; its names, depth and size as it is written.
        if (auto problem = findEditSizeProblem (edit.state); problem.isNotEmpty())
        {
            lastError = problem;
            return false;
        }

        // Written from the trees through the file's buffer: no copy of the edit is made, so a
        // save needs no more memory than that buffer, however large the edit.
        auto result = writeAtomically (file, [this] (juce::OutputStream& out) { return writeTreeAsXmlDocument (edit.state, out); });

        if (result.failed())
        {
            lastError = result.getErrorMessage();
            return false;
        }

        lastError.clear();
        edit.setEditFile (file);
        edit.markAsSaved();
        return true;
    }
    catch (const std::exception& e)
    {
        lastError = e.what();
    }
    catch (...)
    {
        lastError = "Unknown failure while saving";
    }

    return false;
}

bool EditFileOperations::save (bool warnOnFailure, bool saveEvenIfNotChanged, bool)
{
    auto file = edit.getEditFile();

    if (file == juce::File())
    {
        lastError = "The edit has no file of its own";
    }
    else if (! saveEvenIfNotChanged && ! edit.hasChangedSinceSaved())
    {
        lastError.clear();
        return true;
    }
    else if (saveAs (file, true))
    {
        return true;
    }

    // No one to show a dialog to: the warning goes to juce::Logger, which the process sends to its log.
    if (warnOnFailure)
        juce::Logger::writeToLog ("Edit save failed: " + lastError);

    return false;
}

} // namespace engine

/*
 * Opens a named file for reading only after stat finds a regular file of plausible size, then
 * checks again with fstat on the descriptor it got, because the name may have changed in between.
 * Every later read, duplicate and stream goes through that descriptor, never the name. The
 * identity taken at open lets isUnchangedSinceOpened compare the file as it is now. Moves hand the
 * descriptor over and leave the source not open with refusal missing; the destructor closes what
 * is held.
 */
#include "engine/util/RegularFile.h"

#include "engine/util/RegularFileInputStream.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine
{

namespace
{
    bool isPlausibleSize (juce::int64 size, juce::int64 maxBytes) noexcept
    {
        // A zero-byte file is refused as empty; the bound is inclusive, so with maxSoundFontBytes
        // a file of exactly 4294967296 bytes passes and one byte more does not.
        return size > 0 && size <= maxBytes;
    }

    RegularFile::Identity identityOf (const struct stat& info) noexcept
    {
       #if JUCE_MAC || JUCE_IOS
        const auto& modified = info.st_mtimespec;
        const auto& changed = info.st_ctimespec;
       #else
        const auto& modified = info.st_mtim;
        const auto& changed = info.st_ctim;
       #endif
        // Times become nanoseconds: 1 s and 500 ns give 1000000500.
        return { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                 (juce::int64) modified.tv_sec * 1000000000 + (juce::int64) modified.tv_nsec,
                 (juce::int64) changed.tv_sec * 1000000000 + (juce::int64) changed.tv_nsec };
    }
}

bool RegularFile::isPlausible (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat info {};

    // stat follows links, so a link to a regular file passes.
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
        && isPlausibleSize ((juce::int64) info.st_size, maxBytes);
}

RegularFile RegularFile::open (const juce::File& fileToOpen, juce::int64 maxBytes)
{
    RegularFile result;
    result.file = fileToOpen;

    const auto path = fileToOpen.getFullPathName();
    struct stat info {};

    // A failed stat leaves the default refusal, missing.
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return result;

    // Looked at before opening: opening a FIFO waits for a writer, and opening some devices
    // does something.
    if (! S_ISREG (info.st_mode))
    {
        result.refusal = Refusal::notRegular;
        return result;
    }

    // Should the name have been swapped for something else since the look, this open still
    // returns at once; the descriptor is checked again below.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return result;

    struct stat opened {};

    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (fd);
        result.refusal = Refusal::notRegular;
        return result;
    }

    // Size is judged again on the opened file, which may differ from the one first looked at.
    if (! isPlausibleSize ((juce::int64) opened.st_size, maxBytes))
    {
        ::close (fd);
        // A size of 0 or below counts as empty; anything else refused here is over maxBytes.
        result.refusal = opened.st_size <= 0 ? Refusal::empty : Refusal::tooLarge;
        return result;
    }

    // Reads of a regular file never wait anyway; the flag goes so that no reader sees it.
    if (const auto flags = ::fcntl (fd, F_GETFL); flags != -1)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    // Size and identity come from the descriptor's fstat, not the earlier stat of the name.
    result.descriptor = fd;
    result.refusal = Refusal::none;
    result.size = (juce::int64) opened.st_size;
    result.identity = identityOf (opened);
    return result;
}

// The source is left not open with refusal missing, so its destructor closes nothing.
RegularFile::RegularFile (RegularFile&& other) noexcept
    : file (std::move (other.file)), descriptor (std::exchange (other.descriptor, -1)),
      refusal (std::exchange (other.refusal, Refusal::missing)), size (other.size), identity (other.identity)
{
}

RegularFile& RegularFile::operator= (RegularFile&& other) noexcept
{
    // Without this guard, moving onto itself would close the descriptor it then keeps.
    if (this != &other)
    {
        close();
        file = std::move (other.file);
        descriptor = std::exchange (other.descriptor, -1);
        refusal = std::exchange (other.refusal, Refusal::missing);
        size = other.size;
        identity = other.identity;
    }

    return *this;
}

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close() noexcept
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
}

juce::String RegularFile::describeRefusal() const
{
    const auto path = file.getFullPathName();

    switch (refusal)
    {
        case Refusal::none:        return {};
        case Refusal::notRegular:  return "Not a regular file: " + path;
        case Refusal::empty:       return "The file is empty: " + path;
        case Refusal::tooLarge:    return "The file is too large: " + path;
        // Falls through to the same message as any value outside the enumeration.
        case Refusal::missing:     break;
    }

    return "Could not find the file: " + path;
}

std::unique_ptr<RegularFileInputStream> RegularFile::createInputStream() const
{
    // The stream gets a descriptor of its own, so closing either one leaves the other open.
    auto own = duplicate();

    if (! own.isOpen())
        return {};

    return std::make_unique<RegularFileInputStream> (std::move (own));
}

juce::int64 RegularFile::readAt (juce::int64 offset, void* destination, size_t numBytes) const noexcept
{
    if (! isOpen() || offset < 0)
        return -1;

    // Only an interrupted read is retried; pread moves no file position, and 0 means end of file.
    for (;;)
    {
        const auto count = ::pread (descriptor, destination, numBytes, (off_t) offset);

        if (count >= 0 || errno != EINTR)
            return (juce::int64) count;
    }
}

RegularFile RegularFile::duplicate() const
{
    RegularFile copy;
    copy.file = file;

    if (! isOpen())
        return copy;

    // Its own descriptor of the same open file: reads by offset share no position with this one.
    const int fd = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);

    // If duplication fails, the copy stays not open with refusal missing.
    if (fd < 0)
        return copy;

    copy.descriptor = fd;
    copy.refusal = Refusal::none;
    copy.size = size;
    copy.identity = identity;
    return copy;
}

bool RegularFile::isUnchangedSinceOpened() const
{
    struct stat now {};

    // A holder that is not open reports the file as changed.
    if (! isOpen() || ::fstat (descriptor, &now) != 0)
        return false;

    // Equal only when device, inode, size and both times all match.
    return identityOf (now) == identity;
}

} // namespace engine

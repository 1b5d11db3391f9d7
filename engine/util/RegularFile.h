#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <tuple>

namespace engine
{
class RegularFileInputStream;

/** A file that a request or a project named, held open for reading.

    Every such file is opened through this class and nothing else: it is opened only when its
    name leads (links followed) to a regular file of a plausible size. A FIFO, a device, a socket
    or a folder under a file's name is refused at once, before anything waits on it, and the open
    itself never waits either, so a name swapped for a FIFO between the look and the open cannot
    block the thread that asked.

    While held, what is read is the file that was checked, whatever happens to its name meanwhile
    (renamed, removed, replaced): every read goes through the descriptor that was checked, never
    through the name again, so this holds where no names of descriptors exist (no /proc) too.
*/
class RegularFile
{
public:
    enum class Refusal
    {
        none,
        missing,       // nothing there, a link that leads nowhere (or in a loop), or no permission
        notRegular,    // a folder, FIFO, device or socket
        empty,
        tooLarge
    };

    // Sizes past which no file of a kind is plausible.
    static constexpr juce::int64 maxAudioFileBytes = (juce::int64) 1 << 36;   // 64 GiB
    static constexpr juce::int64 maxSoundFontBytes = (juce::int64) 1 << 32;   // 4 GiB

    /** Whether the name leads to a regular file of 1 to maxBytes bytes now. Opens nothing: for
        searches that pick a file among several; the file picked is then opened with open().
    */
    static bool isPlausible (const juce::File&, juce::int64 maxBytes);

    /** Opens the file when it is plausible; otherwise the result is not open and says why. */
    static RegularFile open (const juce::File&, juce::int64 maxBytes);

    RegularFile() = default;
    RegularFile (RegularFile&&) noexcept;
    RegularFile& operator= (RegularFile&&) noexcept;
    ~RegularFile();

    bool isOpen() const noexcept                    { return descriptor >= 0; }
    Refusal getRefusal() const noexcept             { return refusal; }

    /** Why the file was refused, for a log line ("Not a regular file: /path"). */
    juce::String describeRefusal() const;

    /** The file as it was named. */
    const juce::File& getFile() const noexcept      { return file; }
    juce::int64 getSize() const noexcept            { return size; }

    /** A fresh stream over the opened file, from its start, reading through the descriptor
        (a stream of its own, which may outlive this object); null when not open.
    */
    std::unique_ptr<RegularFileInputStream> createInputStream() const;

    /** Reads up to numBytes from the given offset of the opened file; the count read, or -1 on an error. */
    juce::int64 readAt (juce::int64 offset, void* destination, size_t numBytes) const noexcept;

    /** Another holder of the same opened file, with a descriptor of its own; not open when this
        one is not (or no descriptor is left).
    */
    RegularFile duplicate() const;

    /** What the file is, not what it is called: device, inode, size, and the modification and
        change times (nanoseconds). The change time catches a rewrite whose modification time was
        put back (cp -p, rsync -t, tar x), which no process can set by itself.
    */
    using Identity = std::tuple<juce::uint64, juce::uint64, juce::int64, juce::int64, juce::int64>;
    Identity getIdentity() const noexcept           { return identity; }

    /** Whether the opened file is still as it was at the open: the same size, modification and
        change times. False once another process wrote to it, cut it or grew it, or when it
        cannot be looked at.
    */
    bool isUnchangedSinceOpened() const;

private:
    juce::File file;
    int descriptor = -1;
    Refusal refusal = Refusal::missing;
    juce::int64 size = 0;
    Identity identity {};

    void close() noexcept;

    JUCE_DECLARE_NON_COPYABLE (RegularFile)
};

} // namespace engine

// The streams that createInputStream() makes, complete for every user of this header.
#include "engine/util/RegularFileInputStream.h"

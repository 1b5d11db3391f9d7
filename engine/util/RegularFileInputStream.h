#pragma once

#include "engine/util/RegularFile.h"

namespace engine
{

/** A stream over a file held open by a RegularFile: every read is a read at an offset of the
    descriptor that was checked, so no name is ever opened again and a file cut short meanwhile
    reads as ending early, never as an error that ends the process (as a memory map's would).

    Its length is the size seen at the open; reads never go past it, should the file grow.
*/
class RegularFileInputStream final : public juce::InputStream
{
public:
    explicit RegularFileInputStream (RegularFile);

    juce::int64 getTotalLength() override           { return file.getSize(); }
    bool isExhausted() override;
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override              { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** Where the last setPosition() asked to go (0 before any): a reader of raw frames seeks to
        where its frames begin, which tells how many frames the file's bytes hold.
    */
    juce::int64 getLastPositionAsked() const noexcept       { return lastPositionAsked; }

    /** Whether a read found no byte left to give, or a reader asking whether any are left was
        told none are, since the last clearEndReached(). A decoder asks for more only once it has
        used what it had, so from then on it decodes nothing that the file holds: what follows
        is a header's promise, not the file.
    */
    bool hasEndBeenReached() const noexcept                 { return endReached; }
    void clearEndReached() noexcept                         { endReached = false; }

    const RegularFile& getRegularFile() const noexcept      { return file; }

private:
    RegularFile file;
    juce::int64 position = 0, lastPositionAsked = 0;
    bool endReached = false;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInputStream)
};

} // namespace engine

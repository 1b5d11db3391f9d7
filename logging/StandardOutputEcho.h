#pragma once

#include "logging/NonBlockingOutput.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

/** Writes log lines to a descriptor, standard output by default, without ever waiting for its
    reader, whatever it is (a pipe, a terminal, a socket, a file; see NonBlockingOutput): a front
    end that does not read our standard output, or a terminal that nobody reads or that is held
    by flow control, must not stall the thread that logs. What the descriptor cannot take at once
    is kept, up to maxPendingBytes, and written as the reader takes it; beyond that, lines are
    dropped and counted until the reader has caught up, and then one line says how many it
    missed. (The log file has every line.) A reader that has gone for good (a pipe or socket
    closed at the far end, a hung-up terminal, a closed standard output) ends the echo.
*/
class StandardOutputEcho
{
public:
    static constexpr size_t maxPendingBytes = 256 * 1024;

    explicit StandardOutputEcho (int descriptor);

    // The process's standard output.
    static StandardOutputEcho& forStandardOutput();

    /** `lines` is whole lines, or empty to write only what is kept; `timestamp` is what a line
        written now would begin with. */
    void write (std::string_view lines, std::string_view timestamp);

    // What is kept for a later write.
    size_t getPendingBytes() const;

private:
    // All expect the mutex to be held.
    void writeKept (std::string_view timestamp);
    void writePending();
    void stopForGood();

    NonBlockingOutput output;
    mutable std::mutex mutex;
    std::string pending;
    uint64_t droppedLines = 0;
    bool readerGone = false;
};

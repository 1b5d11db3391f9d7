#pragma once

#include <cstddef>
#include <string_view>

#include <sys/types.h>

/** Writes to whatever a descriptor names (standard output, say) without ever waiting for its
    reader, and without changing how the others that share it see it.

    Setting O_NONBLOCK on the descriptor itself would change the open file description that the
    parent, the shell or the terminal share with us (a shell that reads a terminal it finds
    non-blocking may give up on it). So the way to write is chosen by what the descriptor names:
    - a pipe, a FIFO, a terminal or another device: a description of our own for the same file,
      opened non-blocking through /proc/self/fd (a full terminal, or one held by flow control,
      then refuses the write instead of blocking it; poll is no guide there: a pseudo-terminal
      reports room while a 4 KiB write still blocks);
    - a socket: the descriptor itself, each send asked not to wait;
    - a regular file or a block device: the descriptor itself, whose writes do not wait for a
      reader (and share its offset with whoever else writes there).
    A pipe that cannot be opened again (/proc missing, a pipe of another user) is written through
    the descriptor itself, never more at once than poll promises it takes. A terminal that cannot
    be opened again gets nothing: there is no way to write to it that never waits.

    The descriptor is looked at again before each write: when it has come to name another file
    (standard output redirected meanwhile), the way to write is chosen anew. One that is not open
    (standard output closed) means the reader has gone, for good.
*/
class NonBlockingOutput
{
public:
    explicit NonBlockingOutput (int descriptor);
    ~NonBlockingOutput();

    NonBlockingOutput (const NonBlockingOutput&) = delete;
    NonBlockingOutput& operator= (const NonBlockingOutput&) = delete;

    struct Result
    {
        size_t written = 0;
        // No reader now and none to come: a pipe or socket closed at the far end, a hung-up
        // terminal, a descriptor that is not open.
        bool readerGone = false;
        // Written in part or not at all for a reason other than a full reader (a disk error, say).
        bool failed = false;
    };

    /** Writes as much of `data`, from its front, as the reader takes now. */
    Result write (std::string_view data);

private:
    enum class Route
    {
        none,            // nothing is written
        readerGone,      // nothing is written, and nothing will be until the descriptor names another file
        ownDescription,  // our own non-blocking description of the same file
        socket,          // send without waiting
        direct,          // the descriptor itself: its writes never wait for a reader
        pipeChunks       // the descriptor itself, no more than poll promises
    };

    // Checks what the descriptor names now; false when it is not open.
    bool follow();
    void choose (mode_t type);
    void closeOwnDescription();

    const int descriptor;
    Route route = Route::none;
    int ownDescription = -1;
    bool chosen = false;
    bool descriptorClosed = false;
    dev_t device {};
    ino_t inode {};
    mode_t fileType {};
};

#pragma once

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace orvanth::test
{
// What a process's standard output can be, for an echo to write into: a descriptor for the echo
// (`writeEnd`) and, where there is one, the reader's side, read by the test only when it asks.
struct EchoTarget
{
    enum class Kind
    {
        pipe,
        terminal,           // a pseudo-terminal with its default settings
        suspendedTerminal,  // the same, its output suspended (Ctrl-S) until resume()
        socket,             // a connected stream socket, as the system journal gives a service
        file,               // a regular file
        nullDevice          // /dev/null
    };

    Kind kind;
    int writeEnd = -1;
    int readEnd = -1;   // none for a file or /dev/null
    std::string path;   // the file's, when there is one

    explicit EchoTarget (Kind kindToMake) : kind (kindToMake)
    {
        int ends[2] { -1, -1 };

        switch (kind)
        {
            case Kind::pipe:
                if (::pipe (ends) == 0)
                    readEnd = ends[0], writeEnd = ends[1];
                break;

            case Kind::terminal:
            case Kind::suspendedTerminal:
                readEnd = ::posix_openpt (O_RDWR | O_NOCTTY);

                if (readEnd >= 0 && ::grantpt (readEnd) == 0 && ::unlockpt (readEnd) == 0)
                    writeEnd = ::open (::ptsname (readEnd), O_RDWR | O_NOCTTY);

                if (kind == Kind::suspendedTerminal && writeEnd >= 0)
                    ::tcflow (writeEnd, TCOOFF);
                break;

            case Kind::socket:
                if (::socketpair (AF_UNIX, SOCK_STREAM, 0, ends) == 0)
                    readEnd = ends[1], writeEnd = ends[0];
                break;

            case Kind::file:
            {
                char pattern[] = "/tmp/orvanth-echo-target-XXXXXX";
                writeEnd = ::mkstemp (pattern);
                path = pattern;
                break;
            }

            case Kind::nullDevice:
                writeEnd = ::open ("/dev/null", O_WRONLY);
                break;
        }
    }

    ~EchoTarget()
    {
        closeReader();
        closeWriteEnd();

        if (! path.empty())
            ::unlink (path.c_str());
    }

    EchoTarget (const EchoTarget&) = delete;
    EchoTarget& operator= (const EchoTarget&) = delete;

    bool isOpen() const { return writeEnd >= 0 && (readEnd >= 0 || kind == Kind::file || kind == Kind::nullDevice); }

    // Lets a suspended terminal's output go on (Ctrl-Q).
    void resume()
    {
        if (kind == Kind::suspendedTerminal)
            ::tcflow (writeEnd, TCOON);
    }

    // Everything the reader's side holds now, without waiting; a terminal's line ends as they
    // were written ("\n", not the terminal's "\r\n").
    std::string readAvailable() const
    {
        if (readEnd < 0)
            return {};

        const auto flags = ::fcntl (readEnd, F_GETFL);
        ::fcntl (readEnd, F_SETFL, flags | O_NONBLOCK);
        std::string text;
        char buffer[4096];

        for (ssize_t got; (got = ::read (readEnd, buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) got);

        ::fcntl (readEnd, F_SETFL, flags);

        // Lines written here never carry a "\r" of their own.
        if (kind == Kind::terminal || kind == Kind::suspendedTerminal)
            std::erase (text, '\r');

        return text;
    }

    // Whether the descriptor the echo was given (and that others share) was left blocking.
    bool writeEndBlocks() const { return (::fcntl (writeEnd, F_GETFL) & O_NONBLOCK) == 0; }

    void closeReader()
    {
        if (readEnd >= 0)
            ::close (readEnd);

        readEnd = -1;
    }

    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);

        writeEnd = -1;
    }
};

inline const char* nameOf (EchoTarget::Kind kind)
{
    switch (kind)
    {
        case EchoTarget::Kind::pipe:              return "Pipe";
        case EchoTarget::Kind::terminal:          return "Terminal";
        case EchoTarget::Kind::suspendedTerminal: return "SuspendedTerminal";
        case EchoTarget::Kind::socket:            return "Socket";
        case EchoTarget::Kind::file:              return "File";
        case EchoTarget::Kind::nullDevice:        return "NullDevice";
    }

    return "?";
}
inline void PrintTo (EchoTarget::Kind kind, std::ostream* stream)
{
    *stream << nameOf (kind);
}
} // namespace orvanth::test

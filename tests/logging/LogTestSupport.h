#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace orvanth::test
{
// A moment of local time, as the logger's clock would give it.
inline std::chrono::system_clock::time_point localTime (int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t (std::mktime (&parts));
}

// A pipe for an echo to write into, read by the test only when it asks.
struct Pipe
{
    int ends[2] { -1, -1 };

    Pipe()  { [[maybe_unused]] const auto made = ::pipe (ends); }
    ~Pipe() { closeReadEnd(); ::close (ends[1]); }

    void closeReadEnd()
    {
        if (ends[0] >= 0)
            ::close (ends[0]);

        ends[0] = -1;
    }

    // Everything it holds now, without waiting.
    std::string readAvailable() const
    {
        const auto flags = ::fcntl (ends[0], F_GETFL);
        ::fcntl (ends[0], F_SETFL, flags | O_NONBLOCK);
        std::string text;
        char buffer[4096];

        for (ssize_t got; (got = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) got);

        ::fcntl (ends[0], F_SETFL, flags);
        return text;
    }
};

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}
} // namespace orvanth::test

/*
 * Reads back log output by remembering the log file's size when the capture is made. Each query
 * then rereads the file from that offset, so an instance sees only what was written after it. The
 * text is split into lines, and a leading timestamp is stripped from each, so callers compare bare
 * message text.
 */
#include "tests/plugins/LogCapture.h"

#include "logging/DAWLogger.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace
{
std::string readFrom (const std::string& path, std::size_t offset)
{
    std::ifstream in (path, std::ios::binary);
    // Skips whatever the file held when the capture was made.
    in.seekg (static_cast<std::streamoff> (offset));
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> toMessages (const std::string& text)
{
    // Anchored at line start and replaced once only, so a timestamp-like text later in a message
    // is kept.
    static const std::regex timestamp (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - )");

    std::vector<std::string> result;
    std::istringstream lines (text);

    for (std::string line; std::getline (lines, line);)
        result.push_back (std::regex_replace (line, timestamp, "", std::regex_constants::format_first_only));

    return result;
}

std::size_t sizeOf (const std::string& path)
{
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    // 0 when the file cannot be opened yet, so a file created later is read from its start.
    return in ? static_cast<std::size_t> (in.tellg()) : 0;
}
} // namespace

LogCapture::LogCapture()
    : path (DAWLogger::getInstance().getLogFilePath()),
      startOffset (sizeOf (path))
{
}

std::vector<std::string> LogCapture::messages() const
{
    auto text = readFrom (path, startOffset);

    // Past local midnight the logger has moved on to the next day's file.
    const auto currentPath = DAWLogger::getInstance().getLogFilePath();
    // The new file is read from offset 0 and appended after the old file's tail.
    if (currentPath != path)
        text += readFrom (currentPath, 0);

    return toMessages (text);
}

bool LogCapture::contains (const std::string& message) const
{
    return count (message) > 0;
}

bool LogCapture::containsStartingWith (const std::string& prefix) const
{
    const auto all = messages();
    return std::any_of (all.begin(), all.end(), [&] (const std::string& m) { return m.rfind (prefix, 0) == 0; });
}

int LogCapture::count (const std::string& message) const
{
    const auto all = messages();
    return static_cast<int> (std::count (all.begin(), all.end(), message));
}

std::vector<std::string> LogCapture::allMessages()
{
    // Ignores any capture offset and reads the current file whole.
    return toMessages (readFrom (DAWLogger::getInstance().getLogFilePath(), 0));
}

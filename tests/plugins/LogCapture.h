#pragma once

#include <string>
#include <vector>

// Reads back what this process's logger wrote to its log file: the messages (timestamps
// stripped) written since the capture was made.
class LogCapture
{
public:
    LogCapture();

    std::vector<std::string> messages() const;

    bool contains (const std::string& message) const;
    bool containsStartingWith (const std::string& prefix) const;
    int count (const std::string& message) const;

    // Every message of the log file, from its first line.
    static std::vector<std::string> allMessages();

private:
    std::string path;
    std::size_t startOffset = 0;
};

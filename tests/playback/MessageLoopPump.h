#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
    // JUCE's own step of its message loop (the tests have no loop of their own running).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvanth::test
{
// Runs the message loop until the condition holds or the time is up; false when it never held.
inline bool pumpMessagesUntil (const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}
} // namespace orvanth::test

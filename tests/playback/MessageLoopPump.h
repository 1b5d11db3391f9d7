#pragma once

#include "tests/support/WaitUntil.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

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
    return waitUntil ([&]
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        return condition();
    }, timeout);
}
} // namespace orvanth::test

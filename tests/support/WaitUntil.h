#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvanth::test
{
// Polls the condition until it holds or the time is up; false when it never held. For what
// another thread (a JACK thread, the audio clock) brings about.
inline bool waitUntil (const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds (10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}
} // namespace orvanth::test

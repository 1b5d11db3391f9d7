#include "engine/playback/RenderLoadGovernor.h"

#include <algorithm>
#include <cmath>

namespace engine
{

void RenderLoadGovernor::prepare (double sampleRate, int blockSize, int maxThreads) noexcept
{
    const auto blockSeconds = sampleRate > 0.0 && blockSize > 0 ? blockSize / sampleRate : 0.01;
    growWindowBlocks = std::max (2, (int) std::lround (growWindowSeconds / blockSeconds));
    shrinkWindowBlocks = std::max (growWindowBlocks, (int) std::lround (shrinkWindowSeconds / blockSeconds));
    changeTo (std::clamp (threads, 1, std::max (1, maxThreads)));
}

int RenderLoadGovernor::blockRendered (double load, int maxThreads) noexcept
{
    maxThreads = std::max (1, maxThreads);

    if (threads > maxThreads)
    {
        changeTo (maxThreads);
        return threads;
    }

    growWindow.add (load);
    shrinkWindow.add (load);

    if (growWindow.size() >= growWindowBlocks)
    {
        const auto median = growWindow.median();
        growWindow.clear();

        if (median > growAbove && threads < maxThreads)
        {
            // The work spreads over the threads: this many would bring it near the aim.
            const auto needed = (int) std::ceil (threads * median / aimAt);
            changeTo (std::clamp (needed, threads + 1, maxThreads));
            return threads;
        }
    }

    if (shrinkWindow.size() >= shrinkWindowBlocks)
    {
        const auto median = shrinkWindow.median();
        shrinkWindow.clear();

        if (threads > 1 && median * threads / (threads - 1) < aimAt)
            changeTo (threads - 1);
    }

    return threads;
}

void RenderLoadGovernor::changeTo (int newThreads) noexcept
{
    // What was measured with the old count says little about the new one.
    threads = newThreads;
    growWindow.clear();
    shrinkWindow.clear();
}

} // namespace engine

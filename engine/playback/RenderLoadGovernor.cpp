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

    growSum += load;
    shrinkSum += load;
    ++growCount;
    ++shrinkCount;

    if (growCount >= growWindowBlocks)
    {
        const auto mean = growSum / growCount;
        growSum = 0.0;
        growCount = 0;

        if (mean > growAbove && threads < maxThreads)
        {
            // The work spreads over the threads: this many would bring it near the aim.
            const auto needed = (int) std::ceil (threads * mean / aimAt);
            changeTo (std::clamp (needed, threads + 1, maxThreads));
            return threads;
        }
    }

    if (shrinkCount >= shrinkWindowBlocks)
    {
        const auto mean = shrinkSum / shrinkCount;
        shrinkSum = 0.0;
        shrinkCount = 0;

        if (threads > 1 && mean * threads / (threads - 1) < aimAt)
            changeTo (threads - 1);
    }

    return threads;
}

void RenderLoadGovernor::changeTo (int newThreads) noexcept
{
    // What was measured with the old count says little about the new one.
    threads = newThreads;
    growSum = shrinkSum = 0.0;
    growCount = shrinkCount = 0;
}

} // namespace engine

#include "engine/playback/RenderLoadGovernor.h"

#include <algorithm>
#include <cmath>

namespace engine
{

void RenderLoadGovernor::prepare (double sampleRate, int maxThreads) noexcept
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    lateWindow.length = std::llround (lateWindowSeconds * rate);
    growWindow.length = std::llround (growWindowSeconds * rate);
    shrinkWindow.length = std::llround (shrinkWindowSeconds * rate);
    changeTo (std::clamp (threads, 1, std::max (1, maxThreads)));
}

int RenderLoadGovernor::blockRendered (double load, int numSamples, int maxThreads) noexcept
{
    maxThreads = std::max (1, maxThreads);

    if (threads > maxThreads)
    {
        triedFrom = 0;
        changeTo (maxThreads);
        return threads;
    }

    numSamples = std::max (1, numSamples);
    lateWindow.add (load, numSamples);
    growWindow.add (load, numSamples);
    shrinkWindow.add (load, numSamples);

    if (lateWindow.isFull (numSamples))
    {
        const auto median = lateWindow.loads.median();
        lateWindow.clear();

        if (median >= 1.0 && threads < maxThreads)
        {
            // The blocks are late now: at once as many threads as the work, spread over them,
            // would bring near the aim. A try of one fewer that ends here has failed.
            const auto tryFailed = triedFrom > 0;
            triedFrom = 0;
            changeTo (std::clamp ((int) std::ceil (threads * median / aimAt), threads + 1, maxThreads));

            if (tryFailed)
                failedTryMedian = medianBeforeTry;

            return threads;
        }
    }

    if (growWindow.isFull (numSamples))
    {
        const auto median = growWindow.loads.median();
        growWindow.clear();

        if (triedFrom > 0)
        {
            judgeTry (median);
            return threads;
        }

        if (median > growAbove && threads < maxThreads)
        {
            // Inside the period one more at a time: each thread more is a risk of its own, and
            // a load just over the limit seldom needs more.
            changeTo (threads + 1);
            return threads;
        }
    }

    if (shrinkWindow.isFull (numSamples))
    {
        const auto median = shrinkWindow.loads.median();
        shrinkWindow.clear();

        const auto estimate = threads > 1 ? median * threads / (threads - 1) : 0.0;

        if (threads > 1 && estimate < aimAt)
        {
            changeTo (threads - 1);
        }
        else if (threads > 1 && estimate < tryFewerBelow
                 && (failedTryMedian <= 0.0 || median < failedTryMedian * 0.9))
        {
            const auto from = threads;
            const auto failedBefore = failedTryMedian;
            changeTo (threads - 1);
            triedFrom = from;
            medianBeforeTry = median;
            failedTryMedian = failedBefore;
        }
    }

    return threads;
}

void RenderLoadGovernor::judgeTry (double median) noexcept
{
    const auto from = triedFrom;
    triedFrom = 0;

    if (median <= growAbove)
        return;     // one fewer carries it: kept

    // Back to what carried it, remembering how loaded that was, so a steady load is not tried
    // again and again.
    changeTo (from);
    failedTryMedian = medianBeforeTry;
}

void RenderLoadGovernor::changeTo (int newThreads) noexcept
{
    // What was measured with the old count says little about the new one.
    threads = newThreads;
    failedTryMedian = 0.0;
    lateWindow.clear();
    growWindow.clear();
    shrinkWindow.clear();
}

} // namespace engine

#pragma once

#include "engine/playback/LoadHistogram.h"

namespace engine
{

/** Chooses, block by block, how many threads render the device's blocks: as few as keep the
    callback under about 40 % of the period.

    Every render thread more is one more that the system can stop in the middle of a block, and
    the block waits for the slowest; so a light session renders on the device thread alone and a
    heavy one takes only the helpers it needs. The callback's render time is measured against
    the period and fed in after each block.

    It judges a run of blocks by its median load: a block that the system stopped halfway
    through (its load tells of the stop, not of the work) is one more reason against threads,
    never for them. When the blocks of a short run are late (median over the period), it takes
    at once as many threads as bring the callback near 30 %. Inside the period there is no
    hurry: it takes one thread more only when the median of a longer run stays over the limit,
    so a burst that passes (the first notes of a chord, whose envelopes are all in attack) brings
    none. It gives a thread back when the median of a long run shows the rest would stay under
    30 % without it: the gap between the two keeps it from flapping.

    That estimate takes the threads to share the work perfectly; they rarely do, and where one
    more saves little it keeps threads that are not needed. So where the estimate for one fewer
    is above 30 % but not far, it tries one fewer for a run as long as the one that would bring
    a thread back, and keeps it when that run stays under the limit; if not, it goes back and
    tries again only once the load has fallen.
    The runs are measured in time, not in blocks, so they stay as long whatever the period, also
    when it changes while the device plays.
    Real-time safe: plain arithmetic on fixed tables.
*/
class RenderLoadGovernor
{
public:
    static constexpr double growAbove = 0.40;
    static constexpr double aimAt = 0.30;
    static constexpr double lateWindowSeconds = 0.04;
    static constexpr double growWindowSeconds = 0.5;
    static constexpr double shrinkWindowSeconds = 1.0;

    // One fewer thread is tried where the estimate for it stays under this.
    static constexpr double tryFewerBelow = 0.6;

    /** While no block is rendered: the sample rate, and the most threads it may choose. */
    void prepare (double sampleRate, int maxThreads) noexcept;

    /** Audio thread: the last block, numSamples long, took `load` of its length (render time /
        block length) with getThreads() threads; maxThreads is the most there are now. Returns
        the threads to render the next block with.
    */
    int blockRendered (double load, int numSamples, int maxThreads) noexcept;

    int getThreads() const noexcept     { return threads; }

private:
    // The loads of a run of blocks, and how long the run is.
    struct Window
    {
        LoadHistogram loads;
        long long samples = 0;
        long long length = 1;       // in samples

        void add (double load, int numSamples) noexcept     { loads.add (load); samples += numSamples; }
        void clear() noexcept                               { loads.clear(); samples = 0; }

        // Full when it is nearer its length than it would be with one block more (a block
        // counts whole), and holds at least two blocks.
        bool isFull (int lastBlock) const noexcept          { return loads.size() >= 2 && 2 * samples > 2 * length - lastBlock; }
    };

    int threads = 1;
    Window lateWindow, growWindow, shrinkWindow;

    // While one fewer is tried: the threads to go back to. And the median with which the last
    // such try failed (0: none since the last change), so a steady load is not tried again.
    int triedFrom = 0;
    double medianBeforeTry = 0.0, failedTryMedian = 0.0;

    void changeTo (int newThreads) noexcept;
    void judgeTry (double median) noexcept;
};

} // namespace engine

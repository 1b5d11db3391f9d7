#pragma once

#include "engine/plugins/sampler/SampleBuffer.h"

#include <map>
#include <mutex>
#include <tuple>

namespace engine
{

/** Decoded samples shared across every sampler of the process: the same excerpt of the same
    file (unchanged since) is read once, however many sounds play it. A file is known by what it
    is (device, inode, size, modification and change times), found by opening its name once: a
    name that leads elsewhere since never gives another file's sample, and a file rewritten since
    (even with its modification time put back) is decoded afresh. Holds nothing alive by itself; a
    sample goes when the last sound set using it goes (on the message thread).
*/
class SampleBufferCache
{
public:
    static SampleBufferCache& getInstance();

    /** The cached sample, or the file decoded now on the calling thread. */
    SampleBuffer::LoadResult getOrLoad (juce::AudioFormatManager&, const juce::File&,
                                        double startSeconds, double lengthSeconds);

private:
    SampleBufferCache() = default;

    using Key = std::tuple<RegularFile::Identity, double, double>;   // file, start, length
    std::map<Key, std::weak_ptr<const SampleBuffer>> entries;

    // Entries of samples gone stay until a sweep; there are at most about twice as many as live.
    static constexpr size_t minimumSweepThreshold = 64;
    size_t sweepThreshold = minimumSweepThreshold;
    std::mutex mutex;
};

} // namespace engine

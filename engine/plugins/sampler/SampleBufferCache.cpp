#include "engine/plugins/sampler/SampleBufferCache.h"

#include <algorithm>

namespace engine
{

SampleBufferCache& SampleBufferCache::getInstance()
{
    static SampleBufferCache cache;
    return cache;
}

SampleBuffer::LoadResult SampleBufferCache::getOrLoad (juce::AudioFormatManager& formats, const juce::File& file,
                                                       double startSeconds, double lengthSeconds)
{
    auto opened = AudioFileFormatManager::openAudioFile (formats, file);

    if (opened.reader == nullptr)
        return { nullptr, opened.error, opened.notAudio };

    const Key key { opened.file.getIdentity(), startSeconds, lengthSeconds };

    {
        const std::lock_guard<std::mutex> lock (mutex);

        // Swept once the map has doubled since the last sweep, not at every call: a sampler
        // with thousands of samples loads them in time linear in their number.
        if (entries.size() >= sweepThreshold)
        {
            for (auto it = entries.begin(); it != entries.end();)
            {
                if (it->second.expired())
                    it = entries.erase (it);
                else
                    ++it;
            }

            sweepThreshold = std::max (minimumSweepThreshold, 2 * entries.size());
        }

        if (auto found = entries.find (key); found != entries.end())
            if (auto buffer = found->second.lock())
                return { buffer, {} };
    }

    // Decoding may take a while: others may use the cache meanwhile.
    auto result = SampleBuffer::load (opened, startSeconds, lengthSeconds);

    if (result.buffer != nullptr)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entries[key] = result.buffer;
    }

    return result;
}

} // namespace engine

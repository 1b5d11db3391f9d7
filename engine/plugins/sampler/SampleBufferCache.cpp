#include "engine/plugins/sampler/SampleBufferCache.h"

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

        for (auto it = entries.begin(); it != entries.end();)
        {
            if (it->second.expired())
                it = entries.erase (it);
            else
                ++it;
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

#pragma once

#include "engine/plugins/sampler/SampleBuffer.h"

#include <atomic>
#include <memory>
#include <vector>

namespace engine
{

/** One sound of a sampler as the audio thread sees it. */
struct SamplerSound
{
    std::shared_ptr<const SampleBuffer> buffer;   // null when its file could not be read: silent
    int rootNote = 60;                            // plays at the sample's own pitch
    int minNote = 0, maxNote = 127;
    int minVelocity = 0, maxVelocity = 127;
    float gain = 1.0f;                            // linear
    float pan = 0.0f;                             // -1 (left) .. 1 (right)

    bool answers (int note, int velocity) const noexcept
    {
        return buffer != nullptr && note >= minNote && note <= maxNote
            && velocity >= minVelocity && velocity <= maxVelocity;
    }
};

/** Every sound of a sampler at one moment: built on the message thread, then never changed.

    Voices that play a sound of the set keep it alive through voicesUsing, which only the audio
    thread changes; the message thread frees a set once it is neither the latest nor in use.
*/
struct SamplerSoundSet
{
    std::vector<SamplerSound> sounds;
    mutable std::atomic<int> voicesUsing { 0 };
};

/** Hands sound sets from the message thread to the audio thread without locks, and frees them
    on the message thread once no block and no voice uses them any more.
*/
class SamplerSoundSetPublisher
{
public:
    SamplerSoundSetPublisher() = default;

    /** Message thread. */
    void publish (std::unique_ptr<SamplerSoundSet>);

    /** Message thread: frees what nothing uses; true when something is left to free later. */
    bool collectGarbage();

    /** Message thread: the set published last (may be null). */
    const SamplerSoundSet* getLatest() const noexcept      { return latest.load(); }

    /** Audio thread: the latest set, alive until the next acquire() or release(). */
    const SamplerSoundSet* acquire() noexcept;

    /** Audio thread: no block holds a set any more. */
    void release() noexcept                                 { inUse.store (nullptr); }

    size_t getNumAlive() const noexcept                     { return owned.size(); }

private:
    std::vector<std::unique_ptr<SamplerSoundSet>> owned;
    std::atomic<SamplerSoundSet*> latest { nullptr };
    std::atomic<SamplerSoundSet*> inUse { nullptr };

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundSetPublisher)
};

} // namespace engine

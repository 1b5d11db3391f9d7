#include "engine/plugins/sampler/SamplerSoundSet.h"

namespace engine
{

void SamplerSoundSetPublisher::publish (std::unique_ptr<SamplerSoundSet> set)
{
    auto* raw = set.get();
    owned.push_back (std::move (set));
    latest.store (raw);
    collectGarbage();
}

bool SamplerSoundSetPublisher::collectGarbage()
{
    const auto* current = latest.load();
    const auto* reading = inUse.load();

    // A voice is only ever started from the set the audio thread holds, and it counts itself in
    // before the audio thread can move on to a newer set: a set that is neither held nor counted
    // can never be reached again.
    for (auto it = owned.begin(); it != owned.end();)
    {
        if (it->get() != current && it->get() != reading && (*it)->voicesUsing.load() == 0)
            it = owned.erase (it);
        else
            ++it;
    }

    return owned.size() > (current != nullptr ? 1u : 0u);
}

const SamplerSoundSet* SamplerSoundSetPublisher::acquire() noexcept
{
    for (;;)
    {
        auto* candidate = latest.load();
        inUse.store (candidate);

        // A newer set published between the two steps may have been missed by the collector's
        // view of our claim: take that one instead.
        if (latest.load() == candidate)
            return candidate;
    }
}

} // namespace engine

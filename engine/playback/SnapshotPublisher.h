#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace engine
{

/** Hands immutable objects from the message thread to one real-time reader.

    The message thread publishes a new object; the reader takes the latest one at the start of each
    block and keeps using it until its next take. Objects are destroyed only on the message thread,
    by publish() or collectGarbage(), once the reader has moved past them: the reader neither
    allocates, frees nor waits.
*/
template <typename Snapshot>
class SnapshotPublisher
{
public:
    SnapshotPublisher() = default;

    ~SnapshotPublisher()
    {
        // The reader must be gone by now (its callback removed).
        latest.store (nullptr);
        inUse.store (nullptr);
    }

    /** Message thread: makes the snapshot the one the reader takes next. */
    void publish (std::unique_ptr<Snapshot> snapshot)
    {
        auto* raw = snapshot.get();
        owned.push_back (std::move (snapshot));
        latest.store (raw);
        collectGarbage();
    }

    /** Message thread: frees every snapshot that is neither the latest nor the reader's. */
    void collectGarbage()
    {
        const auto* current = latest.load();
        const auto* reading = inUse.load();

        for (auto it = owned.begin(); it != owned.end();)
        {
            if (it->get() != current && it->get() != reading)
                it = owned.erase (it);
            else
                ++it;
        }
    }

    /** Message thread: the snapshot published last (may be null). */
    const Snapshot* getLatest() const noexcept     { return latest.load(); }

    /** Reader: the latest snapshot, which stays alive until the reader's next call. */
    const Snapshot* acquire() noexcept
    {
        for (;;)
        {
            auto* candidate = latest.load();
            inUse.store (candidate);

            // If a newer one came out between the two steps, the collector may not have seen our
            // claim in time: take that one instead.
            if (latest.load() == candidate)
                return candidate;
        }
    }

    /** Reader: no snapshot is held any more (the reader stops). */
    void release() noexcept    { inUse.store (nullptr); }

    /** Message thread: visits every snapshot still alive (the latest and the reader's). */
    template <typename Visitor>
    void forEachAlive (Visitor&& visit) const
    {
        for (auto& snapshot : owned)
            visit (*snapshot);
    }

    /** Message thread: how many snapshots are still alive (for tests). */
    size_t getNumAlive() const noexcept    { return owned.size(); }

private:
    std::vector<std::unique_ptr<Snapshot>> owned;
    std::atomic<Snapshot*> latest { nullptr };
    std::atomic<Snapshot*> inUse { nullptr };

    JUCE_DECLARE_NON_COPYABLE (SnapshotPublisher)
};

} // namespace engine

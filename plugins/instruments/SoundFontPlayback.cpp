#include "plugins/instruments/SoundFontPlayback.h"

#include <utility>

namespace
{
// Holds the right to render for one block; empty when another render has it.
class RenderEntry
{
public:
    explicit RenderEntry (std::atomic<bool>& flagToUse) noexcept
        : flag (flagToUse), entered (! flagToUse.exchange (true, std::memory_order_acquire))
    {
    }

    ~RenderEntry()
    {
        if (entered)
            flag.store (false, std::memory_order_release);
    }

    explicit operator bool() const noexcept { return entered; }

private:
    std::atomic<bool>& flag;
    const bool entered;
};
} // namespace

SoundFontPlayback::~SoundFontPlayback()
{
    freeList (retired.exchange (nullptr));
    delete incoming.exchange (nullptr);
    delete playing;
}

//==============================================================================
void SoundFontPlayback::handOver (std::unique_ptr<SoundFontSynth> synth)
{
    // Whatever was waiting and was not taken, no render has seen: it is ours to free.
    delete incoming.exchange (synth.release(), std::memory_order_acq_rel);
    collectGarbage();
}

void SoundFontPlayback::publish (const SoundFontSettings& newSettings)
{
    settings.publish (std::make_unique<SoundFontSettings> (newSettings));
    collectGarbage();
}

void SoundFontPlayback::collectGarbage()
{
    freeList (retired.exchange (nullptr, std::memory_order_acquire));
    settings.collectGarbage();
}

void SoundFontPlayback::freeList (SoundFontSynth* first)
{
    while (first != nullptr)
        delete std::exchange (first, first->nextRetired);
}

//==============================================================================
void SoundFontPlayback::catchUp()
{
    auto switched = false, strikeHeldNotes = false;

    if (auto* next = incoming.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (playing != nullptr)
        {
            strikeHeldNotes = next->continuesPrevious;

            if (next->continuesPrevious)
                next->takeOverControllersOf (*playing);

            playing->nextRetired = retired.load (std::memory_order_relaxed);

            while (! retired.compare_exchange_weak (playing->nextRetired, playing, std::memory_order_release,
                                                    std::memory_order_relaxed))
            {
            }
        }

        playing = next;
        appliedSettings = nullptr;
        switched = true;
    }

    const auto* latest = settings.acquire();

    if (playing != nullptr && latest != nullptr && latest != appliedSettings)
    {
        // From the values this synthesizer has to the latest: a new synthesizer was built with
        // the values of its day, and changes since then reach it here.
        const auto from = playing->getAppliedSettings();
        playing->applyChanges (from, *latest);
        appliedSettings = latest;
    }

    // With the latest settings in place, so that the notes start on the programs selected now.
    if (strikeHeldNotes)
        heldNotes.forEachSounding ([this] (int channel, int key, int velocity, bool keyStillDown)
                                   { playing->strike (channel, key, velocity, keyStillDown); });
    else if (switched)
        heldNotes.clear();
}

void SoundFontPlayback::processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    const RenderEntry entry (rendering);

    if (! entry || buffer.getNumChannels() == 0)
        return;

    catchUp();

    if (playing == nullptr)
        return;

    const auto channel = playing->getAppliedSettings().eventChannel;
    const auto numSamples = buffer.getNumSamples();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;
    int rendered = 0;

    // Each event takes effect at its own sample, so notes start where they are written rather
    // than at the start of the block.
    for (const auto event : midi)
    {
        const auto position = juce::jlimit (rendered, numSamples, event.samplePosition);
        playing->render (left, right, rendered, position - rendered);
        rendered = position;
        playing->play (event.getMessage(), channel);
        heldNotes.follow (event.getMessage(), channel);
    }

    playing->render (left, right, rendered, numSamples - rendered);
}

void SoundFontPlayback::silenceAllVoices()
{
    const RenderEntry entry (rendering);

    if (! entry)
        return;

    catchUp();
    heldNotes.clear();

    if (playing != nullptr)
        playing->silence();
}

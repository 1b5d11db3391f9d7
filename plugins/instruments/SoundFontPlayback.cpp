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

    for (int i = 0; i < numFading; ++i)
        delete fading[(size_t) i];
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

std::vector<std::unique_ptr<SoundFontSynth>> SoundFontPlayback::takeBackIdle()
{
    std::vector<std::unique_ptr<SoundFontSynth>> taken;
    taken.reserve ((size_t) maxFading + 2);

    // Holding the right to render, the render's own fields are ours; a render that came now
    // would leave its block silent, but no graph renders the player.
    const RenderEntry entry (rendering);

    if (! entry)
        return taken;

    if (auto* waiting = incoming.exchange (nullptr, std::memory_order_acq_rel))
        taken.emplace_back (waiting);

    if (playing != nullptr)
        taken.emplace_back (std::exchange (playing, nullptr));

    for (int i = 0; i < numFading; ++i)
        taken.emplace_back (std::exchange (fading[(size_t) i], nullptr));

    numFading = 0;
    appliedSettings = nullptr;
    return taken;
}

void SoundFontPlayback::freeList (SoundFontSynth* first)
{
    while (first != nullptr)
        delete std::exchange (first, first->nextRetired);
}

//==============================================================================
void SoundFontPlayback::retire (SoundFontSynth* synth) noexcept
{
    synth->nextRetired = retired.load (std::memory_order_relaxed);

    while (! retired.compare_exchange_weak (synth->nextRetired, synth, std::memory_order_release,
                                            std::memory_order_relaxed))
    {
    }
}

void SoundFontPlayback::retireFading() noexcept
{
    for (int i = 0; i < numFading; ++i)
        retire (std::exchange (fading[(size_t) i], nullptr));

    numFading = 0;
}

void SoundFontPlayback::catchUp()
{
    if (auto* next = incoming.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (playing != nullptr)
        {
            if (next->continuesPrevious)
            {
                // A new SoundFont: the notes sounding now play on where they started.
                next->takeOverControllersOf (*playing);

                if (numFading == maxFading)
                {
                    retire (fading[0]);
                    std::move (fading.begin() + 1, fading.end(), fading.begin());
                    --numFading;
                }

                fading[(size_t) numFading++] = playing;
            }
            else
            {
                // A new render starts from silence.
                retireFading();
                retire (playing);
            }
        }

        playing = next;
        appliedSettings = nullptr;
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

    renderBlock (*playing, midi, channel, left, right, numSamples, true);

    // The fading ones play on, then go once their last voice has ended.
    int kept = 0;

    for (int i = 0; i < numFading; ++i)
    {
        auto* synth = fading[(size_t) i];
        renderBlock (*synth, midi, channel, left, right, numSamples, false);

        if (synth->isSounding())
            fading[(size_t) kept++] = synth;
        else
            retire (synth);
    }

    for (int i = kept; i < numFading; ++i)
        fading[(size_t) i] = nullptr;

    numFading = kept;
}

void SoundFontPlayback::renderBlock (SoundFontSynth& synth, const juce::MidiBuffer& midi, int channel,
                                     float* left, float* right, int numSamples, bool isPlaying)
{
    const auto render = [&] (int start, int count)
    {
        if (isPlaying)
            synth.render (left, right, start, count);
        else
            renderAdding (synth, left, right, start, count);
    };

    int rendered = 0;

    // Each event takes effect at its own sample, so notes start where they are written rather
    // than at the start of the block.
    for (const auto event : midi)
    {
        const auto position = juce::jlimit (rendered, numSamples, event.samplePosition);
        render (rendered, position - rendered);
        rendered = position;

        const auto message = event.getMessage();

        if (isPlaying || ! message.isNoteOn())
            synth.play (message, channel);
    }

    render (rendered, numSamples - rendered);
}

void SoundFontPlayback::renderAdding (SoundFontSynth& synth, float* left, float* right, int startSample, int numSamples)
{
    while (numSamples > 0)
    {
        const auto count = juce::jmin (numSamples, scratchFrames);
        synth.render (scratchLeft.data(), scratchRight.data(), 0, count);
        // A lone channel gets what FluidSynth writes there last: the right side.
        if (right != left)
            juce::FloatVectorOperations::add (left + startSample, scratchLeft.data(), count);

        juce::FloatVectorOperations::add (right + startSample, scratchRight.data(), count);

        startSample += count;
        numSamples -= count;
    }
}

void SoundFontPlayback::silenceAllVoices()
{
    const RenderEntry entry (rendering);

    if (! entry)
        return;

    catchUp();
    retireFading();

    if (playing != nullptr)
        playing->silence();
}

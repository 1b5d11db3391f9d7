/*
 * Answers each frontend-id lookup by walking the whole edit afresh: audio tracks in track order,
 * then each track's clips or plugins in list order, and for notes each MIDI clip's sequence in
 * order. The first match wins, so where several objects share an id the earliest in that order is
 * returned. No match gives a null pointer or an empty pair. Nothing is cached between calls.
 */
#include "server/FrontendIdScan.h"

namespace FrontendIdScan
{

engine::AudioTrack::Ptr findTrack (const engine::Edit& edit, const juce::String& id)
{
    for (auto* track : engine::getAudioTracks (edit))
        if (idOf (track->state) == id)
            return track;

    return {};
}

namespace
{
    // One walk serves both clip kinds: the dynamic_cast skips clips of other types, so a wave clip
    // carrying the id never answers a MIDI lookup.
    template <typename ClipType>
    typename ClipType::Ptr findClip (const engine::Edit& edit, const juce::String& id)
    {
        for (auto* track : engine::getAudioTracks (edit))
            for (auto* candidate : track->getClips())
                if (auto* clip = dynamic_cast<ClipType*> (candidate))
                    if (idOf (clip->state) == id)
                        return clip;

        return {};
    }
}

engine::MidiClip::Ptr findMidiClip (const engine::Edit& edit, const juce::String& id)
{
    return findClip<engine::MidiClip> (edit, id);
}

engine::WaveAudioClip::Ptr findAudioClip (const engine::Edit& edit, const juce::String& id)
{
    return findClip<engine::WaveAudioClip> (edit, id);
}

std::pair<engine::MidiClip::Ptr, engine::MidiNote*> findNote (const engine::Edit& edit, const juce::String& id)
{
    for (auto* track : engine::getAudioTracks (edit))
    {
        for (auto* clip : track->getClips())
        {
            auto* midiClip = dynamic_cast<engine::MidiClip*> (clip);

            if (midiClip == nullptr)
                continue;

            auto& sequence = midiClip->getSequence();

            // A null note is skipped, and the search goes on with the next index.
            for (int i = 0; i < sequence.getNumNotes(); ++i)
                if (auto* note = sequence.getNote (i))
                    if (idOf (note->state) == id)
                        return { midiClip, note };
        }
    }

    // With no match, both the clip and the note come back null.
    return {};
}

engine::Plugin::Ptr findPlugin (const engine::Edit& edit, const juce::String& id)
{
    for (auto* track : engine::getAudioTracks (edit))
        for (auto* plugin : track->pluginList)
            if (idOf (plugin->state) == id)
                return plugin;

    return {};
}

} // namespace FrontendIdScan

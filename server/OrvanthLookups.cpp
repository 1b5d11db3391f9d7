#include "server/Orvanth.h"

#include "server/ServerLog.h"

// The front end's ids live on the engine objects themselves (the "frontendId" property of their
// state), so they are saved and loaded with the edit and need no table beside it. Every lookup is a
// fresh scan of the current edit: whatever wrote an id, it is found at once, and a deleted object
// is never returned.

namespace
{
    const juce::Identifier frontendIdProperty ("frontendId");

    // The state tree of a track, clip or plugin, tested in that order; invalid for anything else.
    juce::ValueTree stateOf (const engine::EditItem& item)
    {
        if (auto* track = dynamic_cast<const engine::Track*> (&item))
            return track->state;

        if (auto* clip = dynamic_cast<const engine::Clip*> (&item))
            return clip->state;

        if (auto* plugin = dynamic_cast<const engine::Plugin*> (&item))
            return plugin->state;

        return {};
    }
}

void Orvanth::setFrontendId (engine::EditItem& item, const juce::String& id)
{
    auto state = stateOf (item);

    if (! state.isValid())
    {
        logLine ("Warning: Unknown EditItem type for frontend ID storage");
        return;
    }

    state.setProperty (frontendIdProperty, id, item.getUndoManager());
    logLine ("Stored frontend ID: " + id + " for EditItem");
}

juce::String Orvanth::getFrontendId (const engine::EditItem& item)
{
    const auto state = stateOf (item);

    if (! state.isValid())
    {
        logLine ("Warning: Unknown EditItem type for frontend ID retrieval");
        return {};
    }

    return state[frontendIdProperty].toString();
}

void Orvanth::SetFrontendId (engine::MidiNote& note, const juce::String& id)
{
    note.state.setProperty (frontendIdProperty, id, edit != nullptr ? &edit->getUndoManager() : nullptr);
}

juce::String Orvanth::GetFrontendId (const engine::MidiNote& note)
{
    return note.state[frontendIdProperty].toString();
}

//==============================================================================
engine::AudioTrack::Ptr Orvanth::getTrackByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    for (auto* track : engine::getAudioTracks (*edit))
        if (getFrontendId (*track) == id)
            return track;

    logLine ("Track not found for frontend ID: " + id);
    return {};
}

engine::MidiClip::Ptr Orvanth::getMidiClipByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    for (auto* track : engine::getAudioTracks (*edit))
        for (auto* clip : track->getClips())
            if (auto* midiClip = dynamic_cast<engine::MidiClip*> (clip))
                if (getFrontendId (*midiClip) == id)
                    return midiClip;

    logLine ("MIDI clip not found for frontend ID: " + id);
    return {};
}

engine::WaveAudioClip::Ptr Orvanth::getAudioClipByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    for (auto* track : engine::getAudioTracks (*edit))
        for (auto* clip : track->getClips())
            if (auto* waveClip = dynamic_cast<engine::WaveAudioClip*> (clip))
                if (getFrontendId (*waveClip) == id)
                    return waveClip;

    logLine ("Audio clip not found for frontend ID: " + id);
    return {};
}

std::pair<engine::MidiClip::Ptr, engine::MidiNote*> Orvanth::getMidiNoteByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    for (auto* track : engine::getAudioTracks (*edit))
    {
        for (auto* clip : track->getClips())
        {
            auto* midiClip = dynamic_cast<engine::MidiClip*> (clip);

            if (midiClip == nullptr)
                continue;

            auto& sequence = midiClip->getSequence();

            for (int i = 0; i < sequence.getNumNotes(); ++i)
                if (auto* note = sequence.getNote (i))
                    if (GetFrontendId (*note) == id)
                        return { midiClip, note };
        }
    }

    logLine ("MIDI note not found for frontend ID: " + id);
    return {};
}

engine::Plugin::Ptr Orvanth::getPluginByFrontendIdValueTree (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    for (auto* track : engine::getAudioTracks (*edit))
        for (auto* plugin : track->pluginList)
            if (getFrontendId (*plugin) == id)
                return plugin;

    logLine ("Plugin not found for frontend ID: " + id);
    return {};
}

engine::Plugin::Ptr Orvanth::getPluginByFrontendId (const juce::String& id)
{
    logLine ("Warning: getPluginByFrontendId is deprecated, use getPluginByFrontendIdValueTree");
    return getPluginByFrontendIdValueTree (id);
}

template <typename ClipType>
typename ClipType::Ptr Orvanth::findClipQuietly (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    for (auto* track : engine::getAudioTracks (*edit))
        for (auto* candidate : track->getClips())
            if (auto* clip = dynamic_cast<ClipType*> (candidate))
                if (clip->state[frontendIdProperty].toString() == id)
                    return clip;

    return {};
}

template engine::WaveAudioClip::Ptr Orvanth::findClipQuietly<engine::WaveAudioClip> (const juce::String&);
template engine::MidiClip::Ptr Orvanth::findClipQuietly<engine::MidiClip> (const juce::String&);

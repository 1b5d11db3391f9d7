#include "server/Orvanth.h"

#include "server/FrontendIdScan.h"
#include "server/ServerLog.h"

#include <type_traits>

// The front end's ids live on the engine objects themselves (the "frontendId" property of their
// state), so they are saved and loaded with the edit. Lookups go through frontendIds, an index kept
// in step with the edit that gives the answer of a first-in-order scan of the edit without the
// scan: whatever wrote an id, it is found at once, and a deleted object is never returned.

namespace
{
    const auto& frontendIdProperty = FrontendIdScan::frontendIdProperty;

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

    if (auto track = frontendIds.findTrack (*edit, id))
        return track;

    logLine ("Track not found for frontend ID: " + id);
    return {};
}

engine::MidiClip::Ptr Orvanth::getMidiClipByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    if (auto clip = frontendIds.findMidiClip (*edit, id))
        return clip;

    logLine ("MIDI clip not found for frontend ID: " + id);
    return {};
}

engine::WaveAudioClip::Ptr Orvanth::getAudioClipByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    if (auto clip = frontendIds.findAudioClip (*edit, id))
        return clip;

    logLine ("Audio clip not found for frontend ID: " + id);
    return {};
}

std::pair<engine::MidiClip::Ptr, engine::MidiNote*> Orvanth::getMidiNoteByFrontendId (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    if (auto found = frontendIds.findNote (*edit, id); found.second != nullptr)
        return found;

    logLine ("MIDI note not found for frontend ID: " + id);
    return {};
}

engine::Plugin::Ptr Orvanth::getPluginByFrontendIdValueTree (const juce::String& id)
{
    if (edit == nullptr)
        return {};

    if (auto plugin = frontendIds.findPlugin (*edit, id))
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

    if constexpr (std::is_same_v<ClipType, engine::MidiClip>)
        return frontendIds.findMidiClip (*edit, id);
    else
        return frontendIds.findAudioClip (*edit, id);
}

template engine::WaveAudioClip::Ptr Orvanth::findClipQuietly<engine::WaveAudioClip> (const juce::String&);
template engine::MidiClip::Ptr Orvanth::findClipQuietly<engine::MidiClip> (const juce::String&);

/*
 * Keeps an array of clip objects that mirrors the WAVECLIP and MIDICLIP children of the track's
 * tree. The insert methods only append a child to the tree. The listener callbacks then create,
 * remove or reorder the matching clip object, so undo and redo go through the same path. After
 * appending, each insert looks up its new clip by tree. Each clip's back pointer to its owner
 * track is cleared when the clip leaves or the track is destroyed.
 */
#include "engine/tracks/ClipTrack.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/Engine.h"
#include "engine/EngineIds.h"
#include "engine/clips/MidiClip.h"
#include "engine/edit/Edit.h"
#include "engine/edit/TreeChildIndex.h"

namespace engine
{

namespace
{
    bool isClipTree (const juce::ValueTree& t)      { return t.hasType (IDs::WAVECLIP) || t.hasType (IDs::MIDICLIP); }

    juce::ValueTree createClipState (const juce::Identifier& type, const juce::String& name, ClipPosition position)
    {
        juce::ValueTree clip (type);
        clip.setProperty (IDs::name, name, nullptr);
        clip.setProperty (IDs::start, position.getStart().inSeconds(), nullptr);
        clip.setProperty (IDs::length, position.getLength().inSeconds(), nullptr);
        // Negative offsets are stored as zero; start and length are written as given.
        clip.setProperty (IDs::offset, std::max (0.0, position.getOffset().inSeconds()), nullptr);
        return clip;
    }
}

ClipTrack::ClipTrack (Edit& e, const juce::ValueTree& v)
    : Track (e, v)
{
    rebuildClips();
    // clips is filled before listening starts, and every later change arrives through the
    // callbacks below.
    state.addListener (this);
}

ClipTrack::~ClipTrack()
{
    state.removeListener (this);

    // A clip is reference-counted and can outlive the track, so its back pointer is cleared rather
    // than left pointing at a destroyed track.
    for (auto* c : clips)
        if (c->ownerTrack == this)
            c->ownerTrack = nullptr;
}

Clip::Ptr ClipTrack::createClipFor (const juce::ValueTree& v)
{
    Clip::Ptr clip;

    if (v.hasType (IDs::WAVECLIP))
        clip = new WaveAudioClip (edit, v);
    else if (v.hasType (IDs::MIDICLIP))
        clip = new MidiClip (edit, v);

    // Trees of other types give null, which callers skip.
    if (clip != nullptr)
        clip->ownerTrack = this;

    return clip;
}

void ClipTrack::rebuildClips()
{
    clips.clear();

    for (const auto& child : state)
        if (auto clip = createClipFor (child))
            clips.add (clip);
}

Clip* ClipTrack::findClipForState (const juce::ValueTree& v) const
{
    for (auto* c : clips)
        if (c->state == v)
            return c;

    return nullptr;
}

juce::ReferenceCountedObjectPtr<WaveAudioClip> ClipTrack::insertWaveClip (const juce::String& name, const juce::File& sourceFile,
                                                                          ClipPosition position, bool deleteExistingClips)
{
    if (! isEditAlive() || ! edit.engine.getAudioFileFormatManager().canRead (sourceFile))
        return {};

    auto* undoManager = getUndoManager();

    if (deleteExistingClips)
    {
        // Iterates a copy, because removing a clip's tree can shrink clips through
        // valueTreeChildRemoved during the loop.
        auto existing = clips;

        for (auto* c : existing)
            if (c->getPosition().time.overlaps (position.time))
                c->removeFromParent();
    }

    auto clipState = createClipState (IDs::WAVECLIP, name, position);
    clipState.setProperty (IDs::source, sourceFile.getFullPathName(), nullptr);
    // JUCE calls valueTreeChildAdded synchronously here, which creates the clip object, so the
    // lookup below finds it.
    state.appendChild (clipState, undoManager);

    return dynamic_cast<WaveAudioClip*> (findClipForState (clipState));
}

juce::ReferenceCountedObjectPtr<MidiClip> ClipTrack::insertMIDIClip (const juce::String& name, TimeRange position, SelectionManager*)
{
    if (! isEditAlive())
        return {};

    auto clipState = createClipState (IDs::MIDICLIP, name, { position, {} });
    juce::ValueTree sequence (IDs::SEQUENCE);
    sequence.setProperty (IDs::channel, 1, nullptr);
    // The sequence is attached before the clip joins the track, so the MidiClip sees it when it is
    // created. It is still detached here, so it needs no undo manager.
    clipState.appendChild (sequence, nullptr);
    state.appendChild (clipState, getUndoManager());

    return dynamic_cast<MidiClip*> (findClipForState (clipState));
}

juce::ReferenceCountedObjectPtr<MidiClip> ClipTrack::insertMIDIClip (TimeRange position, SelectionManager* selection)
{
    return insertMIDIClip ("MIDI Clip", position, selection);
}

bool ClipTrack::containsAnyMIDIClips() const
{
    for (auto* c : clips)
        if (dynamic_cast<MidiClip*> (c) != nullptr)
            return true;

    return false;
}

TimePosition ClipTrack::getEndOfLastClip() const
{
    TimePosition end;

    for (auto* c : clips)
        end = std::max (end, c->getPosition().getEnd());

    return end;
}

void ClipTrack::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != state || ! isClipTree (child))
        return;

    if (auto clip = createClipFor (child))
        clips.insert (indexAmongMatchingChildren (state, child, isClipTree), clip);
}

void ClipTrack::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != state || ! isClipTree (child))
        return;

    // Walks back from the end and stops at the first match.
    for (int i = clips.size(); --i >= 0;)
    {
        if (clips.getObjectPointerUnchecked (i)->state == child)
        {
            // Holds a reference so the clip stays alive while its owner pointer is cleared and it
            // leaves the array.
            Clip::Ptr removed (clips.getObjectPointerUnchecked (i));

            if (removed->ownerTrack == this)
                removed->ownerTrack = nullptr;

            clips.remove (i);
            break;
        }
    }
}

void ClipTrack::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == state)
        sortObjectsByTreeOrder (clips, state);
}

} // namespace engine

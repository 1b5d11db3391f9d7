#pragma once

#include "engine/clips/Clip.h"
#include "engine/tracks/Track.h"

namespace engine
{
class WaveAudioClip;
class MidiClip;
class SelectionManager;

// A track that holds clips, bound to the clip children of its tree and kept in step with them
// (undo and redo included). The clip an insert returns is the object the track keeps.
class ClipTrack  : public Track,
                   private juce::ValueTree::Listener
{
public:
    ClipTrack (Edit&, const juce::ValueTree&);
    ~ClipTrack() override;

    const Clip::Array& getClips() const noexcept            { return clips; }

    // Null when the file is not readable audio. With deleteExistingClips, clips that overlap the
    // new one's time range are removed first.
    juce::ReferenceCountedObjectPtr<WaveAudioClip> insertWaveClip (const juce::String& name, const juce::File& sourceFile,
                                                                   ClipPosition position, bool deleteExistingClips);

    juce::ReferenceCountedObjectPtr<MidiClip> insertMIDIClip (const juce::String& name, TimeRange position,
                                                              SelectionManager* selection = nullptr);
    juce::ReferenceCountedObjectPtr<MidiClip> insertMIDIClip (TimeRange position, SelectionManager* selection = nullptr);

    bool containsAnyMIDIClips() const;

    // The clip bound to this tree, if it is one of this track's.
    Clip* findClipForState (const juce::ValueTree&) const;

    // The end of the last clip (zero without clips).
    TimePosition getEndOfLastClip() const;

private:
    Clip::Array clips;

    void rebuildClips();
    Clip::Ptr createClipFor (const juce::ValueTree&);
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    JUCE_DECLARE_NON_COPYABLE (ClipTrack)
};

} // namespace engine

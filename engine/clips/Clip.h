#pragma once

#include "engine/clips/SourceFileReference.h"
#include "engine/clips/TrackItem.h"

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{
class Track;
class ClipTrack;

// A clip, bound to its clip tree. Times in the tree are seconds: "start", "length", "offset".
// Position changes go through the edit's undo manager.
class Clip  : public TrackItem,
              public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;
    using Array = juce::ReferenceCountedArray<Clip>;

    Clip (Edit&, const juce::ValueTree&);
    ~Clip() override;

    juce::ValueTree state;

    juce::String getName() const;
    void setName (const juce::String&);

    ClipPosition getPosition() const override;
    void setPosition (ClipPosition);
    void setStart (TimePosition newStart, bool preserveSync, bool keepLength);
    void setLength (TimeDuration newLength, bool preserveSync);
    void setOffset (TimeDuration newOffset);

    bool isMuted() const;
    void setMuted (bool);

    // The file the clip plays (empty for clips without one).
    SourceFileReference getSourceFileReference() const;

    // n > 0 repeats the clip's content n times and makes the clip n loops long; n <= 0 ends
    // looping and leaves the length as it is.
    virtual void setNumberOfLoops (int numLoops) = 0;
    int getNumberOfLoops() const;
    bool isLooping() const                                  { return getNumberOfLoops() > 0; }

    // Takes the clip's tree off its track (undoable). The object lives on while anyone holds it.
    void removeFromParent();

    // The track that holds the clip, or null once it has left its track.
    Track* getTrack() const noexcept;
    ClipTrack* getClipTrack() const noexcept                { return ownerTrack; }

private:
    friend class ClipTrack;
    ClipTrack* ownerTrack = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Clip)
};

// A clip that plays audio from a file.
class AudioClipBase  : public Clip
{
public:
    using Clip::Clip;

    // For a looping clip: the stretch of source (from the offset) that repeats.
    TimeDuration getLoopLength() const;

    void setNumberOfLoops (int numLoops) override;
};

class WaveAudioClip  : public AudioClipBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;

    WaveAudioClip (Edit&, const juce::ValueTree&);
};

} // namespace engine

#pragma once

#include "engine/clips/Clip.h"
#include "engine/midi/MidiList.h"

#include <memory>

namespace engine
{

// A clip of MIDI notes. The notes live in its SEQUENCE child; their beats count from the clip's
// start.
class MidiClip  : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;

    MidiClip (Edit&, const juce::ValueTree&);
    ~MidiClip() override;

    MidiList& getSequence() const noexcept                  { return *sequence; }
    bool hasValidSequence() const noexcept                  { return sequence != nullptr && sequence->state.isValid(); }

    // Loops repeat the notes over the clip's length in beats at the moment of the call.
    void setNumberOfLoops (int numLoops) override;
    BeatDuration getLoopLengthBeats() const;

private:
    std::unique_ptr<MidiList> sequence;

    JUCE_DECLARE_NON_COPYABLE (MidiClip)
};

} // namespace engine

#include "engine/clips/MidiClip.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"

#include <cmath>

namespace engine
{

MidiClip::MidiClip (Edit& e, const juce::ValueTree& v)
    : Clip (e, v)
{
    // A clip read from a file without a note list gets an empty one, so callers always have one.
    auto sequenceState = state.getChildWithName (IDs::SEQUENCE);

    if (! sequenceState.isValid())
    {
        sequenceState = juce::ValueTree (IDs::SEQUENCE);
        sequenceState.setProperty (IDs::channel, 1, nullptr);
        state.appendChild (sequenceState, nullptr);
    }

    sequence = std::make_unique<MidiList> (sequenceState);
}

MidiClip::~MidiClip() = default;

BeatDuration MidiClip::getLoopLengthBeats() const
{
    auto beats = static_cast<double> (state.getProperty (IDs::loopLengthBeats, 0.0));
    return BeatDuration::fromBeats (std::isfinite (beats) ? std::max (0.0, beats) : 0.0);
}

void MidiClip::setNumberOfLoops (int numLoops)
{
    auto* undoManager = getUndoManager();

    if (numLoops <= 0)
    {
        state.setProperty (IDs::loops, 0, undoManager);
        state.removeProperty (IDs::loopLengthBeats, undoManager);
        return;
    }

    if (! isEditAlive())
        return;

    // Loops repeat in beats, so a tempo change later keeps them in time with the music.
    auto loop = isLooping() ? getLoopLengthBeats() : getLengthInBeats();
    state.setProperty (IDs::loopLengthBeats, loop.inBeats(), undoManager);
    state.setProperty (IDs::loops, numLoops, undoManager);

    auto& tempo = edit.getTempoSequence();
    auto start = getPosition().getStart();
    auto end = tempo.toTime (tempo.toBeats (start) + loop * numLoops);
    setLength (end - start, false);
}

} // namespace engine

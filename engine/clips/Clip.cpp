/*
 * Reads and writes a clip's name, times, mute and loop settings directly in its tree, with every
 * write going through the edit's undo manager. Reads clamp whatever the document holds to finite
 * values within the play head's range. Writes drop non-finite values and keep length and offset at
 * zero or above. Audio clips loop in seconds: the loop length and count are stored, and the clip's
 * length becomes their product.
 */
#include "engine/clips/Clip.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"
#include "engine/tracks/ClipTrack.h"
#include "engine/transport/TransportControl.h"

#include <cmath>

namespace engine
{

namespace
{
    double finiteOr (double value, double fallback) noexcept    { return std::isfinite (value) ? value : fallback; }

    // Times read from the document stay within the play head's reach, whatever a project file
    // holds: every frame position worked out from them then fits 64 bits with room to spare.
    constexpr double maxSeconds = TransportControl::maximumPositionSeconds;

    // A missing or non-finite value reads as 0, and the rest is clamped: a length of -5 reads as
    // 0, and a start of 1e300 reads as maxSeconds.
    double readSeconds (const juce::ValueTree& v, const juce::Identifier& id, double lowest = -maxSeconds)
    {
        return juce::jlimit (lowest, maxSeconds, finiteOr (static_cast<double> (v.getProperty (id, 0.0)), 0.0));
    }
}

Clip::Clip (Edit& e, const juce::ValueTree& v)
    : TrackItem (e), state (v)
{
}

Clip::~Clip() = default;

juce::String Clip::getName() const                      { return state.getProperty (IDs::name).toString(); }
void Clip::setName (const juce::String& n)              { state.setProperty (IDs::name, n, getUndoManager()); }

ClipPosition Clip::getPosition() const
{
    auto start = TimePosition::fromSeconds (readSeconds (state, IDs::start));
    auto length = TimeDuration::fromSeconds (readSeconds (state, IDs::length, 0.0));
    auto offset = TimeDuration::fromSeconds (readSeconds (state, IDs::offset, 0.0));
    return { TimeRange (start, length), offset };
}

// Start is only made finite, not floored at zero; its range is enforced when it is read back.
void Clip::setPosition (ClipPosition newPosition)
{
    auto* undoManager = getUndoManager();
    state.setProperty (IDs::start, finiteOr (newPosition.getStart().inSeconds(), 0.0), undoManager);
    state.setProperty (IDs::length, std::max (0.0, finiteOr (newPosition.getLength().inSeconds(), 0.0)), undoManager);
    state.setProperty (IDs::offset, std::max (0.0, finiteOr (newPosition.getOffset().inSeconds(), 0.0)), undoManager);
}

// Without keepLength the end stays put: a clip at 2–10 s moved to 4 becomes 4–10, and moved to 12
// becomes 12–12, zero long.
void Clip::setStart (TimePosition newStart, bool, bool keepLength)
{
    auto position = getPosition();

    if (keepLength)
        position.time = position.time.movedToStartAt (newStart);
    else
        position.time = TimeRange (newStart, std::max (newStart, position.getEnd()));

    setPosition (position);
}

void Clip::setLength (TimeDuration newLength, bool)
{
    state.setProperty (IDs::length, std::max (0.0, finiteOr (newLength.inSeconds(), 0.0)), getUndoManager());
}

void Clip::setOffset (TimeDuration newOffset)
{
    state.setProperty (IDs::offset, std::max (0.0, finiteOr (newOffset.inSeconds(), 0.0)), getUndoManager());
}

bool Clip::isMuted() const                              { return static_cast<bool> (state.getProperty (IDs::mute, false)); }
void Clip::setMuted (bool m)                            { state.setProperty (IDs::mute, m, getUndoManager()); }

SourceFileReference Clip::getSourceFileReference() const
{
    return { state.getProperty (IDs::source).toString() };
}

int Clip::getNumberOfLoops() const
{
    // A negative stored count reads as 0, which means not looping.
    return std::max (0, static_cast<int> (state.getProperty (IDs::loops, 0)));
}

void Clip::removeFromParent()
{
    auto parent = state.getParent();

    // A clip already off its track is left alone.
    if (parent.isValid())
        parent.removeChild (state, getUndoManager());
}

Track* Clip::getTrack() const noexcept
{
    return ownerTrack;
}

//==============================================================================================
TimeDuration AudioClipBase::getLoopLength() const
{
    return TimeDuration::fromSeconds (readSeconds (state, IDs::loopLength, 0.0));
}

void AudioClipBase::setNumberOfLoops (int numLoops)
{
    auto* undoManager = getUndoManager();

    // Ending the loop leaves the clip's current length untouched.
    if (numLoops <= 0)
    {
        state.setProperty (IDs::loops, 0, undoManager);
        state.removeProperty (IDs::loopLength, undoManager);
        return;
    }

    // A clip that already loops keeps its loop; otherwise the clip as it stands becomes the loop.
    auto loop = isLooping() ? getLoopLength() : getPosition().getLength();
    // The loop is worked out before the count is written, so isLooping still reports the old
    // state. For example, a 3 s clip set to 4 loops gets loopLength 3 and length 12; set to 2
    // later, it keeps loopLength 3 and becomes 6 s.
    state.setProperty (IDs::loopLength, loop.inSeconds(), undoManager);
    state.setProperty (IDs::loops, numLoops, undoManager);
    setLength (loop * numLoops, false);
}

WaveAudioClip::WaveAudioClip (Edit& e, const juce::ValueTree& v) : AudioClipBase (e, v) {}

} // namespace engine

#pragma once

#include "engine/time/TimeTypes.h"

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/util/ListenerSet.h"

#include <atomic>

namespace engine
{
class Edit;

// Play and stop, the play position and the loop, bound to the edit's TRANSPORT tree.
//
// The loop values are plain cached values of the tree (written without undo, not clamped, not
// ordered). The live position is an atomic: the message thread sets it, and while playing the
// player advances it from the audio clock through setPositionFromAudioClock. Starting and
// stopping broadcast a change (asynchronously, as juce::ChangeBroadcaster does) and tell the
// listeners at once.
class TransportControl  : public juce::ChangeBroadcaster
{
public:
    TransportControl (Edit&, const juce::ValueTree& transportState);
    ~TransportControl() override;

    juce::ValueTree state;
    Edit& edit;

    juce::CachedValue<TimePosition> loopPoint1, loopPoint2;
    juce::CachedValue<bool> looping;

    //==========================================================================================
    void play (bool justSendMMCIfEnabled);
    void stop (bool discardRecordings, bool clearDevices, bool canSendMMCStop = true);
    bool isPlaying() const noexcept                         { return playing.load(); }

    TimePosition getPosition() const noexcept;
    // The play head never goes before the edit's start nor past maximumPositionSeconds; a
    // position that is not a number is the start.
    void setPosition (TimePosition);

    // About 30,000 years: far beyond any edit, and small enough that a sample position at any
    // sample rate stays well inside 64 bits.
    static constexpr double maximumPositionSeconds = 1.0e12;
    static double limitPosition (double seconds) noexcept;

    // The loop points in order (start never after end).
    TimeRange getLoopRange() const;

    // True when looping is on and loopPoint1 < loopPoint2: only then does playback wrap.
    bool shouldLoop() const;

    //==========================================================================================
    // For the player (audio thread): the clock's position while playing. Lock- and allocation-free.
    void setPositionFromAudioClock (TimePosition) noexcept;

    // Bumped by every setPosition, so the player can notice a jump from the audio thread.
    uint32_t getPositionJumpCount() const noexcept          { return positionJumps.load(); }

    // Told on the message thread, at once, of every start, stop and position jump.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void playbackStarted (TransportControl&) {}
        virtual void playbackStopped (TransportControl&) {}
        virtual void positionJumped (TransportControl&, TimePosition) {}
    };

    void addListener (Listener*);
    void removeListener (Listener*);

    // Writes the live position into the tree (done on stop and before a save).
    void storePositionInState();

private:
    std::atomic<bool> playing { false };
    std::atomic<double> positionSeconds { 0.0 };
    std::atomic<uint32_t> positionJumps { 0 };
    ListenerSet<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (TransportControl)
};

} // namespace engine

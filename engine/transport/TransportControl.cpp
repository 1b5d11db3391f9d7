/*
 * Binds the loop values to the transport tree and keeps the play position in an atomic that both
 * the message thread and the audio thread write. play and stop flip an atomic flag and notify only
 * when the flag actually changes. setPosition clamps the position, counts the jump and tells
 * listeners. The audio clock writes the position without any of that. The position reaches the
 * tree only through storePositionInState.
 */
#include "engine/transport/TransportControl.h"

#include "engine/Engine.h"
#include "engine/EngineIds.h"
#include "engine/devices/DeviceManager.h"
#include "engine/edit/Edit.h"

#include <algorithm>
#include <cmath>

namespace engine
{

TransportControl::TransportControl (Edit& e, const juce::ValueTree& v)
    : state (v), edit (e)
{
    // The loop is written straight into the tree by its users: no undo, no clamping.
    loopPoint1.referTo (state, IDs::loopPoint1, nullptr, TimePosition());
    loopPoint2.referTo (state, IDs::loopPoint2, nullptr, TimePosition());
    looping.referTo (state, IDs::looping, nullptr, false);

    // A stored position that is not finite reads as 0, and 5e12 is clamped to 1e12.
    positionSeconds = limitPosition (static_cast<double> (state.getProperty (IDs::position, 0.0)));
}

TransportControl::~TransportControl()
{
    removeAllChangeListeners();
}

void TransportControl::play (bool)
{
    if (playing.load())
        return;

    // The edit's device player is made on its first play, before the play head moves.
    edit.engine.getDeviceManager().getOrCreatePlaybackContext (edit);

    // exchange makes this check atomic: if two calls race past the first check, only the one that
    // flips false to true notifies.
    if (playing.exchange (true))
        return;

    sendChangeMessage();
    listeners.call ([this] (Listener& l) { l.playbackStarted (*this); });
}

void TransportControl::stop (bool, bool, bool)
{
    // Notifies only when the flag was true, so a second stop is silent.
    if (! playing.exchange (false))
        return;

    sendChangeMessage();
    listeners.call ([this] (Listener& l) { l.playbackStopped (*this); });
}

TimePosition TransportControl::getPosition() const noexcept
{
    return TimePosition::fromSeconds (positionSeconds.load());
}

void TransportControl::setPosition (TimePosition newPosition)
{
    const auto seconds = limitPosition (newPosition.inSeconds());

    positionSeconds = seconds;
    ++positionJumps;
    listeners.call ([this, seconds] (Listener& l) { l.positionJumped (*this, TimePosition::fromSeconds (seconds)); });
}

void TransportControl::setPositionFromAudioClock (TimePosition newPosition) noexcept
{
    // A relaxed store with no clamp, no jump count and no listener call, so the audio thread
    // touches only the atomic.
    positionSeconds.store (newPosition.inSeconds(), std::memory_order_relaxed);
}

double TransportControl::limitPosition (double seconds) noexcept
{
    if (! std::isfinite (seconds))
        return 0.0;

    // For example, -3 gives 0 and 2e12 gives 1e12.
    return std::clamp (seconds, 0.0, maximumPositionSeconds);
}

TimeRange TransportControl::getLoopRange() const
{
    return { loopPoint1.get(), loopPoint2.get() };
}

bool TransportControl::shouldLoop() const
{
    return looping.get() && loopPoint1.get() < loopPoint2.get();
}

void TransportControl::addListener (Listener* l)        { listeners.add (l); }
void TransportControl::removeListener (Listener* l)     { listeners.remove (l); }

void TransportControl::storePositionInState()
{
    state.setProperty (IDs::position, positionSeconds.load(), nullptr);
}

} // namespace engine

#include "engine/transport/TransportControl.h"

#include "engine/Engine.h"
#include "engine/EngineIds.h"
#include "engine/devices/DeviceManager.h"
#include "engine/edit/Edit.h"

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

    auto saved = static_cast<double> (state.getProperty (IDs::position, 0.0));
    positionSeconds = std::isfinite (saved) ? std::max (0.0, saved) : 0.0;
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

    if (playing.exchange (true))
        return;

    sendChangeMessage();
    listeners.call ([this] (Listener& l) { l.playbackStarted (*this); });
}

void TransportControl::stop (bool, bool, bool)
{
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
    // The play head never goes before the edit's start.
    auto seconds = newPosition.inSeconds();
    seconds = std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0;

    positionSeconds = seconds;
    ++positionJumps;
    listeners.call ([this, seconds] (Listener& l) { l.positionJumped (*this, TimePosition::fromSeconds (seconds)); });
}

void TransportControl::setPositionFromAudioClock (TimePosition newPosition) noexcept
{
    positionSeconds.store (newPosition.inSeconds(), std::memory_order_relaxed);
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

/*
 * Converts an item's position in seconds to beats through the edit's tempo sequence, giving zero
 * beats once the edit is no longer alive.
 */
#include "engine/clips/TrackItem.h"

#include "engine/edit/Edit.h"

namespace engine
{

BeatPosition TrackItem::getStartBeat() const
{
    return isEditAlive() ? edit.getTempoSequence().toBeats (getPosition().getStart()) : BeatPosition();
}

BeatPosition TrackItem::getEndBeat() const
{
    return isEditAlive() ? edit.getTempoSequence().toBeats (getPosition().getEnd()) : BeatPosition();
}

BeatDuration TrackItem::getLengthInBeats() const
{
    return getEndBeat() - getStartBeat();
}

} // namespace engine

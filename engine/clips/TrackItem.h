#pragma once

#include "engine/edit/EditItem.h"
#include "engine/time/TimeTypes.h"

namespace engine
{

// Something that sits on a track at a time range: its beats come from the edit's tempo sequence.
class TrackItem  : public EditItem
{
public:
    using EditItem::EditItem;

    virtual ClipPosition getPosition() const = 0;

    BeatPosition getStartBeat() const;
    BeatPosition getEndBeat() const;
    BeatDuration getLengthInBeats() const;
};

} // namespace engine

/*
 * Wraps single TEMPO and TIMESIG trees so callers read and write them through checked accessors.
 * Every write goes through the owning edit's undo manager, and the owning TempoSequence's tree
 * listener reacts to it.
 */
#include "engine/tempo/TempoSetting.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"
#include "engine/tempo/TempoSequence.h"

#include <cmath>

namespace engine
{

namespace
{
    BeatPosition readStartBeat (const juce::ValueTree& v)
    {
        auto b = static_cast<double> (v.getProperty (IDs::startBeat, 0.0));
        return BeatPosition::fromBeats (std::isfinite (b) ? std::max (0.0, b) : 0.0);
    }
}

TempoSetting::TempoSetting (TempoSequence& s, const juce::ValueTree& v)
    : state (v), sequence (s)
{
}

double TempoSetting::getBpm() const
{
    // The value is clamped on read as well, so a bad stored value never reaches the conversions.
    return TempoMap::sanitiseBpm (state.getProperty (IDs::bpm, 120.0));
}

void TempoSetting::setBpm (double newBpm)
{
    // NaN is ignored. Infinities pass and become 120 bpm through sanitiseBpm.
    if (std::isnan (newBpm))
        return;

    state.setProperty (IDs::bpm, TempoMap::sanitiseBpm (newBpm), &sequence.edit.getUndoManager());
}

BeatPosition TempoSetting::getStartBeat() const     { return readStartBeat (state); }
TimePosition TempoSetting::getStartTime() const     { return sequence.toTime (getStartBeat()); }

//==============================================================================================
TimeSigSetting::TimeSigSetting (TempoSequence& s, const juce::ValueTree& v)
    : state (v), sequence (s)
{
    // A missing property reads as 4, and assignments are undoable.
    numerator.referTo (state, IDs::numerator, &sequence.edit.getUndoManager(), 4);
    denominator.referTo (state, IDs::denominator, &sequence.edit.getUndoManager(), 4);
}

BeatPosition TimeSigSetting::getStartBeat() const   { return readStartBeat (state); }

juce::String TimeSigSetting::getStringTimeSig() const
{
    return juce::String (numerator.get()) + "/" + juce::String (denominator.get());
}

void TimeSigSetting::setStringTimeSig (const juce::String& text)
{
    // "7/8" gives 7 and 8. "3" gives 3 and 0, because without a slash the denominator text is
    // empty; the range check then leaves both values unchanged.
    auto n = text.upToFirstOccurrenceOf ("/", false, false).trim().getIntValue();
    auto d = text.fromFirstOccurrenceOf ("/", false, false).trim().getIntValue();

    if (n >= 1 && n <= 64 && d >= 1 && d <= 64)
    {
        numerator = n;
        denominator = d;
    }
}

} // namespace engine

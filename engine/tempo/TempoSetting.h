#pragma once

#include "engine/time/TimeTypes.h"

#include <juce_data_structures/juce_data_structures.h>

namespace engine
{
class TempoSequence;

// One tempo point, bound to its TEMPO tree ("startBeat", "bpm").
class TempoSetting  : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TempoSetting>;

    TempoSetting (TempoSequence&, const juce::ValueTree&);

    juce::ValueTree state;

    double getBpm() const;
    void setBpm (double);                           // kept within 1..1000 bpm

    BeatPosition getStartBeat() const;
    TimePosition getStartTime() const;

private:
    TempoSequence& sequence;

    JUCE_DECLARE_NON_COPYABLE (TempoSetting)
};

// One time signature, bound to its TIMESIG tree.
class TimeSigSetting  : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TimeSigSetting>;

    TimeSigSetting (TempoSequence&, const juce::ValueTree&);

    juce::ValueTree state;
    juce::CachedValue<int> numerator, denominator;

    BeatPosition getStartBeat() const;
    juce::String getStringTimeSig() const;          // "4/4"
    void setStringTimeSig (const juce::String&);

private:
    TempoSequence& sequence;

    JUCE_DECLARE_NON_COPYABLE (TimeSigSetting)
};

} // namespace engine

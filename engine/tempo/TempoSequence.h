#pragma once

#include "engine/tempo/TempoMap.h"
#include "engine/tempo/TempoSetting.h"

namespace engine
{
class Edit;

// The edit's tempo and time-signature points, bound to TEMPOSEQUENCE and kept in step with it.
// A new edit has 120 bpm and 4/4 at beat 0. Tempo is constant between points, and toTime /
// toBeats are inverses of each other. The tempo at index 0 (beat 0) is never removed.
class TempoSequence  : private juce::ValueTree::Listener
{
public:
    TempoSequence (Edit&, const juce::ValueTree& tempoSequenceState);
    ~TempoSequence() override;

    juce::ValueTree state;
    Edit& edit;

    //==========================================================================================
    int getNumTempos() const noexcept                       { return tempos.size(); }
    TempoSetting* getTempo (int index) const noexcept       { return tempos[index].get(); }
    const juce::ReferenceCountedArray<TempoSetting>& getTempos() const noexcept { return tempos; }

    // A new point at that time, right after the tempo in force there and with its bpm. Null only
    // when the tree cannot take it.
    TempoSetting::Ptr insertTempo (TimePosition);
    TempoSetting::Ptr insertTempo (BeatPosition, double bpm);

    // Index 0 is never removed. The edit is not remapped (clips keep their times) whatever the flag.
    void removeTempo (int index, bool remapEdit);

    TempoSetting& getTempoAt (TimePosition) const;
    TempoSetting& getTempoAt (BeatPosition) const;

    //==========================================================================================
    int getNumTimeSigs() const noexcept                     { return timeSigs.size(); }
    TimeSigSetting* getTimeSig (int index) const noexcept   { return timeSigs[index].get(); }
    TimeSigSetting& getTimeSigAt (TimePosition) const;
    TimeSigSetting& getTimeSigAt (BeatPosition) const;
    TimeSigSetting::Ptr insertTimeSig (BeatPosition);
    void removeTimeSig (int index);

    //==========================================================================================
    TimePosition toTime (BeatPosition) const;
    BeatPosition toBeats (TimePosition) const;
    TimePosition beatsToTime (BeatPosition b) const         { return toTime (b); }
    BeatPosition timeToBeats (TimePosition t) const         { return toBeats (t); }

    // The conversions as a value that can be copied (to the audio thread, for instance).
    const TempoMap& getTempoMap() const;

    // Rebuilds the conversions now (they are also rebuilt on the next use after any change).
    void updateTempoData();

    // Fills a tree with the default 120 bpm, 4/4 at beat 0.
    static juce::ValueTree createDefaultState();

    // Makes a tree loaded from a file usable: at least one tempo and one time signature, the
    // first of each at beat 0, points in beat order.
    static void sanitiseState (juce::ValueTree& tempoSequenceState);

private:
    juce::ReferenceCountedArray<TempoSetting> tempos;
    juce::ReferenceCountedArray<TimeSigSetting> timeSigs;
    mutable TempoMap tempoMap;
    mutable bool tempoMapDirty = true;

    void rebuildObjects();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    JUCE_DECLARE_NON_COPYABLE (TempoSequence)
};

} // namespace engine

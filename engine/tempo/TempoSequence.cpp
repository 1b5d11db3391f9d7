/*
 * Keeps TempoSetting and TimeSigSetting objects in step with the TEMPO and TIMESIG children of a
 * sequence tree, and derives a TempoMap from the tempos. Inserts and removals go through the tree
 * with the edit's undo manager. The listener callbacks then rebuild the object lists, reusing
 * objects whose tree is still present, and mark the map stale. getTempoMap rebuilds the map on the
 * next use, so conversions see the current points. sanitiseState repairs a loaded tree: each kind
 * gets at least one point, sorted by beat, with the first at beat 0.
 */
#include "engine/tempo/TempoSequence.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"

#include <cmath>

namespace engine
{

namespace
{
    double readBeat (const juce::ValueTree& v)
    {
        auto b = static_cast<double> (v.getProperty (IDs::startBeat, 0.0));
        // A start beat that is missing, non-finite or negative reads as 0.
        return std::isfinite (b) ? std::max (0.0, b) : 0.0;
    }

    juce::ValueTree createTempoState (double startBeat, double bpm)
    {
        juce::ValueTree t (IDs::TEMPO);
        t.setProperty (IDs::startBeat, startBeat, nullptr);
        t.setProperty (IDs::bpm, bpm, nullptr);
        return t;
    }

    juce::ValueTree createTimeSigState (double startBeat, int numerator, int denominator)
    {
        juce::ValueTree t (IDs::TIMESIG);
        t.setProperty (IDs::startBeat, startBeat, nullptr);
        t.setProperty (IDs::numerator, numerator, nullptr);
        t.setProperty (IDs::denominator, denominator, nullptr);
        return t;
    }

    // Puts the children of one type in beat order (keeping the order of equal beats), the first
    // at beat 0, and fixes values that would break the conversions.
    void sanitisePoints (juce::ValueTree& sequence, const juce::Identifier& type)
    {
        std::vector<juce::ValueTree> points;

        for (const auto& child : sequence)
            if (child.hasType (type))
                points.push_back (child);

        if (points.empty())
        {
            // A kind with no points gets the default point (120 bpm, or 4/4) at beat 0, so later
            // lookups always find one.
            sequence.appendChild (type == IDs::TEMPO ? createTempoState (0.0, 120.0) : createTimeSigState (0.0, 4, 4), nullptr);
            return;
        }

        for (auto& p : points)
        {
            // Writes the cleaned beat back, so the sort below and later readers see the same
            // value.
            p.setProperty (IDs::startBeat, readBeat (p), nullptr);

            if (type == IDs::TEMPO)
            {
                p.setProperty (IDs::bpm, TempoMap::sanitiseBpm (p.getProperty (IDs::bpm, 120.0)), nullptr);
            }
            else
            {
                // Out-of-range values are clamped to 1..64, and a missing value reads as 4.
                p.setProperty (IDs::numerator, juce::jlimit (1, 64, static_cast<int> (p.getProperty (IDs::numerator, 4))), nullptr);
                p.setProperty (IDs::denominator, juce::jlimit (1, 64, static_cast<int> (p.getProperty (IDs::denominator, 4))), nullptr);
            }
        }

        auto sorted = points;
        // stable_sort keeps points with equal beats in their tree order.
        std::stable_sort (sorted.begin(), sorted.end(),
                          [] (const juce::ValueTree& a, const juce::ValueTree& b) { return readBeat (a) < readBeat (b); });

        // ValueTree equality is identity, so the tree is reordered only when the sort actually
        // moved a point.
        if (sorted != points)
        {
            for (auto& p : points)
                sequence.removeChild (p, nullptr);

            for (auto& p : sorted)
                sequence.appendChild (p, nullptr);
        }

        // After sorting, the front has the smallest beat, so setting it to 0 keeps the order. For
        // example, a first tempo at beat 2 moves to beat 0.
        sorted.front().setProperty (IDs::startBeat, 0.0, nullptr);
    }

    // The tree index just after a child (or the end when the child is not there).
    int treeIndexAfter (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        auto index = parent.indexOf (child);
        // For addChild, -1 means append at the end.
        return index < 0 ? -1 : index + 1;
    }
}

TempoSequence::TempoSequence (Edit& e, const juce::ValueTree& v)
    : state (v), edit (e)
{
    // The objects are built before the listener is attached, so construction itself triggers no
    // callbacks.
    rebuildObjects();
    state.addListener (this);
}

TempoSequence::~TempoSequence()
{
    state.removeListener (this);
}

juce::ValueTree TempoSequence::createDefaultState()
{
    juce::ValueTree sequence (IDs::TEMPOSEQUENCE);
    sequence.appendChild (createTempoState (0.0, 120.0), nullptr);
    sequence.appendChild (createTimeSigState (0.0, 4, 4), nullptr);
    return sequence;
}

void TempoSequence::sanitiseState (juce::ValueTree& sequence)
{
    sanitisePoints (sequence, IDs::TEMPO);
    sanitisePoints (sequence, IDs::TIMESIG);
}

void TempoSequence::rebuildObjects()
{
    // Each direct child is matched to an existing object by tree identity. A Ptr held elsewhere
    // therefore keeps the same object while its tree remains, and new objects are made only for
    // new trees. Both lists follow tree order.
    juce::ReferenceCountedArray<TempoSetting> newTempos;
    juce::ReferenceCountedArray<TimeSigSetting> newTimeSigs;

    // Points that stay keep their objects.
    for (const auto& child : state)
    {
        if (child.hasType (IDs::TEMPO))
        {
            TempoSetting::Ptr existing;

            for (auto* t : tempos)
                if (t->state == child)
                    existing = t;

            newTempos.add (existing != nullptr ? existing : TempoSetting::Ptr (new TempoSetting (*this, child)));
        }
        else if (child.hasType (IDs::TIMESIG))
        {
            TimeSigSetting::Ptr existing;

            for (auto* t : timeSigs)
                if (t->state == child)
                    existing = t;

            newTimeSigs.add (existing != nullptr ? existing : TimeSigSetting::Ptr (new TimeSigSetting (*this, child)));
        }
    }

    tempos.swapWith (newTempos);
    timeSigs.swapWith (newTimeSigs);
    // Any change in children can add, remove or reorder tempo points, so the map is rebuilt on the
    // next use.
    tempoMapDirty = true;
}

const TempoMap& TempoSequence::getTempoMap() const
{
    // The mutable members let this const getter rebuild on demand. Points are taken in list order,
    // and TempoMap raises any beat that is earlier than the one before it.
    if (tempoMapDirty)
    {
        std::vector<TempoMap::Point> points;
        points.reserve ((size_t) tempos.size());

        for (auto* t : tempos)
            points.push_back ({ t->getStartBeat().inBeats(), t->getBpm() });

        tempoMap = TempoMap (std::move (points));
        tempoMapDirty = false;
    }

    return tempoMap;
}

void TempoSequence::updateTempoData()
{
    tempoMapDirty = true;
    getTempoMap();
}

TimePosition TempoSequence::toTime (BeatPosition b) const   { return getTempoMap().toTime (b); }
BeatPosition TempoSequence::toBeats (TimePosition t) const  { return getTempoMap().toBeats (t); }

TempoSetting& TempoSequence::getTempoAt (BeatPosition b) const
{
    jassert (! tempos.isEmpty());
    // The map's index is clamped to the list size before the unchecked access.
    return *tempos.getObjectPointerUnchecked (juce::jlimit (0, tempos.size() - 1, getTempoMap().getPointIndexAt (b)));
}

TempoSetting& TempoSequence::getTempoAt (TimePosition t) const
{
    jassert (! tempos.isEmpty());
    return *tempos.getObjectPointerUnchecked (juce::jlimit (0, tempos.size() - 1, getTempoMap().getPointIndexAt (t)));
}

TempoSetting::Ptr TempoSequence::insertTempo (TimePosition t)
{
    // A time before zero converts to a negative beat. It is clamped to beat 0, and the new point
    // copies the bpm in force there.
    auto beat = std::max (BeatPosition(), toBeats (t));
    return insertTempo (beat, getTempoAt (beat).getBpm());
}

TempoSetting::Ptr TempoSequence::insertTempo (BeatPosition beat, double bpm)
{
    // A non-finite beat or a NaN bpm returns null and inserts nothing. An infinite bpm passes
    // here, and sanitiseBpm turns it into 120.
    if (! std::isfinite (beat.inBeats()) || std::isnan (bpm))
        return {};

    beat = std::max (BeatPosition(), beat);
    auto& inForce = getTempoAt (beat);
    auto newState = createTempoState (beat.inBeats(), TempoMap::sanitiseBpm (bpm));
    // Placing the point right after the one in force keeps an ordered tree in beat order. addChild
    // notifies valueTreeChildAdded, which rebuilds the tempos, so the loop below can find the
    // object for newState.
    state.addChild (newState, treeIndexAfter (state, inForce.state), &edit.getUndoManager());

    for (auto* t : tempos)
        if (t->state == newState)
            return t;

    return {};
}

void TempoSequence::removeTempo (int index, bool)
{
    // Index 0 and out-of-range indices are ignored. Removal goes through the tree, and the
    // listener rebuilds the list.
    if (index > 0 && index < tempos.size())
        state.removeChild (tempos.getObjectPointerUnchecked (index)->state, &edit.getUndoManager());
}

TimeSigSetting& TempoSequence::getTimeSigAt (BeatPosition b) const
{
    jassert (! timeSigs.isEmpty());
    auto* found = timeSigs.getFirst().get();

    // Takes the last point in list order that starts at or before b. If none does, the first point
    // is returned.
    for (auto* ts : timeSigs)
        if (ts->getStartBeat() <= b)
            found = ts;

    return *found;
}

TimeSigSetting& TempoSequence::getTimeSigAt (TimePosition t) const
{
    return getTimeSigAt (toBeats (t));
}

TimeSigSetting::Ptr TempoSequence::insertTimeSig (BeatPosition beat)
{
    if (! std::isfinite (beat.inBeats()))
        return {};

    beat = std::max (BeatPosition(), beat);
    auto& inForce = getTimeSigAt (beat);
    // The new time signature copies the numerator and denominator of the one in force at that
    // beat.
    auto newState = createTimeSigState (beat.inBeats(), inForce.numerator.get(), inForce.denominator.get());
    state.addChild (newState, treeIndexAfter (state, inForce.state), &edit.getUndoManager());

    for (auto* ts : timeSigs)
        if (ts->state == newState)
            return ts;

    return {};
}

void TempoSequence::removeTimeSig (int index)
{
    if (index > 0 && index < timeSigs.size())
        state.removeChild (timeSigs.getObjectPointerUnchecked (index)->state, &edit.getUndoManager());
}

void TempoSequence::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Property changes anywhere under the tree arrive here, including a time signature's
    // numerator, so the map is marked stale even when no tempo changed. The rebuild happens only
    // at the next conversion.
    tempoMapDirty = true;
}

void TempoSequence::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // Only direct children of the sequence are points; additions deeper down are ignored.
    if (parent == state)
        rebuildObjects();
}

void TempoSequence::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == state)
        rebuildObjects();
}

void TempoSequence::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // A reorder changes which tempo follows which, so the lists and the map are rebuilt.
    if (parent == state)
        rebuildObjects();
}

} // namespace engine

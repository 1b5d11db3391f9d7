#pragma once

#include "engine/EngineHeaders.h"

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

/** Finds tracks, clips, notes and plugins by their "frontendId" without walking the edit.

    Every answer is the one FrontendIdScan gives for the same edit and id: the first object in
    search order, duplicates included, never one that has left the edit. The index maps each
    non-empty id to the state trees that carry it and is kept in step by listening to the edit's
    root tree (adds, removals, id writes, undo and redo alike). It stores no positions, so nothing
    needs renumbering when objects move: where several trees carry an id, their places in the
    edit's object lists decide, found at lookup time. An entry also keeps the last list index of
    its object as a hint, which makes finding the object for a tree O(1) while nothing before it
    moved.

    Entries are allowed to go stale (a tree whose id changed, or left the edit while many trees
    shared its id): a lookup checks each candidate against the edit and drops those that fail,
    and once stale entries could outnumber half the edit the index is built afresh at the next
    lookup, so upkeep stays linear in the work done on the edit.

    The empty id is not indexed (most notes and the tracks' own plugins carry none): it is
    answered by the scan, whose first match is then usually near the start.

    Binds to an edit at its first lookup and lets go when that edit is about to be deleted. Message
    thread only.
*/
class FrontendIdIndex  : private juce::ValueTree::Listener,
                         private engine::Edit::Listener
{
public:
    static constexpr int defaultCrowdLimit = 64;
    static constexpr size_t defaultStaleAllowance = 1024;

    // An id carried by more than crowdLimit trees of one kind is answered by the scan: sorting
    // out the first of so many costs more than a scan, whose first match is then usually early.
    // Stale entries beyond half the edit plus staleAllowance make the next lookup build afresh.
    explicit FrontendIdIndex (int crowdLimit = defaultCrowdLimit, size_t staleAllowance = defaultStaleAllowance)
        : crowdLimit (crowdLimit), staleAllowance (staleAllowance) {}
    ~FrontendIdIndex() override;

    engine::AudioTrack::Ptr findTrack (engine::Edit&, const juce::String& id);
    engine::MidiClip::Ptr findMidiClip (engine::Edit&, const juce::String& id);
    engine::WaveAudioClip::Ptr findAudioClip (engine::Edit&, const juce::String& id);
    std::pair<engine::MidiClip::Ptr, engine::MidiNote*> findNote (engine::Edit&, const juce::String& id);
    engine::Plugin::Ptr findPlugin (engine::Edit&, const juce::String& id);

    // Entries held, stale ones included (for tests of the upkeep).
    size_t getNumEntries() const noexcept;

private:
    enum Kind { track, midiClip, waveClip, plugin, note, numKinds };

    struct Entry
    {
        juce::ValueTree state;
        int hint = -1;  // the object's index in its list when last seen
    };

    // Entries are filed under the 64-bit hash of their id: a lookup compares the ids themselves,
    // so trees whose ids merely share a hash are told apart there.
    using Entries = std::unordered_multimap<juce::uint64, Entry>;

    // Where an object stands in search order: track, then clip or plugin, then note.
    struct Place
    {
        int trackIndex = -1, itemIndex = -1, noteIndex = -1;
        bool operator< (const Place& other) const noexcept;
    };

    struct Found
    {
        Place place;
        engine::AudioTrack* track = nullptr;
        engine::Clip* clip = nullptr;
        engine::Plugin* plugin = nullptr;
        engine::MidiNote* note = nullptr;
    };

    const int crowdLimit;
    const size_t staleAllowance;
    engine::Edit* edit = nullptr;
    juce::ValueTree root;
    std::array<Entries, numKinds> entries;
    size_t possiblyStale = 0;
    size_t sizeAtLastBuild = 0;
    bool needsRebuild = false;

    // The parent and index of the last id written, so that ids written in order find their
    // hint without a search.
    juce::ValueTree lastWrittenParent;
    int lastWrittenIndex = -1;

    // A track, clip, plugin or note that just joined without an id: writing its first id leaves
    // nothing stale.
    juce::ValueTree lastAddedWithoutId;

    void prepareFor (engine::Edit&);
    void attachTo (engine::Edit&);
    void detach();
    void rebuild();

    static Kind kindOf (const juce::ValueTree&) noexcept;
    // Lists the tree under its id unless it has none; mayBeListed: it may be listed already (a
    // fresh build knows it is not, and saves the search).
    void add (const juce::ValueTree& state, int hint, bool mayBeListed = true);

    // Calls visit (tree, kind, hint) for every track, clip, plugin or note below top; returns how
    // many trees it passed.
    template <typename Visitor>
    size_t forEachDescendant (const juce::ValueTree& top, Visitor&& visit);
    void removeSubtree (const juce::ValueTree& top);
    void noteStale (size_t count);

    // The first live object of the kind carrying the id; drops the stale entries it meets.
    std::optional<Found> findFirst (Kind, const juce::String& id);

    // True for the empty id, or when more than crowdLimit entries share the id's key: then the
    // scan answers. Otherwise the index is made ready for the edit.
    bool leavesToScan (engine::Edit&, Kind, const juce::String& id);
    std::optional<Found> resolve (Kind, const juce::ValueTree&, int& hint) const;
    std::optional<Found> resolveTrack (const juce::ValueTree&, int& hint) const;
    std::optional<Found> resolveClip (Kind, const juce::ValueTree&, int& hint) const;
    std::optional<Found> resolvePlugin (const juce::ValueTree&, int& hint) const;
    std::optional<Found> resolveNote (const juce::ValueTree&, int& hint) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void editAboutToBeDeleted (engine::Edit&) override;

    JUCE_DECLARE_NON_COPYABLE (FrontendIdIndex)
};

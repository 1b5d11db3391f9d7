/*
 * Finds a track, clip, plugin or note by its frontend id through one hash multimap per kind, whose
 * entries hold the tree and a hint to its index in the engine's object list. The index listens to
 * the edit's tree, adding entries as trees and ids appear and removing them as subtrees leave; an
 * id rewritten in place leaves its old entry behind, counted as possibly stale, and too many of
 * those make the next lookup rebuild from a full walk. Lookups resolve entries to live objects,
 * erase those that no longer resolve, and fall back to FrontendIdScan for an empty id or a crowded
 * key.
 */
#include "server/FrontendIdIndex.h"

#include "server/FrontendIdScan.h"

#include <vector>

namespace
{
    using FrontendIdScan::idOf;

    // How many entries of one id are searched for a tree before it is added or after it left;
    // past that (many trees sharing one id) the tree may stay listed and is dropped at lookup.
    constexpr int maxEntriesSearched = 16;

    // Entries are keyed by a 64-bit hash, so different ids can share a key; findFirst compares the
    // id itself.
    juce::uint64 keyOf (const juce::String& id) noexcept    { return (juce::uint64) id.hashCode64(); }

    // Indexes next to a hint tried before a wider search.
    constexpr int nearbyReach = 4;

    // The index of the object bound to state in objects (or -1), tried at the hint first, then
    // around it, then around the tree's own index in its parent. The hint is updated.
    template <typename ObjectArray>
    int findObjectFor (const ObjectArray& objects, const juce::ValueTree& state, int& hint)
    {
        const int size = objects.size();

        if (size == 0)
            return -1;

        auto matches = [&] (int i) { return objects.getObjectPointerUnchecked (i)->state == state; };

        auto searchAround = [&] (int start, int reach)
        {
            // Clamping also covers a tree no longer in its parent: indexOf gives -1 and the search
            // starts at 0.
            start = juce::jlimit (0, size - 1, start);

            // Example: size 10, start 3, reach 4 checks 3, then 4 and 2, 5 and 1, 6 and 0, then 7
            // alone; the loop ends early once both directions have run off the list.
            for (int distance = 0; distance <= reach; ++distance)
            {
                const int above = start + distance, below = start - distance;

                if (above >= size && below < 0)
                    break;

                if (above < size && matches (above))
                    return above;

                if (distance > 0 && below >= 0 && matches (below))
                    return below;
            }

            return -1;
        };

        // A hint of -1 skips straight to the wider search.
        int index = hint >= 0 ? searchAround (hint, nearbyReach) : -1;

        // The tree's index among all its siblings is at or just past the object's index (other
        // kinds of children sit among them), so the search from there is short.
        if (index < 0)
            index = searchAround (state.getParent().indexOf (state), size);

        // The hint changes only on a hit; through resolve it is the stored entry's own hint that
        // is written.
        if (index >= 0)
            hint = index;

        return index;
    }
}

// Edit order: track, then clip or plugin, then note; findFirst keeps the smallest, so of several
// objects sharing one id the earliest wins.
bool FrontendIdIndex::Place::operator< (const Place& other) const noexcept
{
    if (trackIndex != other.trackIndex)
        return trackIndex < other.trackIndex;

    if (itemIndex != other.itemIndex)
        return itemIndex < other.itemIndex;

    return noteIndex < other.noteIndex;
}

FrontendIdIndex::~FrontendIdIndex()
{
    // Removes the listeners attachTo added.
    detach();
}

size_t FrontendIdIndex::getNumEntries() const noexcept
{
    size_t total = 0;

    for (auto& kindEntries : entries)
        total += kindEntries.size();

    return total;
}

//==============================================================================================
engine::AudioTrack::Ptr FrontendIdIndex::findTrack (engine::Edit& e, const juce::String& id)
{
    // The pattern of every finder: an empty id or a crowded key goes to the full scan, otherwise
    // the index answers, and an empty result means no live object carries the id.
    if (leavesToScan (e, track, id))
        return FrontendIdScan::findTrack (e, id);

    if (auto found = findFirst (track, id))
        return found->track;

    return {};
}

engine::MidiClip::Ptr FrontendIdIndex::findMidiClip (engine::Edit& e, const juce::String& id)
{
    if (leavesToScan (e, midiClip, id))
        return FrontendIdScan::findMidiClip (e, id);

    // Found holds the clip untyped; resolveClip has already checked its type for this kind.
    if (auto found = findFirst (midiClip, id))
        return dynamic_cast<engine::MidiClip*> (found->clip);

    return {};
}

engine::WaveAudioClip::Ptr FrontendIdIndex::findAudioClip (engine::Edit& e, const juce::String& id)
{
    if (leavesToScan (e, waveClip, id))
        return FrontendIdScan::findAudioClip (e, id);

    if (auto found = findFirst (waveClip, id))
        return dynamic_cast<engine::WaveAudioClip*> (found->clip);

    return {};
}

std::pair<engine::MidiClip::Ptr, engine::MidiNote*> FrontendIdIndex::findNote (engine::Edit& e, const juce::String& id)
{
    if (leavesToScan (e, note, id))
        return FrontendIdScan::findNote (e, id);

    if (auto found = findFirst (note, id))
        return { dynamic_cast<engine::MidiClip*> (found->clip), found->note };

    return {};
}

engine::Plugin::Ptr FrontendIdIndex::findPlugin (engine::Edit& e, const juce::String& id)
{
    if (leavesToScan (e, plugin, id))
        return FrontendIdScan::findPlugin (e, id);

    if (auto found = findFirst (plugin, id))
        return found->plugin;

    return {};
}

bool FrontendIdIndex::leavesToScan (engine::Edit& e, Kind kind, const juce::String& id)
{
    // Empty ids are never indexed (add skips them), so only the scan can answer them.
    if (id.isEmpty())
        return true;

    prepareFor (e);

    auto [it, end] = entries[(size_t) kind].equal_range (keyOf (id));

    // Counts the entries under the hash key, stale ones and other ids sharing the hash included,
    // and stops at crowdLimit + 1.
    for (int count = 0; it != end; ++it)
        if (++count > crowdLimit)
            return true;

    return false;
}

//==============================================================================================
void FrontendIdIndex::prepareFor (engine::Edit& e)
{
    // Root is compared as well as the edit, so a replaced state tree in the same edit also
    // reattaches.
    if (edit != &e || root != e.state)
    {
        detach();
        attachTo (e);
    }

    if (needsRebuild)
        rebuild();
}

void FrontendIdIndex::attachTo (engine::Edit& e)
{
    edit = &e;
    root = e.state;
    root.addListener (this);
    edit->addListener (this);
    // Nothing is indexed yet; prepareFor rebuilds right after this.
    needsRebuild = true;
}

void FrontendIdIndex::detach()
{
    if (edit != nullptr)
    {
        root.removeListener (this);
        edit->removeListener (this);
    }

    edit = nullptr;
    root = {};
    // Remembered positions belong to the old tree and would mislead hints after a reattach.
    lastWrittenParent = {};
    lastAddedWithoutId = {};

    for (auto& kindEntries : entries)
        kindEntries.clear();
}

void FrontendIdIndex::editAboutToBeDeleted (engine::Edit& e)
{
    if (&e == edit)
        detach();
}

void FrontendIdIndex::rebuild()
{
    // Sized first: growing a table of half a million entries step by step costs more than a walk.
    std::array<size_t, numKinds> counts {};
    // Only trees carrying the id property are counted, so the reservation matches what add
    // inserts, give or take trees whose id is empty.
    forEachDescendant (root, [&] (const juce::ValueTree& state, Kind kind, int)
    {
        if (state.hasProperty (FrontendIdScan::frontendIdProperty))
            ++counts[(size_t) kind];
    });

    for (size_t kind = 0; kind < numKinds; ++kind)
    {
        entries[kind].clear();
        entries[kind].reserve (counts[kind]);
    }

    // The walk's count of every visited tree, indexed or not, becomes the base of the staleness
    // limit; mayBeListed is false because the table was just cleared.
    sizeAtLastBuild = forEachDescendant (root, [this] (const juce::ValueTree& state, Kind, int hint)
    {
        add (state, hint, false);
    });

    possiblyStale = 0;
    needsRebuild = false;
}

//==============================================================================================
FrontendIdIndex::Kind FrontendIdIndex::kindOf (const juce::ValueTree& state) noexcept
{
    const auto type = state.getType();

    // numKinds serves as the answer for trees the index ignores.
    if (type == engine::IDs::NOTE)      return note;
    if (type == engine::IDs::MIDICLIP)  return midiClip;
    if (type == engine::IDs::WAVECLIP)  return waveClip;
    if (type == engine::IDs::PLUGIN)    return plugin;
    if (type == engine::IDs::TRACK)     return track;

    return numKinds;
}

void FrontendIdIndex::add (const juce::ValueTree& state, int hint, bool mayBeListed)
{
    const auto kind = kindOf (state);

    if (kind == numKinds)
        return;

    auto id = idOf (state);

    if (id.isEmpty())
        return;

    auto& kindEntries = entries[(size_t) kind];
    const auto key = keyOf (id);

    // A tree already listed under this key, among the first maxEntriesSearched, only has its hint
    // refreshed instead of gaining a duplicate.
    if (mayBeListed)
    {
        auto range = kindEntries.equal_range (key);
        int searched = 0;

        for (auto it = range.first; it != range.second && searched < maxEntriesSearched; ++it, ++searched)
        {
            if (it->second.state == state)
            {
                it->second.hint = hint;
                return;
            }
        }
    }

    kindEntries.emplace (key, Entry { state, hint });
}

template <typename Visitor>
size_t FrontendIdIndex::forEachDescendant (const juce::ValueTree& top, Visitor&& visit)
{
    size_t visited = 0;
    std::vector<juce::ValueTree> parents { top };

    while (! parents.empty())
    {
        // An explicit stack walks deep trees without recursion; the top tree itself is never
        // visited.
        const auto parent = std::move (parents.back());
        parents.pop_back();

        // The hint of a child is its index among the siblings that share its object list.
        std::array<int, numKinds> listIndexes {};

        for (const auto& child : parent)
        {
            ++visited;
            const auto kind = kindOf (child);

            if (kind != numKinds)
            {
                // MIDI and wave clips share one counter because they share one clip list. Example:
                // children MIDICLIP, PLUGIN, WAVECLIP, MIDICLIP get hints 0, 0, 1, 2.
                auto& listIndex = listIndexes[(size_t) (kind == waveClip ? midiClip : kind)];
                visit (child, kind, listIndex++);
            }

            if (child.getNumChildren() > 0)
                parents.push_back (child);
        }
    }

    return visited;
}

void FrontendIdIndex::removeSubtree (const juce::ValueTree& top)
{
    // Unlike forEachDescendant, the top tree itself is removed too, along with every descendant.
    std::vector<juce::ValueTree> pending { top };

    while (! pending.empty())
    {
        const auto state = std::move (pending.back());
        pending.pop_back();

        for (const auto& child : state)
            pending.push_back (child);

        const auto kind = kindOf (state);

        if (kind == numKinds)
            continue;

        const auto id = idOf (state);

        if (id.isEmpty())
            continue;

        auto& kindEntries = entries[(size_t) kind];
        auto [it, end] = kindEntries.equal_range (keyOf (id));
        int searched = 0;

        // Every match within the first maxEntriesSearched entries is erased, duplicates included;
        // a range that goes on beyond them counts one possibly stale entry.
        while (it != end && searched < maxEntriesSearched)
        {
            ++searched;

            if (it->second.state == state)
                it = kindEntries.erase (it);
            else
                ++it;
        }

        // An entry past the searched ones is found out at lookup or by the next build.
        if (it != end)
            noteStale (1);
    }
}

void FrontendIdIndex::noteStale (size_t count)
{
    possiblyStale += count;

    // The rebuild waits for the next prepareFor. Example: after a build that visited 1000 trees,
    // more than 500 + staleAllowance stale notes trigger it.
    if (possiblyStale > sizeAtLastBuild / 2 + staleAllowance)
        needsRebuild = true;
}

//==============================================================================================
void FrontendIdIndex::valueTreePropertyChanged (juce::ValueTree& state, const juce::Identifier& property)
{
    if (property != FrontendIdScan::frontendIdProperty || kindOf (state) == numKinds)
        return;

    // The id it had is not known here: an entry under it may now be stale. A tree that joined
    // without an id, as a new note or clip does just before its id is written, has none.
    if (state != lastAddedWithoutId)
        noteStale (1);

    // Cleared whatever the outcome, so only the first id write after an add is exempt.
    lastAddedWithoutId = {};

    const auto parent = state.getParent();
    const auto numSiblings = parent.getNumChildren();
    int hint = -1;

    // The hint guesses the tree's index among all siblings: the last child when it was appended,
    // or one past the previous write when ids are written in sibling order; otherwise -1.
    if (numSiblings > 0 && parent.getChild (numSiblings - 1) == state)
        hint = numSiblings - 1;
    else if (parent == lastWrittenParent && parent.getChild (lastWrittenIndex + 1) == state)
        hint = lastWrittenIndex + 1;

    lastWrittenParent = parent;
    lastWrittenIndex = hint;

    // Added under the new id; an entry under the old one stays until a lookup or a rebuild.
    add (state, hint);
}

void FrontendIdIndex::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    const auto numSiblings = parent.getNumChildren();
    // The hint is the child's index when it was appended at the end, else -1; its descendants get
    // their list indexes from the walk.
    add (child, parent.getChild (numSiblings - 1) == child ? numSiblings - 1 : -1);

    if (child.getNumChildren() > 0)
        forEachDescendant (child, [this] (const juce::ValueTree& state, Kind, int hint) { add (state, hint); });

    // Remembered so that an id written to this same tree next, with no add in between, is not
    // counted stale.
    lastAddedWithoutId = kindOf (child) != numKinds && idOf (child).isEmpty() ? child : juce::ValueTree();
}

void FrontendIdIndex::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    removeSubtree (child);
}

void FrontendIdIndex::valueTreeRedirected (juce::ValueTree&)
{
    // The tree's contents were swapped wholesale, so no entry can be relied on; the next lookup
    // rebuilds.
    needsRebuild = true;
}

//==============================================================================================
std::optional<FrontendIdIndex::Found> FrontendIdIndex::findFirst (Kind kind, const juce::String& id)
{
    auto& kindEntries = entries[(size_t) kind];
    const auto key = keyOf (id);
    auto [it, end] = kindEntries.equal_range (key);
    std::optional<Found> first;

    while (it != end)
    {
        auto& entry = it->second;
        const auto entryId = idOf (entry.state);

        // A tree with another id of the same hash is a valid entry for that id and stays.
        if (entryId != id && keyOf (entryId) == key)
        {
            ++it;   // another id with the same hash
            continue;
        }

        std::optional<Found> found;

        if (entryId == id)
            found = resolve (kind, entry.state, entry.hint);

        // Erased when the tree now has an id of a different hash (written since it was added) or
        // no longer resolves to a live object.
        if (! found)
        {
            it = kindEntries.erase (it);
            continue;
        }

        if (! first || found->place < first->place)
            first = found;

        ++it;
    }

    return first;
}

std::optional<FrontendIdIndex::Found> FrontendIdIndex::resolve (Kind kind, const juce::ValueTree& state, int& hint) const
{
    switch (kind)
    {
        case track:     return resolveTrack (state, hint);
        case midiClip:
        case waveClip:  return resolveClip (kind, state, hint);
        case plugin:    return resolvePlugin (state, hint);
        case note:      return resolveNote (state, hint);
        case numKinds:  break;
    }

    return {};
}

std::optional<FrontendIdIndex::Found> FrontendIdIndex::resolveTrack (const juce::ValueTree& state, int& hint) const
{
    // Only tracks directly under the edit's root are resolved.
    if (! state.hasType (engine::IDs::TRACK) || state.getParent() != root)
        return {};

    const auto& tracks = edit->getTrackList().getTracks();
    const auto index = findObjectFor (tracks, state, hint);

    if (index < 0)
        return {};

    // Tracks of other types are not found here.
    auto* audioTrack = dynamic_cast<engine::AudioTrack*> (tracks.getObjectPointerUnchecked (index));

    if (audioTrack == nullptr)
        return {};

    Found found;
    found.place.trackIndex = index;
    found.track = audioTrack;
    return found;
}

std::optional<FrontendIdIndex::Found> FrontendIdIndex::resolveClip (Kind kind, const juce::ValueTree& state, int& hint) const
{
    if (! state.hasType (kind == midiClip ? engine::IDs::MIDICLIP : engine::IDs::WAVECLIP))
        return {};

    // The parent's hint is not stored, so its position comes from its index among its siblings.
    int trackHint = -1;
    auto found = resolveTrack (state.getParent(), trackHint);

    if (! found)
        return {};

    const auto& clips = found->track->getClips();
    const auto index = findObjectFor (clips, state, hint);

    if (index < 0)
        return {};

    auto* clip = clips.getObjectPointerUnchecked (index);
    const bool isWanted = kind == midiClip ? dynamic_cast<engine::MidiClip*> (clip) != nullptr
                                           : dynamic_cast<engine::WaveAudioClip*> (clip) != nullptr;

    if (! isWanted)
        return {};

    found->place.itemIndex = index;
    found->clip = clip;
    return found;
}

std::optional<FrontendIdIndex::Found> FrontendIdIndex::resolvePlugin (const juce::ValueTree& state, int& hint) const
{
    if (! state.hasType (engine::IDs::PLUGIN))
        return {};

    int trackHint = -1;
    auto found = resolveTrack (state.getParent(), trackHint);

    if (! found)
        return {};

    const auto& plugins = found->track->pluginList.getPlugins();
    const auto index = findObjectFor (plugins, state, hint);

    if (index < 0)
        return {};

    found->place.itemIndex = index;
    found->plugin = plugins.getObjectPointerUnchecked (index);
    return found;
}

std::optional<FrontendIdIndex::Found> FrontendIdIndex::resolveNote (const juce::ValueTree& state, int& hint) const
{
    const auto sequenceState = state.getParent();

    // A note must sit in a SEQUENCE inside a MIDI clip; the chain resolves from the track
    // downward.
    if (! state.hasType (engine::IDs::NOTE) || ! sequenceState.hasType (engine::IDs::SEQUENCE))
        return {};

    int clipHint = -1;
    // resolveClip with midiClip has already checked by dynamic_cast that the clip is a MidiClip,
    // which the static_cast below relies on.
    auto found = resolveClip (midiClip, sequenceState.getParent(), clipHint);

    if (! found)
        return {};

    // Only the note list the clip is bound to is searched.
    auto& sequence = static_cast<engine::MidiClip*> (found->clip)->getSequence();

    if (sequence.state != sequenceState)
        return {};

    const auto& notes = sequence.getNotes();
    const auto index = findObjectFor (notes, state, hint);

    if (index < 0)
        return {};

    found->place.noteIndex = index;
    found->note = notes.getObjectPointerUnchecked (index);
    return found;
}

#pragma once

#include "engine/plugins/PluginCache.h"
#include "engine/tempo/TempoSequence.h"
#include "engine/tracks/AudioTrack.h"
#include "engine/tracks/TrackList.h"
#include "engine/transport/TransportControl.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/util/ListenerSet.h"

#include <atomic>
#include <memory>

namespace engine
{
class Engine;
class SelectionManager;

// One arrangement: a juce::ValueTree document (type EDIT) and its undo manager. Every engine
// object of the edit is bound to a child tree and kept in step with it; anything set on any
// object's state is part of the document (saved, loaded, undoable through the undo manager).
//
// Everything here belongs to the message thread. Undoable changes made in one turn of the message
// loop form one undo transaction.
class Edit  : private juce::ValueTree::Listener,
              private juce::AsyncUpdater
{
public:
    enum EditRole
    {
        forEditing = 0,
        forRendering = 1,
        forExamining = 2
    };

    // The state must be an EDIT tree; missing parts (tempo, transport) are added.
    Edit (Engine&, juce::ValueTree editState, EditRole);
    ~Edit() override;

    Engine& engine;
    juce::ValueTree state;

    EditRole getEditRole() const noexcept                   { return role; }

    juce::UndoManager& getUndoManager() noexcept            { return undoManager; }

    //==========================================================================================
    TrackList& getTrackList() noexcept                      { return *trackList; }
    const TrackList& getTrackList() const noexcept          { return *trackList; }

    // A new audio track named "Track " + its number, after insertPoint.preceding (at the top
    // when null), undoable. With addDefaultPlugins it gets a volume-and-pan then a level meter.
    AudioTrack::Ptr insertNewAudioTrack (TrackInsertPoint, SelectionManager*, bool addDefaultPlugins = true);

    // Takes the track, its clips and plugins out of the edit (undoable).
    void deleteTrack (Track*);

    Track* findTrackForState (const juce::ValueTree&) const;

    //==========================================================================================
    TempoSequence& getTempoSequence() noexcept              { return *tempoSequence; }
    const TempoSequence& getTempoSequence() const noexcept  { return *tempoSequence; }
    TransportControl& getTransport() const noexcept         { return *transport; }
    PluginCache& getPluginCache() noexcept                  { return *pluginCache; }

    // The end of the last clip on any track.
    TimeDuration getLength() const;

    //==========================================================================================
    // The file this edit was loaded from or last saved to (none for a new edit).
    juce::File getEditFile() const                          { return editFile; }
    void setEditFile (const juce::File& f)                  { editFile = f; }

    // True when the document changed since it was loaded or last saved.
    bool hasChangedSinceSaved() const noexcept              { return changeCount.load() != changeCountAtLastSave; }
    void markAsSaved() noexcept                             { changeCountAtLastSave = changeCount.load(); }

    // Bumped by every change of the document; cheap to poll from any thread.
    uint64_t getChangeCount() const noexcept                { return changeCount.load(); }

    // Told at once, on the message thread, of every change of the document, and once before the
    // edit goes away (so a player can let go of it first).
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void editChanged (Edit&) {}
        virtual void editAboutToBeDeleted (Edit&) {}
    };

    void addListener (Listener*);
    void removeListener (Listener*);

    // Calls flushPluginStateToValueTree on every plugin of every track.
    void flushPluginStateToValueTree();

    //==========================================================================================
    // Marks the edit as being rendered offline for the lifetime of the object.
    class ScopedRenderStatus
    {
    public:
        ScopedRenderStatus (Edit&, bool clearNodesOnEnd);
        ~ScopedRenderStatus();

    private:
        Edit& edit;
        JUCE_DECLARE_NON_COPYABLE (ScopedRenderStatus)
    };

    bool isRendering() const noexcept                       { return renderCount.load() > 0; }

    // A fresh EDIT tree with default tempo, time signature and transport.
    static juce::ValueTree createEmptyState();

private:
    EditRole role;
    juce::UndoManager undoManager;
    juce::File editFile;

    std::unique_ptr<PluginCache> pluginCache;
    std::unique_ptr<TempoSequence> tempoSequence;
    std::unique_ptr<TransportControl> transport;
    std::unique_ptr<TrackList> trackList;

    std::atomic<uint64_t> changeCount { 0 };
    uint64_t changeCountAtLastSave = 0;
    std::atomic<int> renderCount { 0 };
    ListenerSet<Listener> listeners;

    void documentChanged();
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Edit)
    JUCE_DECLARE_NON_COPYABLE (Edit)
};

} // namespace engine

#include "engine/edit/Edit.h"

#include "engine/EngineIds.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace engine
{

namespace
{
    // Adds what an edit needs but an older or hand-made file may lack.
    void completeEditState (juce::ValueTree& state)
    {
        auto tempo = state.getChildWithName (IDs::TEMPOSEQUENCE);

        if (! tempo.isValid())
        {
            tempo = TempoSequence::createDefaultState();
            state.addChild (tempo, 0, nullptr);
        }

        TempoSequence::sanitiseState (tempo);

        if (! state.getChildWithName (IDs::TRANSPORT).isValid())
            state.addChild (juce::ValueTree (IDs::TRANSPORT), state.indexOf (tempo) + 1, nullptr);
    }
}

juce::ValueTree Edit::createEmptyState()
{
    juce::ValueTree state (IDs::EDIT);
    state.setProperty (IDs::appVersion, JUCE_APPLICATION_VERSION_STRING, nullptr);
    state.appendChild (TempoSequence::createDefaultState(), nullptr);
    state.appendChild (juce::ValueTree (IDs::TRANSPORT), nullptr);
    return state;
}

Edit::Edit (Engine& e, juce::ValueTree editState, EditRole editRole)
    : engine (e), state (std::move (editState)), role (editRole)
{
    jassert (state.hasType (IDs::EDIT));
    completeEditState (state);

    pluginCache = std::make_unique<PluginCache> (*this);
    tempoSequence = std::make_unique<TempoSequence> (*this, state.getChildWithName (IDs::TEMPOSEQUENCE));
    transport = std::make_unique<TransportControl> (*this, state.getChildWithName (IDs::TRANSPORT));
    trackList = std::make_unique<TrackList> (*this, state);

    state.addListener (this);
}

Edit::~Edit()
{
    // Whoever plays the edit lets go of it first, so no audio callback can reach it from here on.
    listeners.call ([this] (Listener& l) { l.editAboutToBeDeleted (*this); });
    transport->stop (false, false, false);

    cancelPendingUpdate();
    state.removeListener (this);
    trackList->releaseObjects();

    // Objects that others still hold (plugins kept by wrappers, clips kept by callers) learn
    // that the edit is gone before its parts are destroyed.
    masterReference.clear();
}

//==============================================================================================
AudioTrack::Ptr Edit::insertNewAudioTrack (TrackInsertPoint insertPoint, SelectionManager*, bool addDefaultPlugins)
{
    int treeIndex = -1;

    if (insertPoint.preceding != nullptr && insertPoint.preceding->state.getParent() == state)
    {
        treeIndex = state.indexOf (insertPoint.preceding->state) + 1;
    }
    else if (auto* first = trackList->at (0))
    {
        treeIndex = state.indexOf (first->state);
    }

    int tracksBefore = 0;

    for (int i = 0; i < (treeIndex < 0 ? state.getNumChildren() : treeIndex); ++i)
        if (state.getChild (i).hasType (IDs::TRACK))
            ++tracksBefore;

    juce::ValueTree trackState (IDs::TRACK);
    trackState.setProperty (IDs::name, "Track " + juce::String (tracksBefore + 1), nullptr);

    // The default plugins are made first and their trees put in the track before it joins the
    // edit: the track then adopts these very objects, and one undo removes the whole track.
    Plugin::Array defaultPlugins;

    if (addDefaultPlugins)
    {
        for (auto type : { VolumeAndPanPlugin::xmlTypeName, LevelMeterPlugin::xmlTypeName })
        {
            if (auto plugin = pluginCache->createNewPlugin (type, {}))
            {
                defaultPlugins.add (plugin);
                trackState.appendChild (plugin->state, nullptr);
            }
        }
    }

    state.addChild (trackState, treeIndex, &undoManager);

    return dynamic_cast<AudioTrack*> (trackList->findTrackForState (trackState));
}

void Edit::deleteTrack (Track* track)
{
    if (track != nullptr && track->state.getParent() == state)
        state.removeChild (track->state, &undoManager);
}

Track* Edit::findTrackForState (const juce::ValueTree& v) const
{
    return trackList->findTrackForState (v);
}

TimeDuration Edit::getLength() const
{
    TimePosition end;

    for (auto* track : *trackList)
        if (auto* clipTrack = dynamic_cast<ClipTrack*> (track))
            end = std::max (end, clipTrack->getEndOfLastClip());

    return toDuration (end);
}

void Edit::flushPluginStateToValueTree()
{
    for (auto* track : *trackList)
        if (auto* audioTrack = dynamic_cast<AudioTrack*> (track))
            for (auto* plugin : audioTrack->pluginList)
                plugin->flushPluginStateToValueTree();
}

//==============================================================================================
void Edit::addListener (Listener* l)        { listeners.add (l); }
void Edit::removeListener (Listener* l)     { listeners.remove (l); }

void Edit::documentChanged()
{
    ++changeCount;

    // Changes made in one turn of the message loop become one undo step.
    triggerAsyncUpdate();
    listeners.call ([this] (Listener& l) { l.editChanged (*this); });
}

void Edit::handleAsyncUpdate()
{
    undoManager.beginNewTransaction();
}

void Edit::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)  { documentChanged(); }
void Edit::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)               { documentChanged(); }
void Edit::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)        { documentChanged(); }
void Edit::valueTreeChildOrderChanged (juce::ValueTree&, int, int)                { documentChanged(); }

//==============================================================================================
Edit::ScopedRenderStatus::ScopedRenderStatus (Edit& e, bool) : edit (e)    { ++edit.renderCount; }
Edit::ScopedRenderStatus::~ScopedRenderStatus()                            { --edit.renderCount; }

} // namespace engine

#pragma once

#include "engine/edit/EditItem.h"
#include "engine/plugins/PluginRenderContext.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace engine
{
class Edit;
class Track;
class PluginList;

// What a plugin type's creator receives: the edit, the plugin's PLUGIN tree and whether the
// plugin is brand new (rather than read from a file).
struct PluginCreationInfo
{
    PluginCreationInfo (Edit& e, const juce::ValueTree& s, bool isNew) : edit (e), state (s), isNewPlugin (isNew) {}

    Edit& edit;
    juce::ValueTree state;
    bool isNewPlugin = false;
};

// Base of every engine plugin. A plugin is a counted object bound to its PLUGIN tree; its
// settings live in that tree (saved with the edit) and reach the audio thread through atomics
// that each plugin updates when its tree changes.
//
// The plugin may outlive its edit (a wrapper can hold it); once the edit is gone it keeps its
// tree but no longer reaches the edit. Whoever holds plugins on the audio thread must let the
// last reference go on the message thread (the destructor touches the edit's plugin cache).
class Plugin  : public EditItem,
                public juce::ReferenceCountedObject,
                private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;
    using Array = juce::ReferenceCountedArray<Plugin>;

    explicit Plugin (PluginCreationInfo);
    ~Plugin() override;

    juce::ValueTree state;

    //==========================================================================================
    virtual juce::String getName() const = 0;
    virtual juce::String getPluginType() const = 0;
    virtual juce::String getShortName (int suggestedLength) const;
    virtual juce::String getVendor() const;
    virtual juce::String getSelectableDescription() const;

    bool isEnabled() const noexcept                 { return enabledFlag.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled);

    // Takes the plugin's tree off its track (undoable); the object lives on while anyone holds it.
    void deleteFromParent();

    // The track whose plugin list holds this plugin, or null.
    Track* getOwnerTrack() const noexcept;
    PluginList* getOwnerList() const noexcept       { return ownerList; }

    // Copies a saved or preset state onto this plugin. The default copies every property but the
    // type and the "frontendId" tag (identity is not part of a plugin's sound); plugins with
    // children of their own override it.
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&);

    // Called before every save: write any state held outside the tree into the tree.
    virtual void flushPluginStateToValueTree() {}

    //==========================================================================================
    // Rendering (audio thread for applyToBuffer; the message thread prepares and releases).
    virtual void initialise (const PluginInitialisationInfo&) {}
    virtual void deinitialise() {}
    virtual void applyToBuffer (const PluginRenderContext&) = 0;

    // Forgets everything the plugin carries from one block to the next (delay lines, reverb
    // tanks, envelopes, sounding voices), so nothing from before a stop or a seek sounds after
    // it. The playback graph calls it on the rendering thread before the first block after a
    // start or a seek and right after a stop, for every plugin of the graph, enabled or not; a
    // loop wrap does not call it, so tails ring on across the wrap as they would in a played
    // arrangement. Must not allocate, lock or touch the tree; a plugin never prepared ignores it.
    virtual void reset() {}

    virtual int getNumOutputChannelsGivenInputs (int numInputChannels)   { return numInputChannels; }
    virtual bool producesAudioWhenNoAudioInput()                         { return isSynth(); }
    virtual bool takesAudioInput()                                       { return true; }
    virtual bool takesMidiInput()                                        { return false; }
    virtual bool isSynth()                                               { return false; }
    virtual bool canBeAddedToFolderTrack()                               { return false; }

protected:
    // Called on the message thread when a property of the plugin's own tree changed (also after
    // undo/redo and restore). Subclasses refresh their atomics here.
    virtual void pluginStatePropertyChanged (const juce::Identifier&) {}

private:
    friend class PluginList;
    PluginList* ownerList = nullptr;
    std::atomic<bool> enabledFlag { true };

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};

} // namespace engine

#pragma once

#include "engine/plugins/Plugin.h"

namespace engine
{
class Track;
class SelectionManager;

// The plugins of one track, in order, bound to the PLUGIN children of the track's tree and kept
// in step with them (undo and redo included). A plugin whose tree is added here is adopted as it
// is: the object that was inserted is the object the list holds.
class PluginList  : private juce::ValueTree::Listener
{
public:
    PluginList (Track& ownerTrack, const juce::ValueTree& trackState);
    ~PluginList() override;

    int size() const noexcept                               { return plugins.size(); }
    bool isEmpty() const noexcept                           { return plugins.isEmpty(); }
    Plugin* operator[] (int index) const noexcept           { return plugins[index].get(); }
    Plugin* getPluginAt (int index) const noexcept          { return plugins[index].get(); }
    int indexOf (const Plugin* p) const noexcept            { return plugins.indexOf (p); }
    bool contains (const Plugin* p) const noexcept          { return plugins.contains (p); }
    const Plugin::Array& getPlugins() const noexcept        { return plugins; }

    auto begin() const noexcept { return plugins.begin(); }
    auto end() const noexcept   { return plugins.end(); }

    // Puts the plugin's tree into the track at the given plugin index (-1 or past the end: after
    // the last plugin), taking it off any other list first. Returns the plugin, or null when it
    // belongs to another edit. The selection manager is accepted for callers' sake and unused.
    Plugin::Ptr insertPlugin (const Plugin::Ptr& plugin, int index, SelectionManager* selection = nullptr);

    // Makes a plugin of the tree's type (through the edit's plugin cache) and inserts it.
    Plugin::Ptr insertPlugin (const juce::ValueTree& pluginState, int index);

    Track& getOwnerTrack() const noexcept                   { return track; }

private:
    Track& track;
    juce::ValueTree parent;
    Plugin::Array plugins;

    void rebuild();
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    JUCE_DECLARE_NON_COPYABLE (PluginList)
};

} // namespace engine

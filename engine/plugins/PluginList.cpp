/*
 * Mirrors the PLUGIN children of one track tree as a counted array of plugins. The constructor and
 * valueTreeRedirected rebuild the array from the tree, and the child callbacks add, remove and
 * reorder entries as the tree changes, undo included. insertPlugin never edits the array directly:
 * it moves the plugin's tree into place and lets valueTreeChildAdded adopt it, so the array
 * follows the tree. Each held plugin's ownerList points here, and removal clears that link only if
 * it still points here.
 */
#include "engine/plugins/PluginList.h"

#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"
#include "engine/edit/TreeChildIndex.h"
#include "engine/tracks/Track.h"

namespace engine
{

namespace
{
    bool isPluginTree (const juce::ValueTree& t)    { return t.hasType (IDs::PLUGIN); }
}

PluginList::PluginList (Track& ownerTrack, const juce::ValueTree& trackState)
    : track (ownerTrack), parent (trackState)
{
    // Built before listening starts, so the children present now are added once.
    rebuild();
    parent.addListener (this);
}

PluginList::~PluginList()
{
    parent.removeListener (this);

    // Another list may have adopted the plugin since, so only links that still point here are
    // cleared.
    for (auto* p : plugins)
        if (p->ownerList == this)
            p->ownerList = nullptr;
}

void PluginList::rebuild()
{
    for (auto* p : plugins)
        if (p->ownerList == this)
            p->ownerList = nullptr;

    plugins.clear();

    for (const auto& child : parent)
    {
        if (isPluginTree (child))
        {
            if (auto plugin = track.edit.getPluginCache().getOrCreatePluginFor (child))
            {
                plugin->ownerList = this;
                plugins.add (plugin);
            }
        }
    }
}

Plugin::Ptr PluginList::insertPlugin (const Plugin::Ptr& plugin, int index, SelectionManager*)
{
    // A plugin from another edit, or one whose edit is gone, is refused before any tree change.
    if (plugin == nullptr || &plugin->edit != &track.edit || ! plugin->isEditAlive())
        return {};

    auto* undoManager = track.getUndoManager();
    auto pluginState = plugin->state;

    // A tree that already has a parent is taken off it first (undoably). That parent's list drops
    // the plugin in its own removal callback before the tree is added here.
    if (auto oldParent = pluginState.getParent(); oldParent.isValid())
        oldParent.removeChild (pluginState, undoManager);

    int treeIndex = -1;

    // Plugin indices are turned into tree indices because the track tree may hold other children.
    // Index 1 places the tree just before plugin 1's tree. A negative or too-large index goes
    // right after the last plugin's tree, and with no plugins -1 appends at the end of the track
    // tree.
    if (index >= 0 && index < plugins.size())
        treeIndex = parent.indexOf (plugins.getObjectPointerUnchecked (index)->state);
    else if (! plugins.isEmpty())
        treeIndex = parent.indexOf (plugins.getLast()->state) + 1;

    parent.addChild (pluginState, treeIndex, undoManager);

    // addChild runs the child-added callback synchronously, which should adopt this same object
    // through the cache. If the list does not hold it, null is returned.
    return plugins.contains (plugin.get()) ? plugin : Plugin::Ptr();
}

Plugin::Ptr PluginList::insertPlugin (const juce::ValueTree& pluginState, int index)
{
    if (auto plugin = track.edit.getPluginCache().getOrCreatePluginFor (pluginState))
        return insertPlugin (plugin, index);

    return {};
}

void PluginList::valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree& child)
{
    if (p != parent || ! isPluginTree (child))
        return;

    auto plugin = track.edit.getPluginCache().getOrCreatePluginFor (child);

    if (plugin == nullptr)
        return;

    plugin->ownerList = this;
    // The position counts only PLUGIN siblings before the child, so array order matches tree
    // order.
    plugins.insert (indexAmongMatchingChildren (parent, child, isPluginTree), plugin);
}

void PluginList::valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree& child, int)
{
    if (p != parent || ! isPluginTree (child))
        return;

    // Matches by tree identity, because the removed index counts non-plugin siblings and so can
    // differ from the array index.
    for (int i = plugins.size(); --i >= 0;)
    {
        if (plugins.getObjectPointerUnchecked (i)->state == child)
        {
            // The local reference keeps the plugin alive past plugins.remove until the end of this
            // block, even if the array held the last reference.
            Plugin::Ptr removed (plugins.getObjectPointerUnchecked (i));

            if (removed->ownerList == this)
                removed->ownerList = nullptr;

            plugins.remove (i);
            break;
        }
    }
}

void PluginList::valueTreeChildOrderChanged (juce::ValueTree& p, int, int)
{
    if (p == parent)
        sortObjectsByTreeOrder (plugins, parent);
}

void PluginList::valueTreeRedirected (juce::ValueTree&)
{
    rebuild();
}

} // namespace engine

/*
 * Owns every live wrapper in plugins, keyed by frontend id, and records in trackPlugins which ids
 * addPlugin put on which track. pluginLock guards both maps; each public method takes it, and
 * helpers such as getPlugin take it again inside, which works because a juce::CriticalSection is
 * re-entrant. Wrappers come from PluginFactory and all leave through destroyWrapper, which severs
 * the engine link before the unique_ptr deletes the wrapper. Each path erases or replaces a map
 * entry before it destroys that entry's wrapper.
 */
#include "plugins/framework/PluginManager.h"

#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"

namespace
{
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// Spelled as in BasePlugin's tags, so loadPluginStates reads back the ids and types that
// createStateCopy wrote.
const juce::Identifier& frontendIdProperty()
{
    static const juce::Identifier id ("frontendId");
    return id;
}

const juce::Identifier& pluginTypeProperty()
{
    static const juce::Identifier id ("pluginType");
    return id;
}
} // namespace

PluginManager::PluginManager()
{
    logLine ("PluginManager: Initialized");
}

PluginManager::~PluginManager()
{
    // Destroys every wrapper through destroyWrapper; the engine plugins stay on their tracks.
    clearAll();
    logLine ("PluginManager: Destroyed");
}

void PluginManager::destroyWrapper (std::unique_ptr<BasePlugin> wrapper)
{
    // Severs first; the wrapper itself is deleted when the parameter goes out of scope at the end
    // of this function.
    if (wrapper != nullptr)
        wrapper->unlinkFromEngine();
}

bool PluginManager::addPlugin (engine::Track* track, const juce::String& pluginType, const juce::String& frontendId)
{
    // Argument checks run before the lock; an empty id is refused outright.
    if (track == nullptr)
    {
        logLine ("PluginManager: Cannot add plugin - track is null");
        return false;
    }

    if (frontendId.isEmpty())
    {
        logLine ("PluginManager: Cannot add plugin - frontendId is empty");
        return false;
    }

    const juce::ScopedLock lock (pluginLock);

    // Checked before any wrapper is made, so a clash neither creates an engine plugin nor disturbs
    // the existing wrapper.
    if (plugins.find (frontendId) != plugins.end())
    {
        logLine ("PluginManager: Plugin with frontendId already exists: " + frontendId);
        return false;
    }

    auto wrapper = PluginFactory::createPlugin (pluginType);

    if (wrapper == nullptr)
    {
        logLine ("PluginManager: Failed to create plugin of type: " + pluginType);
        return false;
    }

    // initialize may already have created an engine plugin; only the wrapper is discarded here,
    // through destroyWrapper so that its link is severed.
    if (! wrapper->initialize (track, frontendId))
    {
        logLine ("PluginManager: Failed to initialize plugin: " + frontendId);
        destroyWrapper (std::move (wrapper));
        return false;
    }

    plugins.emplace (frontendId, std::move (wrapper));
    // operator[] creates the track's list for its first plugin; ids keep the order in which they
    // were added.
    trackPlugins[track].add (frontendId);
    logLine ("PluginManager: Added " + pluginType + " plugin with ID: " + frontendId);
    return true;
}

bool PluginManager::removePlugin (const juce::String& frontendId)
{
    const juce::ScopedLock lock (pluginLock);

    auto entry = plugins.find (frontendId);

    if (entry == plugins.end())
    {
        logLine ("PluginManager: Cannot remove - plugin not found: " + frontendId);
        return false;
    }

    // Unlike clearAll and removeAllPluginsFromTrack, this path also takes the engine plugin off
    // its track.
    entry->second->removeFromTrack();
    logLine ("PluginManager: Removed plugin from track");

    if (auto* track = findTrackForPlugin (frontendId))
    {
        auto& ids = trackPlugins[track];
        ids.removeString (frontendId);

        // An emptied track entry is dropped, so trackPlugins holds only tracks that still have
        // ids.
        if (ids.isEmpty())
            trackPlugins.erase (track);
    }

    auto wrapper = std::move (entry->second);
    plugins.erase (entry);
    destroyWrapper (std::move (wrapper));

    logLine ("PluginManager: Removed plugin: " + frontendId);
    return true;
}

bool PluginManager::setPluginParameter (const juce::String& frontendId, const juce::String& parameterName, float value)
{
    const juce::ScopedLock lock (pluginLock);

    auto* wrapper = getPlugin (frontendId);

    if (wrapper == nullptr)
    {
        logLine ("PluginManager: Cannot set parameter - plugin not found: " + frontendId);
        return false;
    }

    // A refusal is the wrapper's to log.
    const auto accepted = wrapper->setParameter (parameterName, value);

    if (accepted)
        logLine ("PluginManager: Set " + parameterName + " to " + juce::String (value) + " on plugin: " + frontendId);

    return accepted;
}

bool PluginManager::applyPluginPreset (const juce::String& frontendId, const juce::String& presetName)
{
    const juce::ScopedLock lock (pluginLock);

    auto* wrapper = getPlugin (frontendId);

    if (wrapper == nullptr)
    {
        logLine ("PluginManager: Cannot apply preset - plugin not found: " + frontendId);
        return false;
    }

    const auto applied = wrapper->applyPreset (presetName);

    if (applied)
        logLine ("PluginManager: Applied preset '" + presetName + "' to plugin: " + frontendId);

    return applied;
}

bool PluginManager::setPluginEnabled (const juce::String& frontendId, bool enabled)
{
    const juce::ScopedLock lock (pluginLock);

    auto* wrapper = getPlugin (frontendId);

    if (wrapper == nullptr)
    {
        logLine ("PluginManager: Cannot set enabled - plugin not found: " + frontendId);
        return false;
    }

    const auto changed = wrapper->setEnabled (enabled);

    if (changed)
        logLine ("PluginManager: Set plugin " + frontendId + " enabled: " + (enabled ? "true" : "false"));

    return changed;
}

BasePlugin* PluginManager::getPlugin (const juce::String& frontendId)
{
    // Re-entrant, so callers that already hold pluginLock can look wrappers up through here.
    const juce::ScopedLock lock (pluginLock);

    auto entry = plugins.find (frontendId);
    return entry != plugins.end() ? entry->second.get() : nullptr;
}

juce::StringArray PluginManager::getPluginsForTrack (engine::Track* track)
{
    if (track == nullptr)
        return {};

    const juce::ScopedLock lock (pluginLock);

    auto entry = trackPlugins.find (track);
    // Returns a copy, so the caller's list does not follow later adds and removes.
    return entry != trackPlugins.end() ? entry->second : juce::StringArray();
}

int PluginManager::removeAllPluginsFromTrack (engine::Track* track)
{
    if (track == nullptr)
        return 0;

    const juce::ScopedLock lock (pluginLock);

    auto entry = trackPlugins.find (track);

    if (entry == trackPlugins.end())
        return 0;

    // Copied before the entry is erased, because the loop below still needs the ids.
    const auto ids = entry->second;
    trackPlugins.erase (entry);

    // Wrappers are destroyed without removeFromTrack, so their engine plugins stay on the track;
    // the returned count is the number of recorded ids.
    for (const auto& id : ids)
    {
        if (auto wrapper = plugins.find (id); wrapper != plugins.end())
        {
            auto owned = std::move (wrapper->second);
            plugins.erase (wrapper);
            destroyWrapper (std::move (owned));
        }
    }

    logLine ("PluginManager: Removed " + juce::String (ids.size()) + " plugins from track");
    return ids.size();
}

juce::StringArray PluginManager::getAvailablePluginTypes()
{
    return PluginFactory::getAvailablePluginTypes();
}

juce::StringArray PluginManager::getPluginPresets (const juce::String& frontendId)
{
    const juce::ScopedLock lock (pluginLock);

    if (auto* wrapper = getPlugin (frontendId))
        return wrapper->getAvailablePresets();

    return {};
}

std::map<juce::String, float> PluginManager::getPluginParameters (const juce::String& frontendId)
{
    const juce::ScopedLock lock (pluginLock);

    if (auto* wrapper = getPlugin (frontendId))
        return wrapper->getParameters();

    return {};
}

bool PluginManager::hasPlugin (const juce::String& frontendId)
{
    const juce::ScopedLock lock (pluginLock);
    return plugins.find (frontendId) != plugins.end();
}

int PluginManager::getPluginCountByType (const juce::String& pluginType) const
{
    const juce::ScopedLock lock (pluginLock);

    int count = 0;

    // Linear over all wrappers, comparing each wrapper's own type name exactly.
    for (const auto& entry : plugins)
        if (entry.second->getPluginType() == pluginType)
            ++count;

    return count;
}

juce::ValueTree PluginManager::savePluginStates()
{
    const juce::ScopedLock lock (pluginLock);

    juce::ValueTree states ("PluginStates");

    // std::map iteration gives the children in ascending id order.
    for (const auto& [id, wrapper] : plugins)
    {
        auto state = wrapper->getState();

        if (! state.isValid())
            continue;

        // A tree that already sits elsewhere cannot be adopted, and must not be retagged in place.
        if (state.getParent().isValid())
            state = state.createCopy();

        // The map key overwrites whatever id the wrapper wrote, so each child carries the id the
        // manager knows it by.
        state.setProperty (frontendIdProperty(), id, nullptr);
        states.appendChild (state, nullptr);
    }

    logLine ("PluginManager: Saved states for " + juce::String ((int) plugins.size()) + " plugins");
    return states;
}

bool PluginManager::loadPluginStates (const juce::ValueTree& states, engine::Edit* edit)
{
    if (edit == nullptr)
    {
        logLine ("PluginManager: Cannot load states - edit is null");
        return false;
    }

    const juce::ScopedLock lock (pluginLock);

    // Every existing wrapper is discarded first, even if no child is accepted afterwards.
    clearAll();

    int count = 0;

    for (const auto& child : states)
    {
        const auto id = child[frontendIdProperty()].toString();
        const auto type = child[pluginTypeProperty()].toString();

        // Children lacking either tag are skipped, as are unknown types and states the new wrapper
        // refuses.
        if (id.isEmpty() || type.isEmpty())
            continue;

        auto wrapper = PluginFactory::createPlugin (type);

        if (wrapper == nullptr)
            continue;

        if (! wrapper->setState (child))
        {
            destroyWrapper (std::move (wrapper));
            continue;
        }

        // A repeated id replaces the earlier wrapper and counts again: two accepted children with
        // id "a" leave one wrapper and a count of 2. Restored ids go into plugins only, not
        // trackPlugins.
        if (auto earlier = plugins.find (id); earlier != plugins.end())
        {
            auto replaced = std::move (earlier->second);
            earlier->second = std::move (wrapper);
            destroyWrapper (std::move (replaced));
        }
        else
        {
            plugins.emplace (id, std::move (wrapper));
        }

        ++count;
    }

    logLine ("PluginManager: Loaded " + juce::String (count) + " plugins from saved state");
    // True when at least one child was accepted.
    return count > 0;
}

void PluginManager::clearAll()
{
    const juce::ScopedLock lock (pluginLock);

    const auto count = (int) plugins.size();

    // plugins is emptied before any wrapper is destroyed; clear () puts the moved-from map into a
    // known empty state.
    auto discarded = std::move (plugins);
    plugins.clear();
    trackPlugins.clear();

    for (auto& entry : discarded)
        destroyWrapper (std::move (entry.second));

    logLine ("PluginManager: Cleared " + juce::String (count) + " plugins");
}

engine::Track* PluginManager::findTrackForPlugin (const juce::String& frontendId)
{
    const juce::ScopedLock lock (pluginLock);

    // Returns the first track whose list contains the id, scanning every track.
    for (const auto& [track, ids] : trackPlugins)
        if (ids.contains (frontendId))
            return track;

    return nullptr;
}

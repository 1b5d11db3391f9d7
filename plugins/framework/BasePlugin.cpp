/*
 * Provides the plumbing every wrapper shares. It gives accessors over the protected track,
 * frontendId and plugin members, the enable switch, and the building blocks that initialize,
 * getState and setState chain together. Engine plugins hold a lazily made WrapperLink to reach the
 * wrapper, and severing it is the destructor's only step.
 */
#include "plugins/framework/BasePlugin.h"

#include "engine/edit/Edit.h"
#include "engine/tracks/AudioTrack.h"

#include <cmath>

namespace
{
// A function-local static is built on first call, so it is ready even when used from another
// unit's static initialisation.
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

BasePlugin::BasePlugin() = default;

BasePlugin::~BasePlugin()
{
    // Last line of defence; by now any derived part is already gone, hence the rule in the header.
    unlinkFromEngine();
}

engine::Plugin::Ptr BasePlugin::getJucePlugin() const
{
    return plugin;
}

juce::String BasePlugin::getFrontendId() const
{
    return frontendId;
}

bool BasePlugin::setEnabled (bool enabled)
{
    // False before initialize, since there is nothing to switch.
    if (plugin == nullptr)
        return false;

    plugin->setEnabled (enabled);
    return true;
}

bool BasePlugin::isEnabled() const
{
    return plugin != nullptr && plugin->isEnabled();
}

void BasePlugin::removeFromTrack()
{
    // The wrapper keeps its plugin pointer, so later calls still act on the detached engine
    // plugin.
    if (plugin != nullptr)
        plugin->deleteFromParent();
}

float BasePlugin::validateParameterRange (float value, float min, float max, const juce::String&) const
{
    if (std::isnan (value))
        return value;

    return juce::jlimit (min, max, value);
}

void BasePlugin::unlinkFromEngine() noexcept
{
    // Does nothing when no link was ever requested.
    if (engineLink != nullptr)
        engineLink->sever();
}

WrapperLink::Ptr BasePlugin::getEngineLink()
{
    if (engineLink == nullptr)
        engineLink = new WrapperLink (*this);

    return engineLink;
}

engine::Plugin::Ptr BasePlugin::createEnginePlugin (const juce::String& engineType) const
{
    // Guarded so that neither a missing track nor an edit that is no longer alive is asked for a
    // plugin.
    if (track == nullptr || ! track->isEditAlive())
        return {};

    return track->edit.getPluginCache().createNewPlugin (engineType, juce::PluginDescription());
}

void BasePlugin::tagWithFrontendId (engine::Plugin& enginePlugin) const
{
    enginePlugin.state.setProperty (frontendIdProperty(), frontendId, nullptr);
}

bool BasePlugin::appendToTrack (engine::Plugin& enginePlugin) const
{
    auto* audioTrack = dynamic_cast<engine::AudioTrack*> (track);

    if (audioTrack == nullptr)
        return false;

    // The new Ptr adds a reference for the list; a null return from insertPlugin counts as
    // refusal.
    return audioTrack->pluginList.insertPlugin (engine::Plugin::Ptr (&enginePlugin), -1, nullptr) != nullptr;
}

juce::ValueTree BasePlugin::createStateCopy() const
{
    if (plugin == nullptr)
        return {};

    // A deep copy, so the two tags below never touch the engine plugin's live state.
    auto copy = plugin->state.createCopy();
    copy.setProperty (pluginTypeProperty(), getPluginType(), nullptr);
    copy.setProperty (frontendIdProperty(), frontendId, nullptr);
    return copy;
}

bool BasePlugin::restoreEngineState (const juce::ValueTree& state)
{
    if (plugin == nullptr)
        return false;

    plugin->restorePluginStateFromValueTree (state);
    return true;
}

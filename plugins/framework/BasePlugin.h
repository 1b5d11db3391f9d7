#pragma once

#include "engine/plugins/Plugin.h"
#include "plugins/framework/WrapperLink.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace engine
{
class Track;
}

// A plugin type the front end can put on a track by name. Each wrapper creates one engine plugin
// on its track and translates named parameters, named presets and a state tree onto it.
//
// Contract of initialize: refuse a null track; store track and id first; create the engine plugin
// through the track's edit; tag it with "frontendId"; append it as the track's last plugin; keep it.
class BasePlugin
{
public:
    BasePlugin();
    virtual ~BasePlugin();

    virtual bool initialize (engine::Track* track, const juce::String& frontendId) = 0;
    virtual bool setParameter (const juce::String& name, float value) = 0;
    virtual bool applyPreset (const juce::String& presetName) = 0;
    virtual std::map<juce::String, float> getParameters() const = 0;
    virtual juce::StringArray getAvailablePresets() const = 0;
    virtual juce::String getPluginType() const = 0;
    virtual juce::ValueTree getState() const = 0;
    virtual bool setState (const juce::ValueTree& state) = 0;

    virtual engine::Plugin::Ptr getJucePlugin() const;
    virtual juce::String getFrontendId() const;
    virtual bool setEnabled (bool enabled);
    virtual bool isEnabled() const;

    // Takes the engine plugin off its track; the wrapper keeps working on the detached plugin.
    virtual void removeFromTrack();

    // The value when it lies in [min, max], else clamped into it; NaN comes back unchanged.
    float validateParameterRange (float value, float min, float max, const juce::String& name) const;

    // Cuts every road from engine plugins back to this wrapper and waits for a render that is
    // already inside it. Whoever destroys a wrapper calls this first (the plugin manager does);
    // a wrapper that linked its engine plugin also calls it at the top of its own destructor,
    // because the base destructor runs only after the derived part is gone. Safe to repeat.
    void unlinkFromEngine() noexcept;

protected:
    // The link an engine plugin keeps to reach this wrapper (made on first call, then the same).
    WrapperLink::Ptr getEngineLink();

    // Shared steps of initialize, getState and setState, so each wrapper can order them as its
    // type requires.

    // A new engine plugin of the given engine type from the track's edit, on no list yet; null
    // when there is no track or the type is unknown.
    engine::Plugin::Ptr createEnginePlugin (const juce::String& engineType) const;

    // Sets "frontendId" on the engine plugin's state (no undo).
    void tagWithFrontendId (engine::Plugin& enginePlugin) const;

    // Appends the engine plugin as the last plugin of the track; the track's list owns it from
    // then on. False when the track has no plugin list (only audio tracks carry plugins) or the
    // list refused the plugin.
    bool appendToTrack (engine::Plugin& enginePlugin) const;

    // Invalid without an engine plugin; else a detached deep copy of its state carrying
    // "pluginType" and "frontendId".
    juce::ValueTree createStateCopy() const;

    // False without an engine plugin; else restores the engine plugin from the tree.
    bool restoreEngineState (const juce::ValueTree& state);

    engine::Track* track = nullptr;
    juce::String frontendId;
    juce::ReferenceCountedObjectPtr<engine::Plugin> plugin;

private:
    WrapperLink::Ptr engineLink;

    JUCE_DECLARE_NON_COPYABLE (BasePlugin)
};

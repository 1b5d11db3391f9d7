#pragma once

#include "engine/plugins/Plugin.h"
#include "plugins/framework/WrapperLink.h"

#include <atomic>

// Engine-side plugin types for the test wrappers; a test registers them with its engine.

// An instrument that renders only through the wrapper that created it, like the SoundFont player.
class TestSynthEnginePlugin  : public engine::Plugin
{
public:
    explicit TestSynthEnginePlugin (engine::PluginCreationInfo info) : Plugin (info) {}

    static inline const char* xmlTypeName = "testSynth";

    juce::String getName() const override                   { return "Test Synth"; }
    juce::String getPluginType() const override             { return xmlTypeName; }
    bool isSynth() override                                 { return true; }
    bool takesMidiInput() override                          { return true; }

    // Set once on the message thread, before the plugin can be rendered.
    void setWrapperLink (WrapperLink::Ptr link)             { wrapperLink = std::move (link); }

    void applyToBuffer (const engine::PluginRenderContext&) override;

    int getNumBlocksRenderedUnlinked() const noexcept       { return blocksRenderedUnlinked.load(); }
    bool isLinkedToWrapper() const noexcept                 { return wrapperLink != nullptr && wrapperLink->isLinked(); }

private:
    WrapperLink::Ptr wrapperLink;
    std::atomic<int> blocksRenderedUnlinked { 0 };
};

// A plain effect: a "gain" property in its state, nothing else.
class TestEffectEnginePlugin  : public engine::Plugin
{
public:
    explicit TestEffectEnginePlugin (engine::PluginCreationInfo info) : Plugin (info) {}

    static inline const char* xmlTypeName = "testEffect";

    juce::String getName() const override                   { return "Test Effect"; }
    juce::String getPluginType() const override             { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext&) override {}
};

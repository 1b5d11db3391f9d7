#pragma once

#include "plugins/framework/BasePlugin.h"

#include <atomic>
#include <functional>

// Test wrapper "TestSynth" on the engine type "testSynth": one parameter "level" (0..1, clamped),
// presets "default" and "loud", and an engine plugin that renders through this wrapper. Like
// the SoundFont player it keeps its level itself, so setState works without an engine plugin.
class TestSynthPlugin  : public BasePlugin
{
public:
    TestSynthPlugin();
    ~TestSynthPlugin() override;

    bool initialize (engine::Track*, const juce::String& frontendId) override;
    bool setParameter (const juce::String& name, float value) override;
    bool applyPreset (const juce::String& presetName) override;
    std::map<juce::String, float> getParameters() const override;
    juce::StringArray getAvailablePresets() const override;
    juce::String getPluginType() const override;
    juce::ValueTree getState() const override;
    bool setState (const juce::ValueTree&) override;

    // Called by the engine plugin from the render thread: adds "level" to every sample.
    void renderBlock (const engine::PluginRenderContext&);

    // Test hooks: runs inside every render; set before rendering starts.
    std::function<void()> onRender;
    // Raised at the end of the destructor's own part.
    std::atomic<bool>* destroyed = nullptr;

    int getNumBlocksRendered() const noexcept { return blocksRendered.load(); }

private:
    std::atomic<float> levelForAudio { 0.0f };
    std::atomic<int> blocksRendered { 0 };
};

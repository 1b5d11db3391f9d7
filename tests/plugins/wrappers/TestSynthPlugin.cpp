/*
 * Implements the TestSynth wrapper, which registers itself with PluginFactory from a static
 * object. initialize builds a "testSynth" engine plugin and hands it this wrapper's link, so the
 * engine plugin's renders call renderBlock. The level lives both in the engine state and in an
 * atomic that the render thread reads. The destructor cuts the link before anything else, and the
 * hooks onRender and destroyed let tests park a render and see when destruction finished.
 */
#include "tests/plugins/wrappers/TestSynthPlugin.h"

#include "logging/DAWLogger.h"
#include "plugins/framework/PluginFactory.h"
#include "tests/plugins/wrappers/TestEnginePlugins.h"

namespace
{
const juce::Identifier levelProperty ("level");

void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

class TestSynthPluginRegistrar
{
public:
    TestSynthPluginRegistrar()
    {
        PluginFactory::registerPlugin ("TestSynth", [] { return std::make_unique<TestSynthPlugin>(); });
    }
};

TestSynthPluginRegistrar TestSynthPluginRegisterInstance;
} // namespace

TestSynthPlugin::TestSynthPlugin() = default;

TestSynthPlugin::~TestSynthPlugin()
{
    // Our engine plugin renders through us: cut that road before any of our members go.
    unlinkFromEngine();

    // Raised only after unlinkFromEngine has returned, which lets a test tell whether a render was
    // still inside the wrapper when destruction completed.
    if (destroyed != nullptr)
        destroyed->store (true);
}

bool TestSynthPlugin::initialize (engine::Track* trackToUse, const juce::String& id)
{
    if (trackToUse == nullptr)
    {
        logLine ("TestSynthPlugin: Cannot initialize - track is null");
        return false;
    }

    track = trackToUse;
    frontendId = id;

    auto created = createEnginePlugin (TestSynthEnginePlugin::xmlTypeName);
    // Null both when creation failed and when the engine made some other type.
    auto* synth = dynamic_cast<TestSynthEnginePlugin*> (created.get());

    if (synth == nullptr)
    {
        logLine ("TestSynthPlugin: Failed to create TestSynth plugin");
        return false;
    }

    tagWithFrontendId (*synth);

    if (! appendToTrack (*synth))
    {
        logLine ("TestSynthPlugin: Failed to add plugin to track");
        return false;
    }

    plugin = created;
    // The link is handed over only once the engine plugin is on the track.
    synth->setWrapperLink (getEngineLink());

    logLine ("TestSynthPlugin: Initialized with ID " + frontendId);
    return true;
}

bool TestSynthPlugin::setParameter (const juce::String& name, float value)
{
    if (plugin == nullptr)
    {
        logLine ("TestSynthPlugin: Cannot set parameter - plugin not initialized");
        return false;
    }

    if (name != "level")
    {
        logLine ("TestSynthPlugin: Unknown parameter: " + name);
        return false;
    }

    const auto level = validateParameterRange (value, 0.0f, 1.0f, name);
    plugin->state.setProperty (levelProperty, level, nullptr);
    // The atomic copy is what renderBlock and getParameters read, so neither of them touches the
    // state tree.
    levelForAudio.store (level);
    return true;
}

bool TestSynthPlugin::applyPreset (const juce::String& presetName)
{
    const auto name = presetName.toLowerCase();

    if (name == "default")
        return setParameter ("level", 0.5f);

    if (name == "loud")
        return setParameter ("level", 1.0f);

    return false;
}

std::map<juce::String, float> TestSynthPlugin::getParameters() const
{
    return { { "level", levelForAudio.load() } };
}

juce::StringArray TestSynthPlugin::getAvailablePresets() const
{
    return { "default", "loud" };
}

juce::String TestSynthPlugin::getPluginType() const
{
    return "TestSynth";
}

juce::ValueTree TestSynthPlugin::getState() const
{
    return createStateCopy();
}

// Like the SoundFont player, it keeps a field of its own and so restores without an engine plugin.
bool TestSynthPlugin::setState (const juce::ValueTree& state)
{
    // Clamps a stored level, keeps the current level when the tree has none, and returns true even
    // when there is no engine plugin.
    if (state.hasProperty (levelProperty))
        levelForAudio.store (validateParameterRange (static_cast<float> (state[levelProperty]), 0.0f, 1.0f, "level"));

    if (plugin != nullptr)
        restoreEngineState (state);

    return true;
}

void TestSynthPlugin::renderBlock (const engine::PluginRenderContext& context)
{
    if (onRender)
        onRender();

    // Adds to the buffer rather than overwriting it, starting at bufferStartSample: on a cleared
    // buffer at level 0.5, every sample becomes 0.5.
    if (auto* buffer = context.destBuffer)
    {
        const auto level = levelForAudio.load();

        for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
            for (int i = 0; i < context.bufferNumSamples; ++i)
                buffer->addSample (channel, context.bufferStartSample + i, level);
    }

    blocksRendered.fetch_add (1);
}

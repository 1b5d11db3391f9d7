/*
 * Bridges the engine's plugin callbacks to the FluidSynthPlugin wrapper reached through a
 * WrapperLink. Each callback holds a WrapperLink::Access for its whole body and acts only when it
 * yields the wrapper; otherwise it returns without effect, false or 0. On the render path,
 * applyToBuffer turns the engine's timed MIDI into sample-positioned events in a reserved buffer,
 * has the wrapper render into a private stereo buffer, then adds that into the engine's
 * destination. initialise and deinitialise count the graphs holding the plugin, so the wrapper
 * learns whether any other graph renders it. State leaves through a fixed list of properties and
 * returns through setState, a SoundFont load and a program selection.
 */
#include "plugins/instruments/FluidSynthTEPlugin.h"

#include "logging/DAWLogger.h"
#include "plugins/instruments/FluidSynthPlugin.h"

#include <cmath>

namespace
{
// Stereo: the private render buffer, the block handed to the wrapper and the reported output
// channel count all use this width.
constexpr int renderChannels = 2;

// Room for the MIDI of one block: enough for every note of a dense chord track plus the
// all-notes-off burst after a stop.
constexpr int reservedMidiBytes = 16384;

void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// The wrapper's state properties that the edit file keeps (its children are not copied).
const juce::Identifier flushedProperties[] { "pluginType", "frontendId", "masterVolume", "reverbEnabled",
                                             "chorusEnabled", "currentChannel", "currentBank", "currentProgram",
                                             "soundfontLoaded", "presetCount" };
} // namespace

FluidSynthTEPlugin::FluidSynthTEPlugin (engine::PluginCreationInfo info)
    : Plugin (info)
{
    blockMidi.ensureSize (reservedMidiBytes);
    logLine ("FluidSynthTEPlugin: Created Tracktion Engine plugin wrapper");
}

FluidSynthTEPlugin::~FluidSynthTEPlugin()
{
    logLine ("FluidSynthTEPlugin: Destroying plugin");
}

juce::String FluidSynthTEPlugin::getSelectableDescription() const  { return "FluidSynth SF2/SF3 Player"; }
juce::String FluidSynthTEPlugin::getName() const                   { return "FluidSynth"; }
juce::String FluidSynthTEPlugin::getPluginType() const             { return xmlTypeName; }
juce::String FluidSynthTEPlugin::getVendor() const                 { return "FluidSynth"; }
juce::String FluidSynthTEPlugin::getShortName (int) const          { return "FSynth"; }
int FluidSynthTEPlugin::getNumOutputChannelsGivenInputs (int)      { return renderChannels; }
bool FluidSynthTEPlugin::producesAudioWhenNoAudioInput()           { return true; }
bool FluidSynthTEPlugin::takesAudioInput()                         { return false; }
bool FluidSynthTEPlugin::takesMidiInput()                          { return true; }
bool FluidSynthTEPlugin::isSynth()                                 { return true; }
bool FluidSynthTEPlugin::canBeAddedToFolderTrack()                 { return false; }

void FluidSynthTEPlugin::setFluidSynthPlugin (WrapperLink::Ptr wrapperLink)
{
    fluidSynthPlugin = std::move (wrapperLink);
}

bool FluidSynthTEPlugin::isLinked() const noexcept
{
    return fluidSynthPlugin != nullptr && fluidSynthPlugin->isLinked();
}

void FluidSynthTEPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    blockSize = info.blockSizeSamples;
    // Sized to the prepared block length; applyToBuffer grows it when a longer block arrives and
    // never shrinks it.
    renderBuffer.setSize (renderChannels, blockSize);
    blockMidi.ensureSize (reservedMidiBytes);

    // The synthesizer renders at the graph's rate, or every note would be off pitch, and starts
    // each graph (each export) from the same state, so the same edit renders the same sound.
    const WrapperLink::Access access (fluidSynthPlugin.get());

    // True only when every graph prepared before has since been deinitialised: the first prepare
    // passes true, and a second prepare before the first is released passes false.
    if (auto* wrapper = access.as<FluidSynthPlugin>())
        wrapper->prepareToRender (sampleRate, graphsPrepared == 0);

    ++graphsPrepared;

    logLine ("FluidSynthTEPlugin: Initialized at " + juce::String (sampleRate) + " Hz, " + juce::String (blockSize) + " samples");
}

void FluidSynthTEPlugin::deinitialise()
{
    // Held at zero, so an extra deinitialise cannot leave the count negative, which would make
    // every later prepare pass false.
    graphsPrepared = juce::jmax (0, graphsPrepared - 1);
    logLine ("FluidSynthTEPlugin: Deinitialized");
}

void FluidSynthTEPlugin::applyToBuffer (const engine::PluginRenderContext& context)
{
    const WrapperLink::Access access (fluidSynthPlugin.get());
    auto* wrapper = access.as<FluidSynthPlugin>();

    // Without a linked wrapper nothing is added to the destination, so the track stays silent.
    if (wrapper == nullptr || context.destBuffer == nullptr)
        return;

    const auto numSamples = context.bufferNumSamples;

    if (numSamples <= 0)
        return;

    if (renderBuffer.getNumSamples() < numSamples)
        renderBuffer.setSize (renderChannels, numSamples);

    // Only this block's samples are cleared, so the wrapper renders onto silence and last block's
    // events are gone.
    renderBuffer.clear (0, numSamples);
    blockMidi.clear();

    if (context.bufferForMidiMessages != nullptr)
    {
        const auto blockStart = context.editTime.getStart().inSeconds();

        for (const auto& message : *context.bufferForMidiMessages)
        {
            // Each event's time, treated like the block start as seconds of edit time, becomes a
            // rounded sample offset clamped into the block: at 48000 Hz with the block at 1.0 s,
            // an event at 1.0105 s lands on 504, one at 1.02 s in a 512-sample block is clamped to
            // 511, and one before the start to 0.
            const auto position = (int) juce::jlimit (0.0, (double) (numSamples - 1),
                                                      std::round ((message.getTimeStamp() - blockStart) * sampleRate));
            blockMidi.addEvent (message, position);
        }
    }

    // Refers to the first numSamples of the render buffer without copying, so the wrapper sees a
    // block of exactly this length.
    juce::AudioBuffer<float> block (renderBuffer.getArrayOfWritePointers(), renderChannels, 0, numSamples);
    wrapper->processBlock (block, blockMidi);

    // Adds onto what the destination already holds; a mono destination receives only the first
    // rendered channel.
    const auto channelsToMix = juce::jmin (context.destBuffer->getNumChannels(), renderChannels);

    for (int channel = 0; channel < channelsToMix; ++channel)
        context.destBuffer->addFrom (channel, context.bufferStartSample, block, channel, 0, numSamples);
}

void FluidSynthTEPlugin::reset()
{
    const WrapperLink::Access access (fluidSynthPlugin.get());

    if (auto* wrapper = access.as<FluidSynthPlugin>())
        wrapper->silenceAllVoices();
}

void FluidSynthTEPlugin::flushPluginStateToValueTree()
{
    const WrapperLink::Access access (fluidSynthPlugin.get());
    auto* wrapper = access.as<FluidSynthPlugin>();

    if (wrapper == nullptr)
        return;

    const auto wrapperState = wrapper->getState();

    // A listed property the wrapper's state lacks keeps whatever value the plugin's state already
    // had.
    for (const auto& property : flushedProperties)
        if (wrapperState.hasProperty (property))
            state.setProperty (property, wrapperState.getProperty (property), nullptr);
}

void FluidSynthTEPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    const WrapperLink::Access access (fluidSynthPlugin.get());
    auto* wrapper = access.as<FluidSynthPlugin>();

    if (wrapper == nullptr)
        return;

    // Settings first, then the SoundFont, then the program, so the selection is made on the
    // SoundFont just loaded; a missing channel, bank or program reads as 0.
    wrapper->setState (tree);

    if (const auto soundFont = tree.getProperty ("soundfont").toString(); soundFont.isNotEmpty())
        wrapper->loadSoundFont (soundFont);

    wrapper->selectProgram ((int) tree.getProperty ("currentChannel", 0), (int) tree.getProperty ("currentBank", 0),
                            (int) tree.getProperty ("currentProgram", 0));
}

bool FluidSynthTEPlugin::loadSoundFont (const juce::String& path)
{
    const WrapperLink::Access access (fluidSynthPlugin.get());
    auto* wrapper = access.as<FluidSynthPlugin>();
    return wrapper != nullptr && wrapper->loadSoundFont (path);
}

bool FluidSynthTEPlugin::setProgram (int channel, int bank, int program)
{
    const WrapperLink::Access access (fluidSynthPlugin.get());
    auto* wrapper = access.as<FluidSynthPlugin>();
    return wrapper != nullptr && wrapper->selectProgram (channel, bank, program);
}

void FluidSynthTEPlugin::setParameter (const juce::String& name, float value)
{
    const WrapperLink::Access access (fluidSynthPlugin.get());

    if (auto* wrapper = access.get())
        wrapper->setParameter (name, value);
}

float FluidSynthTEPlugin::getParameter (const juce::String& name) const
{
    const WrapperLink::Access access (fluidSynthPlugin.get());

    if (auto* wrapper = access.get())
    {
        // An unknown name, like a missing wrapper, gives 0.
        const auto parameters = wrapper->getParameters();

        if (const auto found = parameters.find (name); found != parameters.end())
            return found->second;
    }

    return 0.0f;
}

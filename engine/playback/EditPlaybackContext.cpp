#include "engine/playback/EditPlaybackContext.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/JackDevice.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "engine/playback/RenderThreadPool.h"
#include "engine/util/AllowedCpus.h"
#include "logging/DAWLogger.h"

#include <chrono>
#include <cmath>

namespace engine
{

namespace
{
    // Snapshots the audio thread has let go of are freed this often.
    constexpr int garbageCollectionIntervalMs = 100;

    constexpr int defaultBlockSize = 512;
    constexpr int firstReadWaitMs = 500;
    constexpr double defaultSampleRate = 44100.0;

    // The largest block the device may hand over while it runs. A JACK server may change its
    // period at any time, and the render goes on through it: it is ready for the largest.
    int largestBlockOf (juce::AudioIODevice& device)
    {
        const auto period = juce::jmax (1, device.getCurrentBufferSizeSamples());

        if (auto* jack = dynamic_cast<JackDevice*> (&device))
            return juce::jmax (period, jack->getLargestBlockSize());

        return period;
    }
}

EditPlaybackContext::EditPlaybackContext (Edit& e, DeviceManager& d)
    : edit (e), devices (d)
{
    graph.setThreadPool (&edit.engine.getRenderThreadPool());
    edit.addListener (this);
    edit.getTransport().addListener (this);
    rebuildNow();
    attachToDevice();
    startTimer (garbageCollectionIntervalMs);

    // The first play of an edit starts as soon as this returns: give the reading thread a moment
    // to fetch what is played first.
    waitForReadersAtHint (firstReadWaitMs);
}

EditPlaybackContext::~EditPlaybackContext()
{
    stopTimer();
    cancelPendingUpdate();
    detachFromDevice();
    edit.getTransport().removeListener (this);
    edit.removeListener (this);
}

//==============================================================================
void EditPlaybackContext::attachToDevice()
{
    if (attached)
        return;

    {
        const juce::ScopedLock sl (preparationLock);

        if (auto* latest = snapshots.getLatest())
            prepareNewPlugins (*latest);
    }

    attached = true;
    devices.deviceManager.addAudioCallback (this);
}

void EditPlaybackContext::detachFromDevice()
{
    if (! attached)
        return;

    // Returns only once the callback has finished its current block.
    devices.deviceManager.removeAudioCallback (this);
    attached = false;
    graphReady = false;
    wasPlaying = false;
    snapshots.release();
    snapshots.collectGarbage();
    releaseAllPlugins();
}

int EditPlaybackContext::getXRunCount() const
{
    return devices.deviceManager.getXRunCount();
}

//==============================================================================
void EditPlaybackContext::rebuildNow()
{
    cancelPendingUpdate();
    publish (buildRenderSnapshot (edit, [this] (const Clip& clip, const juce::File& file)
                                        { return openSource (clip, file); }));

    if (! edit.getTransport().isPlaying())
        hintReadersAt (edit.getTransport().getPosition());
}

void EditPlaybackContext::publish (std::unique_ptr<EditRenderSnapshot> snapshot)
{
    {
        const juce::ScopedLock sl (preparationLock);

        // Plugins joining the graph, and the tracks' own buffers, are prepared before the audio
        // thread can see them.
        if (attached)
            prepareNewPlugins (*snapshot);

        graph.prepareSnapshot (*snapshot);
    }

    snapshots.publish (std::move (snapshot));
    releaseUnusedPluginsAndSources();
}

std::shared_ptr<AudioFileSource> EditPlaybackContext::openSource (const Clip& clip, const juce::File& file)
{
    for (auto& cached : sourceCache)
        if (cached.clipState == clip.state && cached.file == file)
            return cached.source;

    std::shared_ptr<AudioFileSource> source (createBufferedAudioFileSource (edit.engine.getAudioFileFormatManager().readFormatManager,
                                                                           file, *readThread));

    if (source != nullptr)
        sourceCache.push_back ({ clip.state, file, source });

    return source;
}

PluginInitialisationInfo EditPlaybackContext::getInitialisationInfo() const
{
    PluginInitialisationInfo info;
    info.startTime = edit.getTransport().getPosition();
    info.sampleRate = deviceSampleRate > 0.0 ? deviceSampleRate : defaultSampleRate;
    info.blockSizeSamples = deviceBlockSize > 0 ? deviceBlockSize : defaultBlockSize;
    return info;
}

void EditPlaybackContext::prepareNewPlugins (const EditRenderSnapshot& snapshot)
{
    const auto info = getInitialisationInfo();

    for (auto& track : snapshot.tracks)
    {
        for (auto& plugin : track.plugins)
        {
            if (std::find (preparedPlugins.begin(), preparedPlugins.end(), plugin) != preparedPlugins.end())
                continue;

            plugin->initialise (info);
            preparedPlugins.push_back (plugin);
        }
    }
}

void EditPlaybackContext::releaseUnusedPluginsAndSources()
{
    snapshots.collectGarbage();

    const juce::ScopedLock sl (preparationLock);
    std::vector<Plugin*> stillUsed;

    snapshots.forEachAlive ([&] (const EditRenderSnapshot& snapshot)
    {
        for (auto& track : snapshot.tracks)
            for (auto& plugin : track.plugins)
                stillUsed.push_back (plugin.get());
    });

    for (auto it = preparedPlugins.begin(); it != preparedPlugins.end();)
    {
        if (std::find (stillUsed.begin(), stillUsed.end(), it->get()) == stillUsed.end())
        {
            (*it)->deinitialise();
            it = preparedPlugins.erase (it);
        }
        else
        {
            ++it;
        }
    }

    // A reader held only by the cache belongs to a clip no snapshot plays any more.
    sourceCache.erase (std::remove_if (sourceCache.begin(), sourceCache.end(),
                                       [] (const CachedSource& cached) { return cached.source.use_count() <= 1; }),
                       sourceCache.end());
}

void EditPlaybackContext::releaseAllPlugins()
{
    const juce::ScopedLock sl (preparationLock);

    for (auto& plugin : preparedPlugins)
        plugin->deinitialise();

    preparedPlugins.clear();
}

void EditPlaybackContext::waitForReadersAtHint (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    auto allReady = [this]
    {
        if (auto* latest = snapshots.getLatest())
            for (auto& track : latest->tracks)
                for (auto& clip : track.waveClips)
                    if (! clip.getSource().isReadyAtHint())
                        return false;

        return true;
    };

    while (! allReady() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
}

void EditPlaybackContext::hintReadersAt (TimePosition position)
{
    if (auto* latest = snapshots.getLatest())
    {
        const auto rate = graph.getSampleRate();
        const auto sample = (juce::int64) std::llround (position.inSeconds() * rate);

        for (auto& track : latest->tracks)
            for (auto& clip : track.waveClips)
                clip.hintNextRead (sample, rate);
    }
}

//==============================================================================
void EditPlaybackContext::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const juce::ScopedLock sl (preparationLock);

    const auto newRate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : defaultSampleRate;
    const auto newBlockSize = largestBlockOf (*device);

    if (deviceSampleRate > 0.0 && newRate != deviceSampleRate)
        playSample = (juce::int64) std::llround ((double) playSample * newRate / deviceSampleRate);

    const bool settingsChanged = newRate != deviceSampleRate || newBlockSize != deviceBlockSize;
    deviceSampleRate = newRate;
    deviceBlockSize = newBlockSize;

    graph.prepare (deviceSampleRate, deviceBlockSize);
    outputScratch.setSize (2, deviceBlockSize, false, true, false);

    // The workers start with the device. The snapshot the callback takes next is the latest one:
    // its tracks get buffers for the new block size (no callback runs meanwhile).
    auto& pool = edit.engine.getRenderThreadPool();
    pool.start();
    workersShareDevicePriority = false;

    loadGovernor.prepare (deviceSampleRate, pool.getNumRealTimeWorkers() + 1);
    renderThreadsInUse = loadGovernor.getThreads();
    graph.setMaxRenderThreads (loadGovernor.getThreads());

    DAWLogger::getInstance().log ("Audio device started: up to " + std::to_string (pool.getNumWorkers() + 1)
                                  + " render threads; CPUs this process may use: "
                                  + AllowedCpus::ofThisProcess().describe());

    if (auto* latest = snapshots.getLatest())
        graph.prepareSnapshot (*latest);

    if (settingsChanged)
    {
        const auto info = getInitialisationInfo();

        for (auto& plugin : preparedPlugins)
        {
            plugin->deinitialise();
            plugin->initialise (info);
        }
    }

    graphReady = true;
}

// A device hands its callbacks a silent block before it starts them (see JackDevice::start):
// nothing is rendered until the render is prepared again.
void EditPlaybackContext::audioDeviceStopped()
{
    graphReady = false;
}

void EditPlaybackContext::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                            float* const* outputChannelData, int numOutputChannels,
                                                            int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    if (! graphReady.load())
        return;

    if (! workersShareDevicePriority)
    {
        // Once per device start: the workers render this thread's tracks, so they ask for its
        // (usually real-time) priority.
        edit.engine.getRenderThreadPool().shareCallerPriority();
        workersShareDevicePriority = true;
    }

    auto* snapshot = snapshots.acquire();

    if (snapshot == nullptr)
        return;

    auto& transport = edit.getTransport();
    const auto rate = graph.getSampleRate();

    if (! transport.isPlaying())
    {
        if (wasPlaying)
        {
            graph.silenceNotes (*snapshot, playSample);
            wasPlaying = false;
        }

        return;
    }

    bool discontinuity = false;
    bool jumped = false;    // a start or a seek: tails from before must not sound (a loop wrap keeps them)
    const auto seek = pendingSeekSeconds.exchange (noPendingSeek);

    if (! wasPlaying)
    {
        playSample = (juce::int64) std::llround (transport.getPosition().inSeconds() * rate);
        discontinuity = jumped = true;
    }
    else if (seek != noPendingSeek)
    {
        playSample = (juce::int64) std::llround (seek * rate);
        discontinuity = jumped = true;
    }

    wasPlaying = true;

    // Measured on the clock the system reads without a call into the kernel.
    const auto renderStarted = std::chrono::steady_clock::now();
    const bool looping = snapshot->shouldLoop();
    const auto loopStart = (juce::int64) std::llround (snapshot->loopStart * rate);
    const auto loopEnd = (juce::int64) std::llround (snapshot->loopEnd * rate);

    for (int done = 0; done < numSamples;)
    {
        auto count = juce::jmin (numSamples - done, outputScratch.getNumSamples());

        if (looping && loopEnd > loopStart)
        {
            if (playSample >= loopEnd)
            {
                playSample = loopStart;
                discontinuity = true;
            }

            count = (int) juce::jmin<juce::int64> (count, loopEnd - playSample);
        }

        graph.render (*snapshot, { playSample, count, discontinuity, jumped, false }, outputScratch, 0);

        for (int channel = 0; channel < juce::jmin (2, numOutputChannels); ++channel)
            if (outputChannelData[channel] != nullptr)
                juce::FloatVectorOperations::copy (outputChannelData[channel] + done,
                                                   outputScratch.getReadPointer (channel), count);

        playSample += count;
        done += count;
        discontinuity = jumped = false;
    }

    const std::chrono::duration<double> renderTime = std::chrono::steady_clock::now() - renderStarted;
    const auto threads = loadGovernor.blockRendered (numSamples > 0 ? renderTime.count() * rate / numSamples : 0.0, numSamples,
                                                     edit.engine.getRenderThreadPool().getNumRealTimeWorkers() + 1);
    graph.setMaxRenderThreads (threads);
    renderThreadsInUse.store (threads, std::memory_order_relaxed);

    // A seek that came in meanwhile wins over the clock.
    if (pendingSeekSeconds.load() == noPendingSeek && transport.isPlaying())
        transport.setPositionFromAudioClock (TimePosition::fromSeconds ((double) playSample / rate));
}

//==============================================================================
void EditPlaybackContext::editChanged (Edit&)
{
    triggerAsyncUpdate();
}

void EditPlaybackContext::editAboutToBeDeleted (Edit& e)
{
    detachFromDevice();
    devices.destroyPlaybackContext (e);   // deletes this
}

void EditPlaybackContext::playbackStarted (TransportControl& transport)
{
    // Start where the transport stands. Usually the callback saw the stop and reads the position
    // itself; but when a stop, a seek and this start all fall between two callbacks, it still
    // believes it is playing on, and only this jump moves it (and cuts what sounded before).
    pendingSeekSeconds = transport.getPosition().inSeconds();
}

void EditPlaybackContext::positionJumped (TransportControl& transport, TimePosition newPosition)
{
    // Also while stopped: a stop and a play may both fall between two callbacks.
    pendingSeekSeconds = newPosition.inSeconds();

    if (! transport.isPlaying())
        hintReadersAt (newPosition);
}

void EditPlaybackContext::handleAsyncUpdate()
{
    rebuildNow();
}

void EditPlaybackContext::timerCallback()
{
    releaseUnusedPluginsAndSources();
    edit.engine.getRenderThreadPool().logRefusedPriorityOnce();
}

} // namespace engine

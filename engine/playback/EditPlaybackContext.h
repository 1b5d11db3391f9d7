#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/edit/Edit.h"
#include "engine/playback/AudioFileReadThread.h"
#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderLoadGovernor.h"
#include "engine/playback/SnapshotPublisher.h"

namespace engine
{
class DeviceManager;

/** Plays one edit through the audio device.

    The message thread compiles the edit into a snapshot after each change and publishes it; the
    device callback renders the latest snapshot while the transport plays, advancing the
    transport's position by the audio clock and wrapping at the loop end when looping is on.
    Files are read ahead on the shared reading thread.

    The render (graph, track buffers, plugins) is prepared when the device starts for the largest
    block the device may hand over, so a change of period plays straight on: held notes and tails
    go on and nothing is prepared afresh. Only a change of rate prepares it again.

    Destroying the context (or detachFromDevice) removes its callback: once that returns no audio
    thread can reach the edit or its plugins through it.
*/
class EditPlaybackContext  : private juce::AudioIODeviceCallback,
                             private Edit::Listener,
                             private TransportControl::Listener,
                             private juce::AsyncUpdater,
                             private juce::Timer
{
public:
    EditPlaybackContext (Edit&, DeviceManager&);
    ~EditPlaybackContext() override;

    Edit& getEdit() const noexcept      { return edit; }

    /** Stops feeding the device and releases the plugins (for an export, or the edit's end). */
    void detachFromDevice();

    /** Plays through the device again after detachFromDevice. */
    void attachToDevice();

    bool isAttached() const noexcept    { return attached; }

    /** Compiles and publishes the document now rather than on the next message-loop turn. */
    void rebuildNow();

    /** How many snapshots are alive (the latest and any the audio thread still holds). */
    size_t getNumLiveSnapshots() const noexcept     { return snapshots.getNumAlive(); }

    /** Xruns the device has reported since it started (0 when it cannot tell). */
    int getXRunCount() const;

    /** The threads, the device's own included, that render the coming blocks: as few as keep
        the callback well inside the period (see RenderLoadGovernor).
    */
    int getRenderThreadsInUse() const noexcept      { return renderThreadsInUse.load(); }

private:
    Edit& edit;
    DeviceManager& devices;
    juce::SharedResourcePointer<AudioFileReadThread> readThread;

    PlaybackGraph graph;
    SnapshotPublisher<EditRenderSnapshot> snapshots;

    // Message thread: readers kept per clip across snapshots, and the plugins prepared for the graph.
    struct CachedSource
    {
        juce::ValueTree clipState;
        juce::File file;
        std::shared_ptr<AudioFileSource> source;
    };

    std::vector<CachedSource> sourceCache;
    std::vector<Plugin::Ptr> preparedPlugins;
    juce::CriticalSection preparationLock;   // never taken by the audio callback
    bool attached = false;

    // Device state, written while the callback is not running: the rate, and the largest block.
    double deviceSampleRate = 0.0;
    int deviceBlockSize = 0;
    std::atomic<bool> graphReady { false };

    // Audio thread.
    RenderLoadGovernor loadGovernor;
    std::atomic<int> renderThreadsInUse { 1 };
    bool workersShareDevicePriority = false;
    juce::int64 playSample = 0;
    bool wasPlaying = false;
    juce::AudioBuffer<float> outputScratch;

    static constexpr double noPendingSeek = -1.0e300;
    std::atomic<double> pendingSeekSeconds { noPendingSeek };

    std::shared_ptr<AudioFileSource> openSource (const Clip&, const juce::File&);
    void publish (std::unique_ptr<EditRenderSnapshot>);
    void prepareNewPlugins (const EditRenderSnapshot&);
    void releaseUnusedPluginsAndSources();
    void releaseAllPlugins();
    PluginInitialisationInfo getInitialisationInfo() const;
    void hintReadersAt (TimePosition);
    void waitForReadersAtHint (int timeoutMs);

    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

    // Edit::Listener, TransportControl::Listener
    void editChanged (Edit&) override;
    void editAboutToBeDeleted (Edit&) override;
    void playbackStarted (TransportControl&) override;
    void positionJumped (TransportControl&, TimePosition) override;

    void handleAsyncUpdate() override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (EditPlaybackContext)
};

} // namespace engine

#include "engine/render/Renderer.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/edit/Edit.h"
#include "engine/edit/EditUtilities.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/RenderSnapshotBuilder.h"
#include "engine/playback/RenderThreadPool.h"
#include "engine/render/FullScaleIntegers.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/transport/TransportControl.h"
#include "engine/util/LeftoverFiles.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace engine
{

namespace
{
    constexpr int numRenderChannels = 2;
    const juce::String temporaryMarker ("_temp-");

    // A WAV file's sizes are 32-bit: the RIFF chunk's size counts everything after its first
    // eight bytes. Room is kept for the header chunks before the sound.
    constexpr juce::int64 largestWavFileBytes = 0xffffffffLL;
    constexpr juce::int64 headerAllowanceBytes = 4096;
}

Renderer::Parameters::Parameters (Edit& e)
    : engine (&e.engine),
      edit (&e),
      audioFormat (e.engine.getAudioFileFormatManager().getWavFormat()),
      time (TimePosition(), toPosition (e.getLength()))
{
    tracksToDo.setRange (0, getAllTracks (e).size(), true);
}

//==============================================================================
struct Renderer::RenderTask::State
{
    std::unique_ptr<EditRenderSnapshot> snapshot;
    PlaybackGraph graph;
    std::vector<Plugin::Ptr> preparedPlugins;
    // A reader keeps a position of its own, so tracks, which may render at the same time, never
    // share one: a file is opened once per track that plays it.
    std::map<std::pair<const Track*, juce::String>, std::shared_ptr<AudioFileSource>> sourcesByTrackAndPath;

    juce::File temporaryFile;   // beside the destination, named after our process
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> buffer;
    juce::HeapBlock<int> integerSamples;    // the block for a writer of integers, channel after channel

    juce::int64 startSample = 0, endSample = 0, nextSample = 0;
    bool playbackWasSuspended = false;
};

Renderer::RenderTask::RenderTask (const juce::String& taskDescription, const Parameters& p,
                                  std::atomic<float>* progressToUpdate,
                                  juce::AudioFormatWriter::ThreadedWriter::IncomingDataReceiver* thumbnail)
    : juce::ThreadPoolJob (taskDescription),
      params (p),
      progress (progressToUpdate),
      thumbnailReceiver (thumbnail),
      state (std::make_unique<State>())
{
    // The document is read here, on the thread that owns it; runJob() only renders and writes.
    if (! start())
        releaseResources();
}

Renderer::RenderTask::~RenderTask()
{
    releaseResources();
}

bool Renderer::RenderTask::start()
{
    auto& edit = *params.edit;

    if (params.sampleRateForAudio <= 0.0 || params.blockSizeForAudio <= 0)
    {
        errorMessage = "Invalid sample rate or block size";
        return false;
    }

    if (! params.audioFormat->getPossibleBitDepths().contains (params.bitDepth))
    {
        errorMessage = "The audio format cannot write " + juce::String (params.bitDepth) + "-bit files";
        return false;
    }

    // Positions past the play head's reach would not fit a sample count.
    for (const auto seconds : { params.time.getStart().inSeconds(), params.time.getEnd().inSeconds() })
    {
        if (! std::isfinite (seconds) || std::abs (seconds) > TransportControl::maximumPositionSeconds)
        {
            errorMessage = "The time range lies beyond the reach of the edit";
            return false;
        }
    }

    const auto rate = params.sampleRateForAudio;
    state->startSample = (juce::int64) std::llround (params.time.getStart().inSeconds() * rate);
    state->endSample = (juce::int64) std::llround (params.time.getEnd().inSeconds() * rate);
    state->nextSample = state->startSample;

    if (state->endSample <= state->startSample)
    {
        errorMessage = "Nothing to render: the time range is empty";
        return false;
    }

    if (params.destFile == juce::File() || params.destFile.isDirectory())
    {
        errorMessage = "Invalid destination file: " + params.destFile.getFullPathName();
        return false;
    }

    if (! params.destFile.getParentDirectory().isDirectory())
    {
        errorMessage = "The destination folder does not exist: " + params.destFile.getParentDirectory().getFullPathName();
        return false;
    }

    // The file's size is known before a sample is rendered: a render that no WAV header can
    // describe, or that the disk cannot take, is refused before anything is written.
    const auto expectedBytes = (state->endSample - state->startSample) * numRenderChannels * (params.bitDepth / 8)
                                 + headerAllowanceBytes;

    if (dynamic_cast<juce::WavAudioFormat*> (params.audioFormat) != nullptr && expectedBytes > largestWavFileBytes)
    {
        errorMessage = "The render would take " + juce::String (expectedBytes) + " bytes, more than a WAV file can hold ("
                       + juce::String (largestWavFileBytes) + ")";
        return false;
    }

    if (const auto freeBytes = params.destFile.getParentDirectory().getBytesFreeOnVolume(); expectedBytes > freeBytes)
    {
        errorMessage = "The render would take " + juce::String (expectedBytes) + " bytes; its disk has "
                       + juce::String (freeBytes) + " bytes free";
        return false;
    }

    // What killed renders left in this folder goes first; then ours, named so that a later
    // render can tell it from a live one's.
    const auto folder = params.destFile.getParentDirectory();
    const auto extension = params.destFile.getFileExtension();
    leftovers::removeStale (folder, temporaryMarker, extension);
    state->temporaryFile = folder.getChildFile (params.destFile.getFileNameWithoutExtension() + temporaryMarker
                                                + leftovers::makeOwnerTag() + extension);
    auto stream = state->temporaryFile.createOutputStream();

    if (stream == nullptr)
    {
        errorMessage = "Could not write to " + state->temporaryFile.getFullPathName();
        state->temporaryFile = juce::File();
        return false;
    }

    state->writer.reset (params.audioFormat->createWriterFor (stream.get(), rate, (unsigned int) numRenderChannels,
                                                               params.bitDepth, params.metadata, 0));

    if (state->writer == nullptr)
    {
        errorMessage = "Could not create a writer for " + params.destFile.getFullPathName();
        return false;
    }

    stream.release();   // the writer owns it now

    // The device player shares the plugins: it lets go of them while the render prepares its own.
    if (auto* playback = params.engine->getDeviceManager().getPlaybackContext (edit))
    {
        if (playback->isAttached())
        {
            playback->detachFromDevice();
            state->playbackWasSuspended = true;
        }
    }

    auto& formats = params.engine->getAudioFileFormatManager().readFormatManager;

    state->snapshot = buildRenderSnapshot (edit, [this, &formats] (const Clip& clip, const juce::File& file)
    {
        auto& source = state->sourcesByTrackAndPath[{ clip.getTrack(), file.getFullPathName() }];

        if (source == nullptr)
            source = createDirectAudioFileSource (formats, file);

        return source;
    }, &params.tracksToDo);

    PluginInitialisationInfo info;
    info.startTime = params.time.getStart();
    info.sampleRate = rate;
    info.blockSizeSamples = params.blockSizeForAudio;

    for (auto& track : state->snapshot->tracks)
    {
        if (! params.usePlugins)
            track.plugins.erase (std::remove_if (track.plugins.begin(), track.plugins.end(),
                                                 [] (const Plugin::Ptr& plugin)
                                                 { return dynamic_cast<VolumeAndPanPlugin*> (plugin.get()) == nullptr; }),
                                 track.plugins.end());

        for (auto& plugin : track.plugins)
        {
            if (std::find (state->preparedPlugins.begin(), state->preparedPlugins.end(), plugin) == state->preparedPlugins.end())
            {
                plugin->initialise (info);
                state->preparedPlugins.push_back (plugin);
            }
        }
    }

    // The tracks render on the engine's workers beside this thread, as they do for the device.
    auto& pool = params.engine->getRenderThreadPool();
    pool.start();
    state->graph.setThreadPool (&pool);
    state->graph.prepare (rate, params.blockSizeForAudio);
    state->graph.prepareSnapshot (*state->snapshot);
    state->buffer.setSize (numRenderChannels, params.blockSizeForAudio);
    state->integerSamples.allocate ((size_t) (numRenderChannels * params.blockSizeForAudio), true);

    if (thumbnailReceiver != nullptr)
        thumbnailReceiver->reset (numRenderChannels, rate, state->endSample - state->startSample);

    return true;
}

juce::ThreadPoolJob::JobStatus Renderer::RenderTask::runJob()
{
    if (finished)
        return jobHasFinished;

    if (errorMessage.isNotEmpty() || state->writer == nullptr)
        return fail (errorMessage.isNotEmpty() ? errorMessage : juce::String ("The render could not start"));

    if (shouldExit())
        return fail ("The render was cancelled");

    if (! renderSlice())
        return fail ("Could not write the audio to " + state->temporaryFile.getFullPathName());

    if (state->nextSample < state->endSample)
        return jobNeedsRunningAgain;

    if (! complete())
        return fail (errorMessage);

    finished = true;
    return jobHasFinished;
}

bool Renderer::RenderTask::renderSlice()
{
    const auto blockSize = params.blockSizeForAudio;
    const auto sliceEnd = juce::jmin (state->endSample,
                                      state->nextSample + (juce::int64) std::ceil (secondsPerSlice * params.sampleRateForAudio));

    while (state->nextSample < sliceEnd)
    {
        const auto count = (int) juce::jmin<juce::int64> (blockSize, sliceEnd - state->nextSample);
        PlaybackGraph::Block block;
        block.startSample = state->nextSample;
        block.numSamples = count;
        block.followsDiscontinuity = state->nextSample == state->startSample;
        block.resetsPluginState = block.followsDiscontinuity;
        block.isOffline = true;

        state->graph.render (*state->snapshot, block, state->buffer, 0);

        if (! writeBlock (count))
            return false;

        if (thumbnailReceiver != nullptr)
            thumbnailReceiver->addBlock (state->nextSample - state->startSample, state->buffer, 0, count);

        state->nextSample += count;
    }

    if (progress != nullptr)
        *progress = (float) ((double) (state->nextSample - state->startSample)
                               / (double) (state->endSample - state->startSample));

    return true;
}

bool Renderer::RenderTask::writeBlock (int numSamples)
{
    auto& writer = *state->writer;

    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (state->buffer, 0, numSamples);

    // Rounded to the file's depth here (the writer would round down), faster than the writer's
    // own conversion and without its allocation on every call.
    std::array<const int*, numRenderChannels + 1> channels {};     // the writer reads up to a null

    for (int channel = 0; channel < numRenderChannels; ++channel)
    {
        auto* integers = state->integerSamples.get() + channel * params.blockSizeForAudio;
        convertToFullScaleIntegers (state->buffer.getReadPointer (channel), integers, numSamples, params.bitDepth);
        channels[(size_t) channel] = integers;
    }

    return writer.write (channels.data(), numSamples);
}

bool Renderer::RenderTask::complete()
{
    state->writer.reset();   // writes the header's final sizes and closes the stream

    // One rename replaces the destination whole.
    if (std::rename (state->temporaryFile.getFullPathName().toRawUTF8(), params.destFile.getFullPathName().toRawUTF8()) != 0)
    {
        errorMessage = "Could not move the rendered file into place at " + params.destFile.getFullPathName();
        return false;
    }

    state->temporaryFile = juce::File();
    return true;
}

juce::ThreadPoolJob::JobStatus Renderer::RenderTask::fail (const juce::String& message)
{
    errorMessage = message;
    finished = true;

    // Never leave a half-written file: the temporary goes, the destination stays as it was.
    state->writer.reset();
    removeTemporaryFile();
    return jobHasFinished;
}

void Renderer::RenderTask::removeTemporaryFile()
{
    if (state->temporaryFile != juce::File())
        state->temporaryFile.deleteFile();

    state->temporaryFile = juce::File();
}

void Renderer::RenderTask::releaseResources()
{
    if (state == nullptr)
        return;

    state->writer.reset();
    removeTemporaryFile();

    for (auto& plugin : state->preparedPlugins)
        plugin->deinitialise();

    state->preparedPlugins.clear();
    state->snapshot.reset();
    state->sourcesByTrackAndPath.clear();

    if (state->playbackWasSuspended)
    {
        state->playbackWasSuspended = false;

        if (auto* playback = params.engine->getDeviceManager().getPlaybackContext (*params.edit))
            playback->attachToDevice();
    }
}

//==============================================================================
std::unique_ptr<Renderer::RenderTask> render_utils::createRenderTask (const Renderer::Parameters& parameters,
                                                                      const juce::String& description,
                                                                      std::atomic<float>* progressToUpdate,
                                                                      juce::AudioFormatWriter::ThreadedWriter::IncomingDataReceiver* thumbnail)
{
    if (parameters.edit == nullptr || parameters.engine == nullptr || parameters.audioFormat == nullptr
         || parameters.destFile == juce::File())
        return {};

    return std::make_unique<Renderer::RenderTask> (description, parameters, progressToUpdate, thumbnail);
}

} // namespace engine

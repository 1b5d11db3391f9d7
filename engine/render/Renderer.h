#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

#include "engine/time/TimeTypes.h"

namespace engine
{
class Edit;
class Engine;
struct EditRenderSnapshot;
class PlaybackGraph;

/** Offline rendering of an edit to an audio file. */
class Renderer
{
public:
    /** What to render and where. Parameters (edit) gives the whole edit, every track, plugins
        on, 16-bit WAV at 44.1 kHz in blocks of 512.
    */
    struct Parameters
    {
        explicit Parameters (Edit&);

        Engine* engine = nullptr;
        Edit* edit = nullptr;

        juce::File destFile;
        juce::AudioFormat* audioFormat = nullptr;
        int bitDepth = 16;
        double sampleRateForAudio = 44100.0;
        int blockSizeForAudio = 512;
        TimeRange time;
        juce::BigInteger tracksToDo;    // one bit per index of getAllTracks (edit)
        bool usePlugins = true;         // off: only the track faders process the sound
        juce::StringPairArray metadata;
    };

    /** Renders a slice per runJob() call and asks to be run again until the file is complete.

        The sound goes to a temporary file beside the destination, which replaces the destination
        only when everything was written: a failed render never leaves a half-written file behind.
        While it runs, the edit's device playback is suspended (its plugins are prepared for the
        render's rate instead) and resumes when the task ends.
    */
    class RenderTask  : public juce::ThreadPoolJob
    {
    public:
        RenderTask (const juce::String& taskDescription, const Parameters&,
                    std::atomic<float>* progressToUpdate,
                    juce::AudioFormatWriter::ThreadedWriter::IncomingDataReceiver* thumbnail);
        ~RenderTask() override;

        JobStatus runJob() override;

        /** Empty unless the render failed. */
        juce::String errorMessage;

        /** The seconds rendered per runJob() call. */
        static constexpr double secondsPerSlice = 2.0;

    private:
        struct State;
        Parameters params;
        std::atomic<float>* progress;
        juce::AudioFormatWriter::ThreadedWriter::IncomingDataReceiver* thumbnailReceiver;
        std::unique_ptr<State> state;
        bool finished = false;

        bool start();
        bool renderSlice();
        bool writeBlock (int numSamples);
        bool complete();
        JobStatus fail (const juce::String& message);
        void releaseResources();
        void removeTemporaryFile();

        JUCE_DECLARE_NON_COPYABLE (RenderTask)
    };
};

namespace render_utils
{
    /** A task that renders the parameters' edit to their file, or null when the parameters name
        no edit, no format or no destination.
    */
    std::unique_ptr<Renderer::RenderTask> createRenderTask (const Renderer::Parameters&,
                                                            const juce::String& description,
                                                            std::atomic<float>* progressToUpdate,
                                                            juce::AudioFormatWriter::ThreadedWriter::IncomingDataReceiver* thumbnail);
}

} // namespace engine

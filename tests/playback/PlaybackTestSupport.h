#pragma once

#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanth::test
{
// An engine and a fresh edit, for tests that build an arrangement in code.
struct EditFixture
{
    engine::Engine engine { "OrvanthPlaybackTests" };
    std::unique_ptr<engine::Edit> edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));

    engine::AudioTrack::Ptr addTrack()
    {
        return edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
    }

    static engine::WaveAudioClip::Ptr addWaveClip (engine::AudioTrack& track, const std::filesystem::path& file,
                                                   double startSeconds, double lengthSeconds)
    {
        engine::ClipPosition position { { engine::TimePosition::fromSeconds (startSeconds),
                                          engine::TimeDuration::fromSeconds (lengthSeconds) },
                                        engine::TimeDuration() };
        return track.insertWaveClip ("clip", juce::File (file.string()), position, false);
    }

    struct RenderResult
    {
        bool taskCreated = false;
        juce::String errorMessage;
        std::optional<TestAudio> audio;
    };

    // Renders like the export does: a task run slice by slice on this thread.
    RenderResult render (const std::filesystem::path& file, double sampleRate = 44100.0,
                         std::optional<engine::TimeRange> range = {})
    {
        engine::Renderer::Parameters params (*edit);
        params.destFile = juce::File (file.string());
        params.sampleRateForAudio = sampleRate;
        params.bitDepth = 16;
        params.blockSizeForAudio = 512;

        if (range)
            params.time = *range;

        RenderResult result;
        auto task = engine::render_utils::createRenderTask (params, "Test render", nullptr, nullptr);
        result.taskCreated = task != nullptr;

        if (task == nullptr)
            return result;

        while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        {
        }

        result.errorMessage = task->errorMessage;
        result.audio = readWav (file);
        return result;
    }
};
} // namespace orvanth::test

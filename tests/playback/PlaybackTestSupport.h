#pragma once

#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanth::test
{
struct RenderResult
{
    bool taskCreated = false;
    juce::String errorMessage;
    std::optional<TestAudio> audio;
};

// Renders like the export does: a task run slice by slice on this thread. `betweenSlices` runs
// after each slice but the last with the seconds rendered so far, as a message-thread change
// would land between two slices of an export.
inline RenderResult renderInSlices (const engine::Renderer::Parameters& params,
                                    const std::function<void (double)>& betweenSlices = {})
{
    RenderResult result;
    auto task = engine::render_utils::createRenderTask (params, "Test render", nullptr, nullptr);
    result.taskCreated = task != nullptr;

    if (task == nullptr)
        return result;

    double rendered = 0.0;

    while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
    {
        rendered += engine::Renderer::RenderTask::secondsPerSlice;

        if (betweenSlices)
            betweenSlices (rendered);
    }

    result.errorMessage = task->errorMessage;
    result.audio = readWav (std::filesystem::path (params.destFile.getFullPathName().toStdString()));
    return result;
}

// The audio of a render that must succeed; a failure is reported and gives empty audio.
inline TestAudio expectRendered (const RenderResult& result)
{
    EXPECT_TRUE (result.taskCreated);
    EXPECT_TRUE (result.errorMessage.isEmpty()) << result.errorMessage;
    EXPECT_TRUE (result.audio.has_value());
    return result.audio.value_or (TestAudio {});
}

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

    using RenderResult = orvanth::test::RenderResult;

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

        return renderInSlices (params);
    }
};
} // namespace orvanth::test

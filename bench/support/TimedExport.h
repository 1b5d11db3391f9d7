#pragma once

#include "engine/render/Renderer.h"

#include <chrono>
#include <cstdio>

namespace orvanth::bench
{
    // Exports the edit's first `seconds` to a 16-bit WAV file, the way an export request does,
    // and returns the seconds it took, or a negative number when it failed.
    inline double timeExport (engine::Edit& edit, const juce::File& destination, double seconds, double sampleRate)
    {
        engine::Renderer::Parameters params (edit);
        params.destFile = destination;
        params.sampleRateForAudio = sampleRate;
        params.bitDepth = 16;
        params.blockSizeForAudio = 512;
        params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds));

        const auto start = std::chrono::steady_clock::now();
        auto task = engine::render_utils::createRenderTask (params, "Benchmark", nullptr, nullptr);

        if (task == nullptr)
            return -1.0;

        while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
        {
        }

        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        if (task->errorMessage.isNotEmpty())
        {
            std::fprintf (stderr, "export failed: %s\n", task->errorMessage.toRawUTF8());
            return -1.0;
        }

        return elapsed;
    }
}

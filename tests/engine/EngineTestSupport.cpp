/*
 * Helpers shared by the engine tests: one engine built on first use, empty edits created from it,
 * a stereo sine WAV writer and a bulk adder of audio tracks. Every edit made here belongs to that
 * single engine, so all tests share its services and settings.
 */
#include "tests/engine/EngineTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvanth::test
{
engine::Engine& sharedEngine()
{
    // A function-local static, so it is built on the first call and lives until the program exits.
    static engine::Engine engine ("OrvanthEngineTests");
    return engine;
}

std::unique_ptr<engine::Edit> makeEmptyEdit()
{
    auto& engine = sharedEngine();
    return engine::loadEditFromState (engine, engine::createEmptyEdit (engine), engine::Edit::forEditing);
}

bool writeTestWav (const juce::File& file, double seconds, double sampleRate)
{
    file.deleteFile();
    // The cast truncates, so 0.1 s at 44100 Hz gives 4410 samples.
    auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    // The stream is released only once a writer exists, so if createWriterFor fails the unique_ptr
    // still deletes the stream.
    stream.release();  // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

juce::ReferenceCountedArray<engine::AudioTrack> addTracks (engine::Edit& edit, int n)
{
    juce::ReferenceCountedArray<engine::AudioTrack> added;

    for (int i = 0; i < n; ++i)
        added.add (edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true));

    return added;
}
} // namespace orvanth::test

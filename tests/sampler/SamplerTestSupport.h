#pragma once

#include "engine/EngineHeaders.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace orvanth::test
{
// Pitch of a steady tone from its rising zero crossings, interpolated between samples: far finer
// than a cent over a few hundred cycles. Nullopt when fewer than two crossings are found.
std::optional<double> zeroCrossingFrequency (const TestAudio& audio, TimeRange range, int channel = 0);

// Cents from `reference` to `frequency`.
inline double centsBetween (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

// The level (dB relative to full scale) of the strongest spectral component in [lowHz, highHz],
// from a Blackman-Harris windowed FFT of the range; for finding what should not be there.
double strongestComponentDb (const TestAudio& audio, TimeRange range, double lowHz, double highHz, int channel = 0);

// The track's fader at 0 dB and its pan centred take each side 3 dB down (constant power).
constexpr double trackCentreDb = -3.01;

// An edit with one track carrying an engine sampler (listed after the track's fader and meter,
// heard through them).
struct SamplerEditFixture
{
    EditFixture fixture;
    engine::AudioTrack::Ptr track = fixture.addTrack();
    juce::ReferenceCountedObjectPtr<engine::SamplerPlugin> sampler = addSampler();

    juce::ReferenceCountedObjectPtr<engine::SamplerPlugin> addSampler()
    {
        auto plugin = fixture.edit->getPluginCache().createNewPlugin (engine::SamplerPlugin::xmlTypeName, {});
        track->pluginList.insertPlugin (plugin, -1, nullptr);
        return dynamic_cast<engine::SamplerPlugin*> (plugin.get());
    }

    // A MIDI clip over the whole edit start (at 120 bpm a beat is half a second) with one note.
    void addNote (int note, double startSeconds, double lengthSeconds, int velocity = 127)
    {
        if (clip == nullptr)
            clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (60.0)));

        ASSERT_NE (clip, nullptr);
        ASSERT_NE (clip->getSequence().addNote (note, engine::BeatPosition::fromBeats (startSeconds * 2.0),
                                                engine::BeatDuration::fromBeats (lengthSeconds * 2.0), velocity, 0, nullptr),
                   nullptr);
    }

    std::optional<TestAudio> render (const TemporaryFolder& folder, double seconds, double sampleRate = 48000.0)
    {
        auto result = fixture.render (folder / "render.wav", sampleRate,
                                      engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds)));
        EXPECT_TRUE (result.errorMessage.isEmpty()) << result.errorMessage;
        return result.audio;
    }

    engine::MidiClip::Ptr clip;
};
} // namespace orvanth::test

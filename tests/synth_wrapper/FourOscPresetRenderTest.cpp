#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "plugins/framework/PluginFactory.h"
#include "plugins/instruments/FourOscPresets.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

// Every preset, played through the edit's offline render at the bottom, middle and top of the
// keyboard: each note sounds, stays finite and below full scale, and dies away after its release.

using namespace orvanth::test;

namespace
{
// A low rate keeps this cheap; C6 and its first harmonics stay well below its Nyquist.
constexpr double renderRate = 22050.0;
constexpr double bpm = 120.0;                    // a new edit's tempo
constexpr double secondsPerBeat = 60.0 / bpm;
constexpr double heldSeconds = 0.25;             // how long each key is held
constexpr int fullVelocity = 127;                // the loudest a note can be
constexpr int notes[] = { 36, 60, 84 };          // C2, C4, C6

constexpr double soundingDb = -45.0;             // a note quieter than this at its peak is not heard
constexpr double clippingDb = -0.1;              // peaks must stay below full scale
constexpr double silentDb = -60.0;               // what is left at the end of a note's window
constexpr double quietCheckSeconds = 0.05;       // the stretch at the end of a window checked for silence
constexpr double windowMargin = 0.1;
constexpr double nextNoteGuard = 0.002;          // keeps the next note's first samples out of the check
constexpr double maxDelayLoopGain = 0.95;        // the synth's delay never feeds back more

double number (const juce::ValueTree& state, const char* property)
{
    return state[property].toString().getDoubleValue();
}

// How long after its key is let go a note of this patch takes to die away: the amp release
// (which ends exactly on time), plus the tails of the delay and the reverb when they are on.
double tailSeconds (const juce::ValueTree& state)
{
    auto tail = number (state, "ampRelease") + windowMargin;

    if (number (state, "delayOn") >= 0.5 && number (state, "delayMix") > 0.0)
    {
        // Each repeat feeds back on its own side and crosses to the other: together they set
        // how much quieter the next repeat comes; count the repeats to fall 60 dB.
        const auto loopGain = juce::Decibels::decibelsToGain (number (state, "delayFeedback"))
                            + juce::Decibels::decibelsToGain (number (state, "delayCrossfeed"));
        const auto lossPerRepeatDb = -juce::Decibels::gainToDecibels (std::min (maxDelayLoopGain, loopGain));
        const auto repeats = std::ceil (60.0 / lossPerRepeatDb);
        tail += std::min (6.0, number (state, "delay") * secondsPerBeat) * repeats;
    }

    if (number (state, "reverbOn") >= 0.5 && number (state, "reverbMix") > 0.0)
        tail += 0.5 + 3.5 * number (state, "reverbSize");

    return tail;
}

class PresetRender : public ::testing::TestWithParam<juce::String>
{
protected:
    engine::Engine engine { "OrvanthFourOscRenderTests" };
    std::unique_ptr<engine::Edit> edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    TemporaryFolder folder { "orvanth-fourosc-render" };
};

std::string testName (const ::testing::TestParamInfo<juce::String>& info)
{
    return info.param.toStdString();
}

std::vector<juce::String> presetKeys()
{
    std::vector<juce::String> keys;

    for (auto& entry : FourOscPresets::presets)
        keys.push_back (entry.first);

    return keys;
}
} // namespace

TEST_P (PresetRender, LowMiddleAndHighNotesSoundCleanlyAndDieAway)
{
    auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, nullptr), nullptr);
    auto wrapper = PluginFactory::createPlugin ("FourOsc");
    ASSERT_NE (wrapper, nullptr);
    ASSERT_TRUE (wrapper->initialize (track.get(), "synth"));
    ASSERT_TRUE (wrapper->applyPreset (GetParam()));

    const auto window = heldSeconds + tailSeconds (wrapper->getJucePlugin()->state);
    const auto total = window * (double) std::size (notes);

    auto clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (total)));
    ASSERT_NE (clip, nullptr);

    for (size_t i = 0; i < std::size (notes); ++i)
        clip->getSequence().addNote (notes[i], engine::BeatPosition::fromBeats (i * window / secondsPerBeat),
                                     engine::BeatDuration::fromBeats (heldSeconds / secondsPerBeat), fullVelocity, 0, nullptr);

    engine::Renderer::Parameters params (*edit);
    params.destFile = juce::File ((folder / "preset.wav").string());
    params.sampleRateForAudio = renderRate;
    params.bitDepth = 32;    // floating point: a NaN or an overshoot reaches the file as it is
    params.time = engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (total));

    const auto result = renderInSlices (params);
    ASSERT_TRUE (result.taskCreated);
    ASSERT_TRUE (result.errorMessage.isEmpty()) << result.errorMessage;
    const auto& audio = result.audio;
    ASSERT_TRUE (audio.has_value());

    for (int channel = 0; channel < audio->numChannels(); ++channel)
    {
        const auto* samples = audio->samples.getReadPointer (channel);

        for (int i = 0; i < audio->numFrames(); ++i)
            ASSERT_TRUE (std::isfinite (samples[i])) << "channel " << channel << ", sample " << i;
    }

    for (size_t i = 0; i < std::size (notes); ++i)
    {
        SCOPED_TRACE (testing::Message() << "note " << notes[i]);
        const auto start = (double) i * window;
        const auto end = start + window;

        EXPECT_GT (peakDb (*audio, { start, end }), soundingDb) << "the note is not heard";
        EXPECT_LT (peakDb (*audio, { start, end }), clippingDb) << "the note clips";
        EXPECT_LT (peakDb (*audio, { end - quietCheckSeconds - nextNoteGuard, end - nextNoteGuard }), silentDb)
            << "still sounding " << (window - heldSeconds) << " s after its release";
    }
}

INSTANTIATE_TEST_SUITE_P (FourOscPresets, PresetRender, ::testing::ValuesIn (presetKeys()), testName);

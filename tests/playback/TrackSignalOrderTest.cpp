/*
 * For each of three places an instrument can take in a track's plugin list, renders one second
 * with the fader at -6 dB and the pan hard left. It then checks the left peak, silence on the
 * right and the level meter's peak hold.
 */
#include <gtest/gtest.h>

#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingInstrument.h"
#include "tests/support/AudioAnalysis.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
constexpr double rate = 44100.0;
constexpr float faderDb = -6.0f;

// Wherever an instrument stands in the track's list — in front of the fader, between the fader
// and the meter, or after both as projects have always stored it — the fader and pan act on its
// sound and the meter reads what leaves the fader.
TEST (TrackSignalOrder, TheFaderPanAndMeterComeAfterTheTracksOtherPlugins)
{
    // An index of -1 puts the instrument at the end of the list, behind the fader and the meter.
    const struct { int listIndex; const char* where; } placements[] {
        { 0, "in front of the fader" }, { 1, "between the fader and the meter" }, { -1, "after the meter" },
    };

    for (const auto& placement : placements)
    {
        SCOPED_TRACE (placement.where);
        TemporaryFolder folder;
        EditFixture fixture;
        auto track = fixture.addTrack();
        auto& registry = fixture.edit->engine.getPluginManager();

        // Registration is skipped when the type is already known, so no pass registers it twice.
        if (! registry.isTypeRegistered (RecordingInstrument::xmlTypeName))
            registry.createBuiltInType<RecordingInstrument>();

        auto instrument = fixture.edit->getPluginCache().createNewPlugin (RecordingInstrument::xmlTypeName);
        ASSERT_NE (track->pluginList.insertPlugin (instrument, placement.listIndex), nullptr);

        auto clip = track->insertMIDIClip ("midi", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)));
        ASSERT_NE (clip, nullptr);
        ASSERT_NE (clip->getSequence().addNote (60, engine::BeatPosition(), engine::BeatDuration::fromBeats (1.0), 100, 0, nullptr),
                   nullptr);

        track->getVolumePlugin()->setVolumeDb (faderDb);
        track->getVolumePlugin()->setPan (-1.0f);
        auto* meter = track->getLevelMeterPlugin();
        // Both channels' peak holds are read and reset before rendering, so the checks afterwards
        // see only this render.
        meter->getAndResetPeakHold (0);
        meter->getAndResetPeakHold (1);

        const auto result = fixture.render (folder / "order.wav", rate,
                                            engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (1.0)));
        ASSERT_TRUE (result.audio.has_value()) << result.errorMessage;

        // The expected left level is soundingLevel times the gain of -6 dB (about 0.501), so the
        // peak sits about 6 dB under soundingLevel.
        const auto faded = RecordingInstrument::soundingLevel * juce::Decibels::decibelsToGain (faderDb);
        EXPECT_NEAR (peakDb (*result.audio, { 0.1, 0.4 }, 0), juce::Decibels::gainToDecibels (faded), 0.01);
        EXPECT_LT (peakDb (*result.audio, {}, 1), -90.0) << "panned hard left, yet heard on the right";

        EXPECT_NEAR (meter->getAndResetPeakHold (0), faded, 1.0e-4f);
        // This must be exactly zero: with the pan hard left, the meter gets nothing on the right
        // only if it reads after the pan.
        EXPECT_EQ (meter->getAndResetPeakHold (1), 0.0f);
    }
}
} // namespace

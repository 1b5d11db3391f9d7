#include "engine/plugins/effects/ReverbPlugin.h"
#include "tests/effects/EffectRenderFixture.h"

#include <limits>

using namespace orvanth::test;

namespace
{
    constexpr double burstSeconds = 0.3;
    constexpr double burstLevelDb = -6.0;

    // How long after the burst the tail stays above `floorDb` (RMS over 20 ms windows).
    double tailSeconds (const TestAudio& audio, double floorDb)
    {
        constexpr double window = 0.02;
        double last = burstSeconds;

        for (double t = burstSeconds; t + window <= audio.lengthSeconds(); t += window)
            if (rmsDb (audio, { t, t + window }) > floorDb)
                last = t + window;

        return last - burstSeconds;
    }

    struct ReverbRenderTest : public EffectRenderFixture
    {
        juce::ReferenceCountedObjectPtr<engine::ReverbPlugin> reverb;

        void SetUp() override
        {
            reverb = addEffect<engine::ReverbPlugin>();
        }
    };
}

TEST_F (ReverbRenderTest, TailOutlastsTheInputAndGrowsWithTheRoom)
{
    placeSignal (makeBurst (440.0, burstLevelDb, burstSeconds));
    reverb->setDry (0.0f);
    reverb->setWet (0.5f);
    reverb->setDamp (0.5f);

    reverb->setRoomSize (0.2f);
    const auto small = render (4.0);
    reverb->setRoomSize (0.9f);
    const auto large = render (4.0);

    // The input ends at 0.3 s; the rooms keep sounding after it.
    EXPECT_GT (rmsDb (small, { 0.35, 0.45 }), -40.0);
    EXPECT_GT (rmsDb (large, { 0.35, 0.45 }), -40.0);

    const auto smallTail = tailSeconds (small, -80.0);
    const auto largeTail = tailSeconds (large, -80.0);
    EXPECT_GT (smallTail, 0.2);
    EXPECT_GT (largeTail, 2.0 * smallTail) << "small room " << smallTail << " s, large room " << largeTail << " s";

    // Still ringing a second on in the large room, long gone in the small one.
    EXPECT_GT (rmsDb (large, { 1.3, 1.4 }), rmsDb (small, { 1.3, 1.4 }) + 30.0);
}

TEST_F (ReverbRenderTest, DryOnlyPassesTheInputSampleForSample)
{
    placeSignal (makeBurst (440.0, burstLevelDb, burstSeconds));
    reverb->setEnabled (false);
    const auto untouched = render (1.0);

    reverb->setEnabled (true);
    reverb->setDry (1.0f);
    reverb->setWet (0.0f);
    const auto dryOnly = render (1.0);

    EXPECT_GT (peakDb (untouched, { 0.0, burstSeconds }), burstLevelDb + centrePanDb - 0.1);
    EXPECT_EQ (maxDifference (untouched, dryOnly), 0.0f);
}

TEST_F (ReverbRenderTest, FreezeHoldsTheTail)
{
    // The burst ends at 1.8 s; freeze comes on at 2 s (between the export's first two slices),
    // while the room still rings.
    placeSignal (makeBurst (440.0, burstLevelDb, burstSeconds), 1.5);
    reverb->setDry (0.0f);
    reverb->setWet (0.5f);
    reverb->setRoomSize (0.5f);

    const auto frozen = render (6.0, [this] (double) { reverb->setMode (1.0f); });
    reverb->setMode (0.0f);
    const auto free = render (6.0);

    const auto heldAt = rmsDb (frozen, { 2.1, 2.6 });
    EXPECT_GT (heldAt, -50.0);
    EXPECT_NEAR (rmsDb (frozen, { 5.4, 5.9 }), heldAt, 1.0) << "a frozen tail does not decay";
    EXPECT_LT (rmsDb (free, { 5.4, 5.9 }), -90.0) << "without freeze the same tail dies away";
}

TEST_F (ReverbRenderTest, TailsReachDigitalSilenceInA16BitExport)
{
    // A loud burst into large rooms: once their tails have died away the file holds zeros, not
    // a floor of the lowest step that never goes.
    placeSignal (makeBurst (440.0, burstLevelDb, burstSeconds));
    const struct { float roomSize, damping, wet, dry; } rooms[] = {
        { 0.5f, 0.5f, 0.33f, 0.4f },    // the "default" preset
        { 0.9f, 0.3f, 0.5f, 0.5f },     // the "cathedral" preset
    };
    constexpr double silentFrom = burstSeconds + 15.0;

    for (const auto& room : rooms)
    {
        SCOPED_TRACE (testing::Message() << "room " << room.roomSize << ", damping " << room.damping);
        reverb->setRoomSize (room.roomSize);
        reverb->setDamp (room.damping);
        reverb->setWet (room.wet);
        reverb->setDry (room.dry);

        const auto audio = render (silentFrom + 3.0, {}, rate, 16);
        ASSERT_EQ (audio.bitDepth, 16);
        EXPECT_GT (peakDb (audio, { 0.0, burstSeconds }), -20.0);
        EXPECT_EQ (peakDb (audio, { silentFrom, audio.lengthSeconds() }), -std::numeric_limits<double>::infinity())
            << "lowest step is " << juce::Decibels::gainToDecibels (1.0 / 32768.0) << " dB";
    }
}

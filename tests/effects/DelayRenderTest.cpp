#include "engine/plugins/effects/DelayPlugin.h"
#include "tests/effects/EffectRenderFixture.h"

using namespace orvanth::test;

namespace
{
    constexpr double clickAt = 0.1;
    constexpr float clickLevel = 0.5f;

    // One sample at `clickLevel`, then silence.
    TestAudio makeClick()
    {
        auto audio = makeSilence (0.05, EffectRenderFixture::rate);

        for (int channel = 0; channel < audio.numChannels(); ++channel)
            audio.samples.setSample (channel, 0, clickLevel);

        return audio;
    }

    // Where the loudest sample of the range lies, and its level.
    std::pair<double, double> loudestIn (const TestAudio& audio, double from, double to)
    {
        const auto first = juce::jmax (0, (int) std::floor (from * audio.sampleRate));
        const auto last = juce::jmin (audio.numFrames(), (int) std::ceil (to * audio.sampleRate));
        int where = first;
        float level = 0.0f;

        for (int i = first; i < last; ++i)
            if (std::abs (audio.samples.getSample (0, i)) > level)
                level = std::abs (audio.samples.getSample (0, i)), where = i;

        return { where / audio.sampleRate, juce::Decibels::gainToDecibels ((double) level, -300.0) };
    }

    struct DelayRenderTest : public EffectRenderFixture {};
}

TEST_F (DelayRenderTest, EchoesComeBackAfterTheTimeEachLowerByTheFeedback)
{
    placeSignal (makeClick(), clickAt);
    auto delay = addEffect<engine::DelayPlugin>();

    // 1 ms is 44.1 samples: the echo keeps to the nearest whole sample and stays a sharp click.
    const struct { int lengthMs; float feedbackDb, mix; } cases[] = {
        { 250, -6.0f, 0.5f }, { 100, -12.0f, 0.3f }, { 430, -3.0f, 1.0f }, { 10, -1.0f, 0.5f }, { 1, -2.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.lengthMs << " ms, " << c.feedbackDb << " dB, mix " << c.mix);
        delay->lengthMs = c.lengthMs;
        delay->feedbackDb = c.feedbackDb;
        delay->mix = c.mix;

        const auto period = c.lengthMs / 1000.0;
        const auto audio = render (clickAt + 4.5 * period + 0.05);
        const auto oneSample = 1.0 / rate;

        // The click itself, at its own place, at the dry share of the mix.
        if (c.mix < 1.0f)
        {
            const auto [dryAt, dryDb] = loudestIn (audio, clickAt - 0.01, clickAt + period / 2);
            EXPECT_NEAR (dryAt, clickAt, oneSample / 2);
            EXPECT_NEAR (dryDb, juce::Decibels::gainToDecibels (clickLevel * (1.0 - c.mix)) + centrePanDb, 0.1);
        }
        else
        {
            EXPECT_LT (peakDb (audio, { 0.0, clickAt + period / 2 }, 0), -150.0) << "mix 1 leaves no dry sound";
        }

        // Four echoes, each one period after the last and `feedbackDb` quieter.
        for (int repeat = 1; repeat <= 4; ++repeat)
        {
            SCOPED_TRACE (testing::Message() << "echo " << repeat);
            const auto expectedAt = clickAt + repeat * period;
            const auto [at, levelDb] = loudestIn (audio, expectedAt - period / 2, expectedAt + period / 2);
            EXPECT_NEAR (at, expectedAt, oneSample * 1.5);
            const auto expectedDb = juce::Decibels::gainToDecibels (clickLevel * c.mix) + (repeat - 1) * c.feedbackDb + centrePanDb;
            EXPECT_NEAR (levelDb, expectedDb, 1.0);
        }
    }
}

TEST_F (DelayRenderTest, EchoesRingOnAfterTheClipEnds)
{
    // A clip of 0.05 s: whatever sounds a second later is the delay's own tail.
    placeSignal (makeClick(), clickAt);
    auto delay = addEffect<engine::DelayPlugin>();
    delay->lengthMs = 500;
    delay->feedbackDb = -1.0f;
    delay->mix = 0.5f;

    const auto audio = render (3.0);
    EXPECT_GT (peakDb (audio, { 2.55, 2.65 }, 0), juce::Decibels::gainToDecibels (0.25) + 4 * -1.0 + centrePanDb - 1.0);
}

TEST_F (DelayRenderTest, EchoTimeHoldsAtEveryRenderRate)
{
    // Rendered at one rate and then another, the effect is prepared anew each time.
    placeSignal (makeClick(), clickAt);
    auto delay = addEffect<engine::DelayPlugin>();
    delay->lengthMs = 250;
    delay->feedbackDb = -6.0f;
    delay->mix = 0.5f;

    for (double renderRate : { 48000.0, 22050.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE (testing::Message() << renderRate << " Hz");
        const auto audio = render (0.7, {}, renderRate);
        ASSERT_EQ (audio.sampleRate, renderRate);
        const auto [clickFoundAt, clickDb] = loudestIn (audio, clickAt - 0.05, clickAt + 0.125);
        const auto [at, levelDb] = loudestIn (audio, clickAt + 0.125, clickAt + 0.375);
        EXPECT_NEAR (at - clickFoundAt, 0.25, 1.0 / renderRate);
        EXPECT_NEAR (levelDb, clickDb, 1.0) << "at mix 0.5 the echo is as loud as the click";
    }
}

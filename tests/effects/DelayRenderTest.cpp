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

    // Seeded white noise, uniform, with an RMS level of `rmsLevelDb` (its peaks 4.77 dB higher).
    TestAudio makeNoise (double rmsLevelDb, double seconds)
    {
        auto audio = makeSilence (seconds, EffectRenderFixture::rate);
        const auto peak = (float) (gainFromDb (rmsLevelDb) * std::sqrt (3.0));
        juce::Random random (20261214);

        for (int channel = 0; channel < audio.numChannels(); ++channel)
            for (int i = 0; i < audio.numFrames(); ++i)
                audio.samples.setSample (channel, i, peak * (2.0f * random.nextFloat() - 1.0f));

        return audio;
    }

    // The average of the range: what of the signal is a constant offset.
    double meanOf (const TestAudio& audio, double from, double to, int channel)
    {
        const auto first = (int) std::floor (from * audio.sampleRate);
        const auto last = juce::jmin (audio.numFrames(), (int) std::ceil (to * audio.sampleRate));
        double sum = 0.0;

        for (int i = first; i < last; ++i)
            sum += audio.samples.getSample (channel, i);

        return last > first ? sum / (last - first) : 0.0;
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

TEST_F (DelayRenderTest, AtZeroDbFeedbackRepeatsHoldTheirLevelLikeALooper)
{
    placeSignal (makeClick(), clickAt);
    auto delay = addEffect<engine::DelayPlugin>();
    delay->lengthMs = 250;
    delay->feedbackDb = 0.0f;
    delay->mix = 1.0f;

    constexpr int repeats = 20;
    const auto audio = render (clickAt + (repeats + 0.5) * 0.25);
    const auto [firstAt, firstDb] = loudestIn (audio, clickAt + 0.125, clickAt + 0.375);
    EXPECT_NEAR (firstDb, juce::Decibels::gainToDecibels (clickLevel) + centrePanDb, 0.1);

    for (int repeat = 2; repeat <= repeats; ++repeat)
    {
        const auto expectedAt = clickAt + repeat * 0.25;
        const auto [at, levelDb] = loudestIn (audio, expectedAt - 0.125, expectedAt + 0.125);
        EXPECT_NEAR (at, expectedAt, 1.5 / rate) << "echo " << repeat;
        EXPECT_NEAR (levelDb, firstDb, 0.5) << "echo " << repeat;
    }
}

TEST_F (DelayRenderTest, AtZeroDbFeedbackEndlessInputSaturatesBelowFullScale)
{
    // Noise all along: every repeat adds to the last, which at 0 dB would grow without end.
    // The repeats saturate instead: nothing reaches full scale and no offset builds up (at
    // 1 ms the loop's lowest resonance is DC).
    constexpr double seconds = 8.5;
    placeSignal (makeNoise (-12.0, seconds));
    auto delay = addEffect<engine::DelayPlugin>();

    const struct { int lengthMs; float mix; } cases[] = { { 1, 1.0f }, { 1, 0.5f }, { 250, 1.0f }, { 250, 0.5f }, { 5000, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.lengthMs << " ms, mix " << c.mix);
        delay->lengthMs = c.lengthMs;
        delay->feedbackDb = 0.0f;
        delay->mix = c.mix;

        const auto audio = render (seconds, {}, rate, 16);
        const auto fullScale = juce::Decibels::gainToDecibels (32767.0 / 32768.0);
        EXPECT_LT (peakDb (audio), fullScale);
        EXPECT_LT (peakDb (audio, { seconds - 0.5, seconds }), fullScale);

        for (int channel : { 0, 1 })
            EXPECT_LT (std::abs (meanOf (audio, seconds - 1.0, seconds, channel)), gainFromDb (-50.0)) << "channel " << channel;
    }
}

// What the chorus, phaser and equaliser share on rendered audio: a bypassed effect leaves the
// sound untouched, every render starts from a cleared state, and settings changed while the
// audio runs glide instead of clicking.

#include "tests/chorus_phaser_eq/EffectRenderFixture.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

struct EffectCase
{
    const char* type;
    Settings settings;      // far from neutral, so the effect is plainly heard
};

const std::vector<EffectCase> audibleSettings {
    { "Chorus", { { "mix", 0.7f }, { "depth", 6.0f }, { "rate", 3.0f }, { "width", 1.0f } } },
    { "Phaser", { { "depth", 1.0f }, { "feedback", 0.9f }, { "rate", 2.0f } } },
    { "EQ",     { { "low_gain", -24.0f }, { "mid1_gain", 12.0f }, { "mid1_freq", 700.0f }, { "mid1_q", 6.0f }, { "high_gain", 18.0f } } },
};

// Two tones and a click-free fade in, so what the effects do is all there is to hear.
TestAudio makeSignal (double seconds)
{
    auto signal = makeSine (220.0, -18.0, seconds, EffectRenderFixture::sampleRate, 2, EffectRenderFixture::bitDepth);
    const auto upper = makeSine (3300.0, -24.0, seconds, EffectRenderFixture::sampleRate, 2, EffectRenderFixture::bitDepth);

    for (int channel = 0; channel < 2; ++channel)
        signal.samples.addFrom (channel, 0, upper.samples, channel, 0, signal.numFrames());

    return signal;
}

// The largest second difference (x[n+1] - 2 x[n] + x[n-1]) in the range, relative to the peak
// level within a period either side. For a steady tone of angular step w it stays below w * w
// whatever the level, while a jump or kink of the waveform (a click) shows up at close to its
// full size against the level around it.
double largestKink (const TestAudio& audio, TimeRange range, int channel, double toneHz)
{
    const auto first = (int) std::lround (range.start * audio.sampleRate);
    const auto end = std::min (audio.numFrames(), (int) std::lround (range.end * audio.sampleRate));
    const auto period = (int) std::ceil (audio.sampleRate / toneHz);
    const auto* samples = audio.samples.getReadPointer (channel);
    double largest = 0.0;

    for (int i = std::max (1, first); i + 1 < end; ++i)
    {
        float around = 0.0f;

        for (int j = std::max (0, i - period); j < std::min (audio.numFrames(), i + period); ++j)
            around = std::max (around, std::abs (samples[j]));

        if (around > 0.0f)
            largest = std::max (largest, std::abs (samples[i + 1] - 2.0 * samples[i] + samples[i - 1]) / around);
    }

    return largest;
}
} // namespace

class EffectRenderBehaviour : public EffectRenderFixture
{
protected:
    BasePlugin& addEffect (const EffectCase& c)
    {
        auto& effect = EffectRenderFixture::addEffect (c.type);

        for (const auto& [name, value] : c.settings)
            EXPECT_TRUE (effect.setParameter (name, value)) << name;

        return effect;
    }
};

TEST_F (EffectRenderBehaviour, ABypassedEffectPassesItsInputSampleForSample)
{
    playSignal (makeSignal (1.0));
    const auto withoutEffect = render();

    for (const auto& c : audibleSettings)
    {
        SCOPED_TRACE (c.type);
        auto& effect = addEffect (c);

        EXPECT_GT (countDifferences (render(), withoutEffect), withoutEffect.numFrames()) << "the effect is not heard";

        ASSERT_TRUE (effect.setEnabled (false));
        EXPECT_EQ (countDifferences (render(), withoutEffect), 0);

        effect.removeFromTrack();
    }
}

TEST_F (EffectRenderBehaviour, EveryRenderStartsFromAClearedState)
{
    playSignal (makeSignal (1.0));

    for (const auto& c : audibleSettings)
    {
        SCOPED_TRACE (c.type);
        auto& effect = addEffect (c);

        // The first render leaves delay lines, filters and LFOs mid-way; the second must not hear it.
        const auto first = render();
        const auto second = render();
        EXPECT_EQ (countDifferences (first, second), 0);

        effect.removeFromTrack();
    }
}

TEST_F (EffectRenderBehaviour, SettingsChangedWhilePlayingDoNotClick)
{
    struct JumpCase
    {
        EffectCase before;
        std::pair<const char*, float> after;
    };

    const std::vector<JumpCase> cases {
        { { "EQ", { { "mid1_freq", 500.0f }, { "mid1_gain", 0.0f } } },                           { "mid1_gain", 18.0f } },
        { { "EQ", { { "mid1_freq", 500.0f }, { "mid1_gain", 12.0f } } },                          { "mid1_gain", -24.0f } },
        { { "EQ", { { "mid1_freq", 4000.0f }, { "mid1_gain", 18.0f }, { "mid1_q", 4.0f } } },     { "mid1_freq", 500.0f } },
        { { "EQ", { { "mid1_freq", 500.0f }, { "mid1_gain", 18.0f }, { "mid1_q", 10.0f } } },     { "mid1_q", 0.1f } },
        { { "Chorus", { { "mix", 0.0f }, { "depth", 0.0f } } },                                   { "mix", 1.0f } },
        { { "Chorus", { { "mix", 0.5f }, { "depth", 5.0f }, { "rate", 1.3f }, { "width", 0.0f } } }, { "width", 1.0f } },
        { { "Phaser", { { "depth", 0.0f }, { "feedback", 0.0f } } },                              { "depth", 1.0f } },
    };

    // The render's first slice ends at 2 s: the change lands on the audio from there.
    constexpr double changeAt = engine::Renderer::RenderTask::secondsPerSlice;
    constexpr double toneHz = 440.0;
    playSignal (makeSine (toneHz, -20.0, changeAt + 1.0, sampleRate, 2, bitDepth));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.before.type << " " << c.after.first << " -> " << c.after.second);
        auto& effect = addEffect (c.before);

        const auto audio = render ([&] (double renderedSeconds)
        {
            EXPECT_DOUBLE_EQ (renderedSeconds, changeAt);
            setParameters (effect, { c.after });
        });

        for (int channel : { 0, 1 })
        {
            const auto steady = std::max (largestKink (audio, { changeAt - 0.3, changeAt - 0.05 }, channel, toneHz),
                                          largestKink (audio, { changeAt + 0.7, changeAt + 0.95 }, channel, toneHz));
            const auto duringChange = largestKink (audio, { changeAt - 0.05, changeAt + 0.7 }, channel, toneHz);
            EXPECT_LT (duringChange, 1.5 * steady) << "channel " << channel;
        }

        effect.removeFromTrack();
    }
}

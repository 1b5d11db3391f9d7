// The chorus and phaser on rendered audio: dry when they should be, modulated at their rate
// otherwise, and the chorus spread across the channels by its width.

#include "tests/chorus_phaser_eq/EffectRenderFixture.h"
#include "tests/chorus_phaser_eq/ModulationAnalysis.h"

using namespace orvanth::test;

namespace
{
// 100 samples a period at 48 kHz, so envelope windows of whole periods carry no ripple of their own.
constexpr double toneHz = 480.0;
constexpr double signalLevelDb = -12.0;
constexpr double signalSeconds = 2.0;
constexpr double envelopeWindowSeconds = 2.0 / toneHz;
constexpr double settleSeconds = 0.1;   // the effects glide to their settings over 50 ms
constexpr int left = 0, right = 1;

using Settings = std::vector<std::pair<const char*, float>>;

struct EffectCase
{
    const char* type;
    Settings settings;
};

modulation::Envelope envelopeOf (const TestAudio& audio, int channel)
{
    return modulation::rmsEnvelope (audio, channel, envelopeWindowSeconds, { settleSeconds, signalSeconds });
}
} // namespace

class ModulationRender : public EffectRenderFixture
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

TEST_F (ModulationRender, ZeroMixOrDepthIsTheDrySignal)
{
    // The other settings as far from neutral as they go: only mix (chorus) or depth (phaser) may
    // keep the effect out of the sound.
    const std::vector<EffectCase> cases {
        { "Chorus", { { "mix", 0.0f }, { "depth", 10.0f }, { "rate", 7.0f }, { "width", 1.0f } } },
        { "Chorus", { { "speedHz", 5.0f }, { "depthMs", 0.2f }, { "mixProportion", 0.0f }, { "width", 0.3f } } },
        { "Phaser", { { "depth", 0.0f }, { "feedback", 0.95f }, { "rate", 3.0f } } },
        { "Phaser", { { "depth", 0.0f }, { "feedback", -0.95f }, { "rate", 0.05f } } },
    };

    auto chord = makeTone (toneHz, signalLevelDb, signalSeconds);
    chord.samples.addFrom (0, 0, makeTone (2400.0, signalLevelDb, signalSeconds).samples, 0, 0, chord.numFrames());
    chord.samples.addFrom (1, 0, makeTone (3100.0, signalLevelDb, signalSeconds).samples, 1, 0, chord.numFrames());
    playSignal (chord);
    const auto dry = render();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto& effect = addEffect (c);
        EXPECT_EQ (countDifferences (render(), dry), 0);
        effect.removeFromTrack();
    }
}

TEST_F (ModulationRender, ModulatesATonesLevelAtTheSetRate)
{
    struct RateCase
    {
        EffectCase effect;
        float rate;
    };

    const std::vector<RateCase> cases {
        { { "Chorus", { { "mix", 0.5f }, { "depth", 1.0f }, { "width", 0.0f } } }, 2.0f },
        { { "Chorus", { { "mix", 0.3f }, { "depth", 1.0f }, { "width", 1.0f } } }, 5.0f },
        { { "Phaser", { { "depth", 1.0f }, { "feedback", 0.0f } } }, 1.0f },
        { { "Phaser", { { "depth", 0.6f }, { "feedback", 0.5f } } }, 4.0f },
    };

    playSignal (makeTone (toneHz, signalLevelDb, signalSeconds));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.effect.type << " at " << c.rate << " Hz");
        auto& effect = addEffect (c.effect);
        ASSERT_TRUE (effect.setParameter ("rate", c.rate));

        const auto audio = render();
        const auto expectedPeriod = 1.0 / c.rate;

        for (int channel : { left, right })
        {
            SCOPED_TRACE (testing::Message() << "channel " << channel);
            const auto envelope = envelopeOf (audio, channel);

            // From a third of the period up, so a modulation at twice the rate would be found too.
            const auto period = modulation::strongestPeriod (envelope, 0.3 * expectedPeriod, 1.5 * expectedPeriod);
            EXPECT_GT (modulation::depth (envelope), 0.3);
            EXPECT_NEAR (period.seconds, expectedPeriod, 0.03 * expectedPeriod);
            EXPECT_GT (period.correlation, 0.9);
        }

        effect.removeFromTrack();
    }
}

TEST_F (ModulationRender, ChorusWidthSpreadsTheChannelsModulationApart)
{
    constexpr float rate = 2.0f;
    constexpr double halfPeriod = 0.5 / rate;

    playSignal (makeTone (toneHz, signalLevelDb, signalSeconds));
    auto& chorus = addEffect ({ "Chorus", { { "mix", 0.5f }, { "depth", 1.0f }, { "rate", rate }, { "width", 0.0f } } });

    // No width: both channels swing together, sample for sample.
    const auto narrow = render();
    EXPECT_EQ (narrow.samples.getNumChannels(), 2);
    EXPECT_TRUE (std::equal (narrow.samples.getReadPointer (left), narrow.samples.getReadPointer (left) + narrow.numFrames(),
                             narrow.samples.getReadPointer (right)));

    // Full width: the right channel runs half a period behind (or ahead of) the left.
    ASSERT_TRUE (chorus.setParameter ("width", 1.0f));
    const auto wide = render();
    const auto leftEnvelope = envelopeOf (wide, left), rightEnvelope = envelopeOf (wide, right);

    EXPECT_LT (modulation::correlationAtLag (leftEnvelope, rightEnvelope, 0), 0.5);
    EXPECT_GT (modulation::correlationAtLag (leftEnvelope, rightEnvelope, modulation::windowsIn (leftEnvelope, halfPeriod)), 0.95);
}

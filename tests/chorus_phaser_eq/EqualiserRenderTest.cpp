// The four-band equaliser on rendered audio: each band's gain lands where its shape puts it (the
// outer bands shelve), the cut presets cut, and "flat" leaves the whole audible range alone.

#include "tests/chorus_phaser_eq/EffectRenderFixture.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
constexpr double toneLevel = -30.0;         // per tone: room for a 24 dB boost of one of them
constexpr double signalSeconds = 0.6;
const TimeRange measured { 0.15, signalSeconds };   // after the filters' start has died away

// Equal-level tones at every frequency of the list, on both channels.
TestAudio makeMultitone (const std::vector<double>& frequencies)
{
    auto signal = makeSilence (signalSeconds, EffectRenderFixture::sampleRate, 2, EffectRenderFixture::bitDepth);

    for (auto frequency : frequencies)
    {
        const auto tone = makeSine (frequency, toneLevel, signalSeconds, EffectRenderFixture::sampleRate, 2, EffectRenderFixture::bitDepth);

        for (int channel = 0; channel < 2; ++channel)
            signal.samples.addFrom (channel, 0, tone.samples, channel, 0, signal.numFrames());
    }

    return signal;
}

// The change in level (dB) of the tone at the frequency from one render to the other.
double gainAt (const TestAudio& processed, const TestAudio& dry, double frequency, int channel)
{
    return toneLevelDb (processed, frequency, measured, channel) - toneLevelDb (dry, frequency, measured, channel);
}

double octavesBetween (double a, double b)
{
    return std::abs (std::log2 (a / b));
}
} // namespace

using EqualiserRender = EffectRenderFixture;

TEST_F (EqualiserRender, EachBandsGainLandsWhereItsShapePutsIt)
{
    // The mid bands are bells: their gain at their centre. The outer bands are shelves: their
    // gain over the whole shelf (measured two octaves and more beyond the corner), half of it in
    // dB at the corner itself.
    enum class Shape { bell, lowShelf, highShelf };

    struct BandCase
    {
        const char* band;
        Shape shape;
        float frequency, gainDb, q;
        double inShelf;     // shelves: a tone well inside the shelf
    };

    const std::vector<double> tones { 20.0, 100.0, 300.0, 500.0, 2000.0, 4000.0, 8000.0, 20000.0 };
    const BandCase cases[] {
        { "low",  Shape::lowShelf,  100.0f,  12.0f,  0.7f, 20.0 },
        { "low",  Shape::lowShelf,  300.0f,  -12.0f, 1.0f, 20.0 },
        { "mid1", Shape::bell,      500.0f,  -24.0f, 2.0f, 0.0 },
        { "mid1", Shape::bell,      2000.0f, 6.0f,   0.5f, 0.0 },
        { "mid2", Shape::bell,      2000.0f, 24.0f,  1.0f, 0.0 },
        { "mid2", Shape::bell,      8000.0f, -6.0f,  4.0f, 0.0 },
        { "high", Shape::highShelf, 4000.0f, -18.0f, 0.7f, 20000.0 },
        { "high", Shape::highShelf, 2000.0f, 9.0f,   1.0f, 20000.0 },
    };

    playSignal (makeMultitone (tones));
    const auto dry = render();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.band << " " << c.gainDb << " dB at " << c.frequency << " Hz, q " << c.q);
        auto& eq = addEffect ("EQ");
        const juce::String band (c.band);
        setParameters (eq, { { (band + "_freq").toRawUTF8(), c.frequency }, { (band + "_gain").toRawUTF8(), c.gainDb },
                             { (band + "_q").toRawUTF8(), c.q } });

        const auto processed = render();

        for (int channel : { 0, 1 })
        {
            if (c.shape == Shape::bell)
            {
                EXPECT_NEAR (gainAt (processed, dry, c.frequency, channel), c.gainDb, 0.5) << "channel " << channel;
            }
            else
            {
                EXPECT_NEAR (gainAt (processed, dry, c.inShelf, channel), c.gainDb, 0.5) << "channel " << channel;
                EXPECT_NEAR (gainAt (processed, dry, c.frequency, channel), c.gainDb / 2.0, 0.5) << "corner, channel " << channel;
            }

            // Not a broadband gain: four octaves away on the side it does not shape, it has all
            // but faded.
            for (auto tone : tones)
            {
                const auto shapedSide = (c.shape == Shape::lowShelf && tone < c.frequency)
                                     || (c.shape == Shape::highShelf && tone > c.frequency);

                if (shapedSide || octavesBetween (tone, c.frequency) < 4.0)
                    continue;

                EXPECT_NEAR (gainAt (processed, dry, tone, channel), 0.0, 1.0) << tone << " Hz, channel " << channel;
            }
        }

        eq.removeFromTrack();
    }
}

TEST_F (EqualiserRender, CutPresetsCutWhatTheyName)
{
    struct CutCase
    {
        const char* preset;
        double frequency, atLeastDb;
    };

    const CutCase cases[] {
        { "high_cut", 16000.0, 9.0 },
        { "low_cut", 30.0, 9.0 },
        { "telephone", 60.0, 8.0 },
        { "telephone", 12000.0, 8.0 },
    };

    playSignal (makeMultitone ({ 30.0, 60.0, 1000.0, 12000.0, 16000.0 }));
    const auto dry = render();

    for (const auto* preset : { "high_cut", "low_cut", "telephone" })
    {
        SCOPED_TRACE (preset);
        auto& eq = addEffect ("EQ");
        ASSERT_TRUE (eq.applyPreset (preset));
        const auto processed = render();

        for (const auto& c : cases)
        {
            if (juce::String (c.preset) != preset)
                continue;

            for (int channel : { 0, 1 })
                EXPECT_LT (gainAt (processed, dry, c.frequency, channel), -c.atLeastDb) << c.frequency << " Hz, channel " << channel;
        }

        eq.removeFromTrack();
    }
}

TEST_F (EqualiserRender, FlatIsUnityFrom20HzTo20kHz)
{
    const std::vector<double> tones { 20.0, 40.0, 80.0, 160.0, 315.0, 630.0, 1250.0, 2500.0, 5000.0, 10000.0, 16000.0, 20000.0 };
    playSignal (makeMultitone (tones));
    const auto dry = render();

    auto& fresh = addEffect ("EQ");
    auto& reset = addEffect ("EQ");     // a strong curve first, then back to flat
    ASSERT_TRUE (reset.applyPreset ("telephone"));
    ASSERT_TRUE (reset.applyPreset ("flat"));
    ASSERT_EQ (fresh.getParameters(), reset.getParameters());

    const auto processed = render();

    for (auto tone : tones)
        for (int channel : { 0, 1 })
            EXPECT_NEAR (gainAt (processed, dry, tone, channel), 0.0, 0.1) << tone << " Hz, channel " << channel;
}

#include <gtest/gtest.h>

#include "tests/server/ServerTestFixture.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
    constexpr double rate = 44100.0;
    constexpr double centrePanDb = -3.01;
    constexpr double clipSeconds = 2.0;     // an export ends with the edit, so the clip carries the tail's room

    // Effects put on a track, set and switched by request, heard in the exported WAV.
    class EffectRequests : public ServerSuite
    {
    protected:
        static inline std::unique_ptr<TemporaryFolder> files;

        static void SetUpTestSuite()
        {
            ServerSuite::SetUpTestSuite();
            files = std::make_unique<TemporaryFolder> ("orvanth-effect-requests");

            // A click at 0.1 s, then silence.
            auto click = makeSilence (clipSeconds, rate);

            for (int channel = 0; channel < click.numChannels(); ++channel)
                click.samples.setSample (channel, (int) (0.1 * rate), 0.5f);

            writeWav (*files / "click.wav", click);
            writeSineWav (*files / "tone.wav", 1000.0, -6.0, clipSeconds, rate);
        }

        static void TearDownTestSuite()
        {
            files.reset();
            ServerSuite::TearDownTestSuite();
        }

        static std::string path (const std::string& name)      { return (*files / name).string(); }

        void expectSuccess (const std::string& address, Args arguments)
        {
            const auto result = exchange (address, std::move (arguments));
            ASSERT_TRUE (result.reply) << address;
            EXPECT_EQ (result.reply->intAt (0), 1) << address << ": " << result.reply->toString() << "\n" << result.log;
        }

        // A track "t" playing the file from the edit's start, with one effect of the type on it.
        void trackWithEffect (const std::string& file, const std::string& type)
        {
            expectSuccess ("/daw/track/add", { std::string ("setup"), std::string ("t") });
            expectSuccess ("/daw/clip/add", { std::string ("setup"), std::string ("t"), path (file), 0.0f,
                                              (float) (clipSeconds * 2.0), std::string ("c") });
            expectSuccess ("/daw/plugin/add", { std::string ("setup"), std::string ("t"), type, std::string ("fx") });
        }

        void setParameter (const std::string& name, float value)
        {
            expectSuccess ("/daw/plugin/param/set", { std::string ("setup"), std::string ("fx"), std::string (""), name, value });
        }

        TestAudio exportEdit (const std::string& name)
        {
            const auto file = path (name);
            expectSuccess ("/daw/export", { std::string ("export"), file, std::string ("wav"), 44100, 0.0f, -1.0f });
            auto audio = readWav (file);
            EXPECT_TRUE (audio.has_value());
            return audio ? *audio : TestAudio {};
        }
    };

    double levelDbAt (const TestAudio& audio, double seconds)
    {
        return peakDb (audio, { seconds - 0.002, seconds + 0.002 }, 0);
    }
}

TEST_F (EffectRequests, DelaySetByRequestEchoesInTheExport)
{
    trackWithEffect ("click.wav", "Delay");
    setParameter ("time", 0.25f);
    setParameter ("fb", -6.0f);
    setParameter ("wet", 0.5f);

    const auto audio = exportEdit ("delay.wav");
    const auto clickDb = levelDbAt (audio, 0.1);
    EXPECT_NEAR (clickDb, juce::Decibels::gainToDecibels (0.25) + centrePanDb, 0.1);

    for (int repeat = 1; repeat <= 4; ++repeat)
        EXPECT_NEAR (levelDbAt (audio, 0.1 + 0.25 * repeat), clickDb - 6.0 * (repeat - 1), 1.0) << "echo " << repeat;

    EXPECT_LT (peakDb (audio, { 0.11, 0.345 }, 0), -90.0) << "nothing between the click and its first echo";

    // Bypassed by request: the click alone.
    setParameter ("bypass", 1.0f);
    const auto bypassed = exportEdit ("delay-bypassed.wav");
    EXPECT_NEAR (levelDbAt (bypassed, 0.1), juce::Decibels::gainToDecibels (0.5) + centrePanDb, 0.1);
    EXPECT_LT (peakDb (bypassed, { 0.11, clipSeconds }, 0), -90.0);
}

TEST_F (EffectRequests, CompressorPresetByRequestSetsTheLevel)
{
    trackWithEffect ("tone.wav", "Compressor");
    expectSuccess ("/daw/plugin/preset/apply", { std::string ("setup"), std::string ("fx"), std::string ("Limiter") });

    // The compressor comes before the fader, so it sees the tone at its own -6 dB; the fader's
    // pan law follows it.
    constexpr double inputDb = -6.0;

    // The limiter: -3 dB threshold, 20:1, no make-up; the tone passes untouched...
    EXPECT_NEAR (peakDb (exportEdit ("limiter.wav"), { 1.0, 1.9 }, 0), inputDb + centrePanDb, 0.5);

    // ...and a -30 dB threshold at 20:1 holds it near the threshold.
    setParameter ("threshold", -30.0f);
    EXPECT_NEAR (peakDb (exportEdit ("limited.wav"), { 1.0, 1.9 }, 0), -30.0 + (inputDb + 30.0) / 20.0 + centrePanDb, 0.5);
}

TEST_F (EffectRequests, ReverbTailOutlastsTheClickInTheExport)
{
    trackWithEffect ("click.wav", "Reverb");
    expectSuccess ("/daw/plugin/preset/apply", { std::string ("setup"), std::string ("fx"), std::string ("cathedral") });

    const auto audio = exportEdit ("reverb.wav");
    EXPECT_GT (rmsDb (audio, { 1.0, 1.2 }), -70.0) << "the cathedral still rings almost a second after the click";

    setParameter ("wet", 0.0f);
    EXPECT_LT (rmsDb (exportEdit ("reverb-dry.wav"), { 0.2, clipSeconds }), -120.0);
}

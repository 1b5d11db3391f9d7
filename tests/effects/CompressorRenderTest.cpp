/*
 * Renders a steady 1 kHz sine through one compressor and checks two things: the level each
 * threshold, ratio and make-up setting settles at, and how fast gain reduction builds and falls
 * away. SetUp adds the compressor before every test, and configure then sets all five controls on
 * that same plugin, so each case in a loop overrides the last. traceReduction turns a rendered
 * output into a gain-reduction curve in 2 ms windows, using a caller-supplied function for the
 * input peak level at each time. ReductionTrace then averages a stretch of that curve or finds the
 * first window where it crosses a bound.
 */
#include "engine/plugins/effects/CompressorPlugin.h"
#include "tests/effects/EffectRenderFixture.h"

#include <cmath>

using namespace orvanth::test;

namespace
{
    constexpr double toneHz = 1000.0;
    constexpr double window = 0.002;    // two periods of the tone

    struct CompressorRenderTest : public EffectRenderFixture
    {
        juce::ReferenceCountedObjectPtr<engine::CompressorPlugin> compressor;

        void SetUp() override    { compressor = addEffect<engine::CompressorPlugin>(); }

        // The compressor takes its threshold as linear gain (-12 dB becomes about 0.251) and its
        // ratio as a reciprocal (4:1 becomes 0.25). The time and output controls are set with
        // synchronous notification, so listeners have seen them before configure returns.
        void configure (float thresholdDb, float ratio, float attackMs, float releaseMs, float outputDb)
        {
            compressor->setThreshold (juce::Decibels::decibelsToGain (thresholdDb));
            compressor->setRatio (1.0f / ratio);
            compressor->attackMs.setParameter (attackMs, juce::sendNotificationSync);
            compressor->releaseMs.setParameter (releaseMs, juce::sendNotificationSync);
            compressor->outputDb.setParameter (outputDb, juce::sendNotificationSync);
        }
    };

    // The gain reduction over time: how far the output lies below the input (whose level is
    // known for each stretch), less the fader's pan law, in 2 ms windows.
    struct ReductionTrace
    {
        std::vector<double> times, reductionDb;

        // Window times are window ends, so the half-window shift keeps windows whose centre falls
        // in (from, to]. Example: from 1.3 and to 1.4 take the windows ending 1.302 to 1.400. With
        // no window in range it returns NaN, which fails any EXPECT_NEAR that uses it.
        double averageOver (double from, double to) const
        {
            double sum = 0.0;
            int count = 0;

            for (size_t i = 0; i < times.size(); ++i)
                if (times[i] > from + window / 2 && times[i] <= to + window / 2)
                    sum += reductionDb[i], ++count;

            return count > 0 ? sum / count : std::nan ("");
        }

        // The first time from `from` on at which the reduction satisfies `reached`.
        std::optional<double> firstTime (double from, const std::function<bool (double)>& reached) const
        {
            // Scans in time order and returns the end of the first qualifying window. Returns an
            // empty optional if no window from `from` on ever qualifies.
            for (size_t i = 0; i < times.size(); ++i)
                if (times[i] >= from && reached (reductionDb[i]))
                    return times[i];

            return {};
        }
    };

    // Reduction is the RMS the output would have uncompressed minus the RMS it has. A sine's RMS
    // is 3.01 dB below its peak, and the fader's centre pan law is added on top. Example: an input
    // peak of -6 dB gives an expected RMS of -9.01 dB plus centrePanDb, and a measured RMS of
    // exactly that means 0 dB of reduction.
    ReductionTrace traceReduction (const TestAudio& output, const std::function<double (double)>& inputPeakDbAt)
    {
        ReductionTrace trace;

        // The input level is looked up at the window's start, so a window that straddles a level
        // step counts with the earlier level. A partial window at the end of the output is
        // dropped.
        for (double t = 0.0; t + window <= output.lengthSeconds(); t += window)
        {
            trace.times.push_back (t + window);   // a window speaks for its end
            trace.reductionDb.push_back (inputPeakDbAt (t) - 3.01 + EffectRenderFixture::centrePanDb
                                         - rmsDb (output, { t, t + window }, 0));
        }

        return trace;
    }
}

// Expected peak is threshold + (input - threshold) / ratio + make-up. Example: the first case
// gives -20 + 14/4 = -16.5 dB. Any case whose threshold lies above the input gets make-up gain
// only.
TEST_F (CompressorRenderTest, SteadyToneSettlesWhereTheRatioPutsIt)
{
    constexpr double inputDb = -6.0;
    placeSignal (makeSine (toneHz, inputDb, 1.5, rate));

    const struct { float thresholdDb, ratio, outputDb; double expectedDb; } cases[] = {
        { -20.0f, 4.0f, 0.0f, -20.0 + 14.0 / 4 },
        { -12.0f, 2.0f, 6.0f, -12.0 + 6.0 / 2 + 6.0 },
        { -30.0f, 10.0f, 3.0f, -30.0 + 24.0 / 10 + 3.0 },
        { -40.0f, 100.0f, 0.0f, -40.0 + 34.0 / 100 },
        { -3.0f, 8.0f, 2.0f, inputDb + 2.0 },            // below the threshold: make-up gain only
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.thresholdDb << ", ratio " << c.ratio << ", out " << c.outputDb);
        configure (c.thresholdDb, c.ratio, 10.0f, 100.0f, c.outputDb);
        const auto audio = render (1.5);

        // The 1.0–1.45 s span starts well after a 10 ms attack has settled and stops before the
        // clip ends at 1.5 s.
        for (int channel : { 0, 1 })
            EXPECT_NEAR (peakDb (audio, { 1.0, 1.45 }, channel), c.expectedDb + centrePanDb, 0.5);
    }
}

TEST_F (CompressorRenderTest, AttackAndReleaseSetHowFastTheGainMoves)
{
    // Quiet (below the threshold), loud for a second, quiet again.
    constexpr double quietDb = -36.0, loudDb = -6.0, loudFrom = 0.4, loudTo = 1.4, end = 2.6;
    auto signal = makeSine (toneHz, quietDb, loudFrom, rate);
    append (signal, makeSine (toneHz, loudDb, loudTo - loudFrom, rate));
    append (signal, makeSine (toneHz, quietDb, end - loudTo, rate));
    placeSignal (signal);

    constexpr float thresholdDb = -24.0f, ratio = 4.0f;
    // (-6 - (-24)) × (1 - 1/4) = 13.5 dB of reduction once the loud stretch has settled.
    const auto fullReductionDb = (loudDb - thresholdDb) * (1.0 - 1.0 / ratio);
    const auto inputAt = [&] (double t) { return t >= loudFrom && t < loudTo ? loudDb : quietDb; };

    // JUCE's ballistics: a step is covered to 1 - e^(-2 pi t / time), so 90% takes this share of the time.
    const auto ninetyPercentShare = std::log (10.0) / juce::MathConstants<double>::twoPi;

    const struct { float attackMs, releaseMs; } cases[] = { { 20.0f, 200.0f }, { 100.0f, 800.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "attack " << c.attackMs << " ms, release " << c.releaseMs << " ms");
        configure (thresholdDb, ratio, c.attackMs, c.releaseMs, 0.0f);
        const auto trace = traceReduction (render (end), inputAt);

        // Settled: the full reduction by the end of the loud stretch, none in the quiet before it.
        EXPECT_NEAR (trace.averageOver (loudTo - 0.1, loudTo), fullReductionDb, 0.5);
        // The quiet level of -36 dB lies below the -24 dB threshold, so no reduction is expected.
        // The span starts at 0.1 s to skip the render's first windows.
        EXPECT_NEAR (trace.averageOver (0.1, loudFrom), 0.0, 0.1);

        const auto attacked = trace.firstTime (loudFrom, [&] (double r) { return r >= 0.9 * fullReductionDb; });
        // Released means back within 10% of the full reduction, about 1.35 dB.
        const auto released = trace.firstTime (loudTo, [&] (double r) { return r <= 0.1 * fullReductionDb; });
        ASSERT_TRUE (attacked.has_value());
        ASSERT_TRUE (released.has_value());

        const auto attackSeconds = *attacked - loudFrom;
        const auto releaseSeconds = *released - loudTo;
        const auto expectedAttack = c.attackMs / 1000.0 * ninetyPercentShare;
        const auto expectedRelease = c.releaseMs / 1000.0 * ninetyPercentShare;
        // The fixed 4 ms is two windows of timing resolution. On top of it, attack is allowed 25%
        // relative error and release 15%.
        EXPECT_NEAR (attackSeconds, expectedAttack, 0.25 * expectedAttack + 0.004);
        EXPECT_NEAR (releaseSeconds, expectedRelease, 0.15 * expectedRelease + 0.004);
    }
}

#include "engine/plugins/fourosc/FourOscEnvelope.h"

#include <gtest/gtest.h>

#include <vector>

// An envelope hands out its levels a block at a time (or skips a block); each block must be,
// bit for bit, the levels one call of next() a sample gives, through every segment and change
// of segment: attack, decay, sustain, release and a quick fade, straight or exponential.
TEST (FourOscEnvelopeBlock, ABlockOfLevelsIsExactlyTheLevelsSampleBySample)
{
    using engine::fourosc::Envelope;

    struct Case { const char* name; bool exponential; int blockSize; bool skipping; };
    const Case cases[] = {
        { "exponential, blocks of 32", true, 32, false },
        { "straight, blocks of 32", false, 32, false },
        { "exponential, odd blocks", true, 7, false },
        { "straight, skipped blocks of 13", false, 13, true },
        { "exponential, skipped blocks of 32", true, 32, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Envelope blockwise, sampleWise;

        for (auto* envelope : { &blockwise, &sampleWise })
        {
            envelope->setSampleRate (48000.0);
            envelope->setSettings ({ 0.01f, 0.02f, 0.6f, 0.015f, c.exponential, 0.001f });
        }

        int mismatches = 0;
        std::vector<float> levels ((size_t) c.blockSize);

        // Note on, held past its decay, off, on again mid-release, then a quick fade to silence.
        const int events[] = { 0, 3000, 3700, 5000 };
        int nextEvent = 0;

        for (int start = 0; start < 6000; start += c.blockSize)
        {
            if (nextEvent < 4 && start >= events[nextEvent])
            {
                for (auto* envelope : { &blockwise, &sampleWise })
                {
                    switch (nextEvent)
                    {
                        case 0: case 2: envelope->noteOn(); break;
                        case 1:         envelope->noteOff(); break;
                        default:        envelope->fastRelease (0.005f); break;
                    }
                }

                ++nextEvent;
            }

            if (c.skipping)
                blockwise.skip (c.blockSize);
            else
                blockwise.next (levels.data(), c.blockSize);

            for (int s = 0; s < c.blockSize; ++s)
            {
                const auto expected = sampleWise.next();
                mismatches += ! c.skipping && levels[(size_t) s] != expected ? 1 : 0;
            }

            mismatches += blockwise.getLevel() != sampleWise.getLevel() || blockwise.getStage() != sampleWise.getStage() ? 1 : 0;
        }

        EXPECT_EQ (mismatches, 0);
        EXPECT_FALSE (blockwise.isActive()) << "the fade should have ended the envelope";
    }
}

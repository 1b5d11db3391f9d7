#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "tests/effects/EffectRenderFixture.h"

#include <cmath>
#include <limits>

using namespace orvanth::test;

namespace
{
    constexpr int blockSize = 256;

    struct EffectSafetyTest : public EffectRenderFixture
    {
        juce::AudioBuffer<float> buffer { 2, blockSize };

        void process (engine::Plugin& effect)
        {
            engine::PluginRenderContext context;
            context.destBuffer = &buffer;
            context.bufferNumSamples = blockSize;
            context.isPlaying = true;
            effect.applyToBuffer (context);
        }

        bool allFinite() const
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        return false;

            return true;
        }
    };
}

// A NaN or an infinity fed into an effect never comes out of it, and does not stay inside it to
// spoil the blocks that follow.
TEST_F (EffectSafetyTest, NonFiniteInputNeverReachesTheOutputNorLingers)
{
    auto reverb = addEffect<engine::ReverbPlugin>();
    auto delay = addEffect<engine::DelayPlugin>();
    auto compressor = addEffect<engine::CompressorPlugin>();
    delay->feedbackDb = 0.0f;
    delay->lengthMs = 2;

    for (engine::Plugin* effect : { (engine::Plugin*) reverb.get(), (engine::Plugin*) delay.get(), (engine::Plugin*) compressor.get() })
    {
        for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (testing::Message() << effect->getName() << " fed " << poison);
            effect->initialise ({ engine::TimePosition(), rate, blockSize });

            buffer.clear();
            buffer.setSample (0, 10, poison);
            process (*effect);
            EXPECT_TRUE (allFinite());

            // Afterwards silence in gives silence out (nothing of the poison kept in a tail).
            for (int block = 0; block < 20; ++block)
            {
                buffer.clear();
                process (*effect);
                ASSERT_TRUE (allFinite());
                EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
            }

            effect->deinitialise();
        }
    }
}

// A plugin that never joined a graph has nothing prepared: it leaves the audio alone.
TEST_F (EffectSafetyTest, UnpreparedEffectLeavesTheAudioAlone)
{
    auto delay = addEffect<engine::DelayPlugin>();
    delay->mix = 1.0f;

    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f);

    process (*delay);
    EXPECT_EQ (buffer.getSample (0, 100), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 100), -0.5f);
}

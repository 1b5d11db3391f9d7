#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "tests/effects/EffectRenderFixture.h"

using namespace orvanth::test;

namespace
{
    struct BypassRenderTest : public EffectRenderFixture {};
}

// A switched-off effect leaves the audio exactly as it was, and switched on it does change it
// (so the comparison means something).
TEST_F (BypassRenderTest, SwitchedOffEffectPassesTheInputSampleForSample)
{
    placeSignal (makeBurst (330.0, -3.0, 0.5));
    const auto untouched = render (1.0);
    ASSERT_GT (peakDb (untouched), -10.0);

    const struct { const char* type; std::function<engine::Plugin::Ptr (BypassRenderTest&)> add; } cases[] = {
        { "reverb", [] (BypassRenderTest& t) { return engine::Plugin::Ptr (t.addEffect<engine::ReverbPlugin>().get()); } },
        { "delay", [] (BypassRenderTest& t) { return engine::Plugin::Ptr (t.addEffect<engine::DelayPlugin>().get()); } },
        { "compressor", [] (BypassRenderTest& t) { return engine::Plugin::Ptr (t.addEffect<engine::CompressorPlugin>().get()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto effect = c.add (*this);
        ASSERT_NE (effect, nullptr);

        EXPECT_GT (maxDifference (untouched, render (1.0)), 0.01f) << "the effect should change this signal";

        effect->setEnabled (false);
        EXPECT_EQ (maxDifference (untouched, render (1.0)), 0.0f);

        effect->deleteFromParent();
    }
}

// Every effect in a chain, exported twice with a render of another length between: the tails,
// delay lines, envelopes and LFOs of the render before never reach the next, so the same edit
// exports the same file.
TEST_F (BypassRenderTest, EveryExportOfAnEditIsTheSame)
{
    placeSignal (makeBurst (330.0, -6.0, 1.0), 0.2);
    addEffect<engine::ReverbPlugin>()->setRoomSize (0.8f);
    addEffect<engine::DelayPlugin>()->feedbackDb = -3.0f;
    addEffect<engine::CompressorPlugin>();
    addEffect<engine::ChorusPlugin>();
    addEffect<engine::PhaserPlugin>();
    addEffect<engine::EqualiserPlugin>()->midGain1 = 6.0f;

    const auto first = render (3.0);
    ASSERT_GT (peakDb (first), -20.0);
    render (1.7);
    EXPECT_EQ (maxDifference (first, render (3.0)), 0.0f);
}

/*
 * Checks that an engine plugin can never reach a wrapper the PluginManager has destroyed. A bare
 * WrapperLink is probed first. Then, on a fixture edit, each way the manager destroys a wrapper is
 * tried, a removal racing a render already inside the wrapper is held open, and forty rounds of
 * add-and-remove run against a rendering thread. Every render goes through renderOneBlock, whose
 * first sample is the wrapper's level while linked and zero once the engine plugin falls back to
 * counting unlinked blocks.
 */
#include "plugins/framework/PluginManager.h"
#include "tests/plugins/EditFixture.h"
#include "tests/plugins/wrappers/TestSynthPlugin.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// Spins, yielding, until the condition holds; it returns false once the deadline passes, so a
// caller's assertion fails instead of hanging.
template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::yield();
    }

    return true;
}

// One block of silence rendered through an engine plugin, as the playback graph does it.
float renderOneBlock (engine::Plugin& plugin)
{
    // Cleared so the first sample is exactly what the plugin adds: 0.5 from a linked TestSynth at
    // level 0.5, and 0.0 when unlinked.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();

    engine::PluginRenderContext context;
    context.destBuffer = &buffer;
    context.bufferNumSamples = buffer.getNumSamples();
    plugin.applyToBuffer (context);

    return buffer.getSample (0, 0);
}
} // namespace

TEST (WrapperLink, AccessFindsTheWrapperUntilTheLinkIsSevered)
{
    TestSynthPlugin wrapper;
    WrapperLink::Ptr link (new WrapperLink (wrapper));

    {
        const WrapperLink::Access access (link.get());
        EXPECT_EQ (access.get(), &wrapper);
        EXPECT_EQ (access.as<TestSynthPlugin>(), &wrapper);
    }

    // After sever, an Access built on the same link yields null, both untyped and through as<>.
    link->sever();
    EXPECT_FALSE (link->isLinked());

    const WrapperLink::Access afterwards (link.get());
    EXPECT_FALSE (afterwards);
    EXPECT_EQ (afterwards.as<TestSynthPlugin>(), nullptr);

    // Severing again, or accessing through no link at all, is harmless.
    link->sever();
    EXPECT_FALSE (WrapperLink::Access (nullptr));
}

class WrapperLinkOnEdit : public EditFixture
{
protected:
    // Optional so the destructor road can destroy the manager mid-test and the loop can build a
    // fresh one.
    std::optional<PluginManager> manager { std::in_place };

    // Destroys the manager, and with it every wrapper, before the fixture itself is torn down.
    void TearDown() override { manager.reset(); }

    engine::Plugin::Ptr addLinkedSynth (const juce::String& id, float level = 0.5f)
    {
        // Returns a null pointer if either the add or the parameter set fails; the level chosen is
        // what a linked render writes.
        if (! manager->addPlugin (track.get(), "TestSynth", id) || ! manager->setPluginParameter (id, "level", level))
            return {};

        return manager->getPlugin (id)->getJucePlugin();
    }

    static int blocksRenderedUnlinked (engine::Plugin& plugin)
    {
        return dynamic_cast<TestSynthEnginePlugin&> (plugin).getNumBlocksRenderedUnlinked();
    }
};

// Every road by which the manager destroys a wrapper must leave its engine plugin, which the
// track (and here the test) still holds, unable to reach the wrapper.
TEST_F (WrapperLinkOnEdit, NoDestroyedWrapperCanBeReachedFromItsEnginePlugin)
{
    const std::pair<const char*, std::function<void (PluginManager&)>> roads[] {
        { "removePlugin", [] (PluginManager& m) { m.removePlugin ("s1"); } },
        { "removeAllPluginsFromTrack", [this] (PluginManager& m) { m.removeAllPluginsFromTrack (track.get()); } },
        { "clearAll", [] (PluginManager& m) { m.clearAll(); } },
        { "loadPluginStates", [this] (PluginManager& m) { m.loadPluginStates (juce::ValueTree ("PluginStates"), edit.get()); } },
        { "destructor", [this] (PluginManager&) { manager.reset(); } },
    };

    for (const auto& [road, destroy] : roads)
    {
        SCOPED_TRACE (road);

        // Only the destructor road leaves the manager empty, so only a road after it needs a new
        // one.
        if (! manager.has_value())
            manager.emplace();

        // Reusing "s1" works because the previous road destroyed that wrapper; the engine plugin
        // is new each round, so its unlinked count starts at zero.
        auto enginePlugin = addLinkedSynth ("s1", 0.5f);
        ASSERT_NE (enginePlugin, nullptr);
        EXPECT_EQ (renderOneBlock (*enginePlugin), 0.5f);

        destroy (*manager);

        EXPECT_EQ (renderOneBlock (*enginePlugin), 0.0f);
        // Exactly the one block rendered after destruction fell through to the unlinked path.
        EXPECT_EQ (blocksRenderedUnlinked (*enginePlugin), 1);
    }
}

TEST_F (WrapperLinkOnEdit, DestroyingAWrapperWaitsForTheRenderAlreadyInsideIt)
{
    auto enginePlugin = addLinkedSynth ("s1");
    ASSERT_NE (enginePlugin, nullptr);
    auto& synth = dynamic_cast<TestSynthEnginePlugin&> (*enginePlugin);

    auto* wrapper = dynamic_cast<TestSynthPlugin*> (manager->getPlugin ("s1"));
    ASSERT_NE (wrapper, nullptr);

    std::atomic<bool> destroyed { false }, renderInside { false }, removalReturned { false };
    std::atomic<bool> destroyedWhileRendering { true };
    std::promise<void> release;
    auto released = release.get_future().share();

    wrapper->destroyed = &destroyed;
    // Parks the render inside the wrapper until released, then records whether the wrapper's
    // destructor had finished by then.
    wrapper->onRender = [&]
    {
        renderInside = true;
        released.wait();
        destroyedWhileRendering = destroyed.load();
    };

    std::thread audioThread ([&] { renderOneBlock (synth); });
    ASSERT_TRUE (waitFor ([&] { return renderInside.load(); }));

    // Once the removal has cut the link it must hold on until the render leaves the wrapper;
    // give it ample time to go wrong, then let the render finish.
    std::atomic<bool> unlinkStarted { false }, finishedBeforeRelease { true };
    std::thread watcher ([&]
    {
        // The link being cut shows the removal has begun; after 100 ms, either flag raised means
        // the removal went on without waiting for the parked render.
        unlinkStarted = waitFor ([&] { return ! synth.isLinkedToWrapper(); });
        std::this_thread::sleep_for (100ms);
        finishedBeforeRelease = destroyed.load() || removalReturned.load();
        release.set_value();
    });

    EXPECT_TRUE (manager->removePlugin ("s1"));
    removalReturned = true;

    watcher.join();
    audioThread.join();

    EXPECT_TRUE (unlinkStarted.load());
    EXPECT_FALSE (finishedBeforeRelease.load());
    EXPECT_FALSE (destroyedWhileRendering.load());
    EXPECT_TRUE (destroyed.load());
    // The parked render still ran through the wrapper, so it is not counted as unlinked.
    EXPECT_EQ (synth.getNumBlocksRenderedUnlinked(), 0);

    // The next block finds no wrapper.
    EXPECT_EQ (renderOneBlock (synth), 0.0f);
    EXPECT_EQ (synth.getNumBlocksRenderedUnlinked(), 1);
}

TEST_F (WrapperLinkOnEdit, RenderingWhileWrappersComeAndGoNeverReachesAGoneWrapper)
{
    for (int round = 0; round < 40; ++round)
    {
        const auto id = "s" + juce::String (round);
        auto enginePlugin = addLinkedSynth (id, 0.5f);
        ASSERT_NE (enginePlugin, nullptr);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::thread audioThread ([&]
        {
            while (! stop.load())
            {
                const auto sample = renderOneBlock (*enginePlugin);
                // A render either reaches the live wrapper (0.5) or finds no link (0.0); any other
                // value means it saw a wrapper in the middle of destruction.
                EXPECT_TRUE (sample == 0.5f || sample == 0.0f);
                ++blocks;
            }
        });

        waitFor ([&] { return blocks.load() > 0; });
        if (round % 2 == 0)
            manager->removePlugin (id);
        else
            manager->clearAll();

        const auto blocksAtRemoval = blocks.load();
        // Two more blocks are needed because one may have been in flight across the removal; the
        // next must start after it and find no wrapper.
        waitFor ([&] { return blocks.load() > blocksAtRemoval + 1; });
        stop = true;
        audioThread.join();

        EXPECT_GT (blocksRenderedUnlinked (*enginePlugin), 0);
    }
}

// The multi-sampler against the real server over UDP: added by name, its state sent as XML with
// one "zones" child, its settings and presets set by request, and the requests it refuses.

#include "tests/server_project/ProjectSuite.h"

namespace orvanth::test
{
namespace
{
// The first argument of every request in this suite; nothing here compares a reply or a log
// against it.
const std::string req = "req";

// Each test drives the server through exchange(), which returns the reply, the log captured during
// it and the messages the server sent out.
class MultiSamplerRequests : public ProjectSuite
{
protected:
    // Requires a reply whose first integer is 1. An ASSERT in this void helper returns only from
    // the helper, so the test goes on after a failed setup step and fails on its own checks later.
    void expectSuccess (const std::string& address, const Args& arguments)
    {
        const auto result = exchange (address, arguments);
        // With no reply at all, the address and the captured log go into the failure text.
        ASSERT_TRUE (result.reply) << address << "\n" << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString() << "\n" << result.log;
    }

    // The state XML of the plugin "ms" that went out with a request.
    static std::unique_ptr<juce::XmlElement> stateOf (const Exchange& result)
    {
        // Only state messages whose first string is the front-end id "ms" count, and the first one
        // wins. A missing second string is parsed as empty text rather than skipped.
        for (const auto& message : result.messagesOn ("/daw/plugin/state"))
            if (message.stringAt (0) == "ms")
                return juce::parseXML (juce::String (message.stringAt (1).value_or ("")));

        // Null when no state for "ms" went out during this exchange; every caller asserts on that
        // first.
        return nullptr;
    }

    // Counts only direct children tagged "zones"; the state must carry exactly one.
    static int zonesChildren (const juce::XmlElement& state)
    {
        int count = 0;

        for (auto* child : state.getChildIterator())
            count += child->hasTagName ("zones") ? 1 : 0;

        return count;
    }
};
} // namespace

TEST_F (MultiSamplerRequests, AddingAMultiSamplerAnswersAndSendsItsState)
{
    // The plugin goes onto track "t", so the track has to exist first.
    expectSuccess ("/daw/track/add", { req, std::string ("t") });

    // Request id, track, plugin type, then the front-end id that names the plugin in its state and
    // in later requests.
    const auto added = exchange ("/daw/plugin/add", { req, std::string ("t"), std::string ("MultiSampler"), std::string ("ms") });
    ASSERT_TRUE (added.reply) << added.log;
    EXPECT_EQ (added.reply->intAt (0), 1) << added.reply->toString();
    EXPECT_TRUE (added.logged ("MultiSamplerPlugin: Initialized with ID ms\n")) << added.log;

    const auto state = stateOf (added);
    ASSERT_NE (state, nullptr) << added.log;
    EXPECT_EQ (state->getStringAttribute ("pluginType"), "MultiSampler");
    EXPECT_EQ (state->getStringAttribute ("frontendId"), "ms");
    EXPECT_EQ (state->getStringAttribute ("crossfadeRange"), "3");
    EXPECT_EQ (zonesChildren (*state), 1);
    EXPECT_EQ (state->getChildByName ("zones")->getNumChildElements(), 0);

    // The engine plugin on the track is the engine's sampler, tagged with the id.
    const auto listed = exchange ("/daw/plugin/list", { std::string ("t") });
    // This request takes only the track name, with no request id in front.
    ASSERT_TRUE (listed.reply) << listed.log;
    EXPECT_TRUE (listed.logged ("Plugin info - Frontend ID: ms, Name: Sampler, Type: sampler\n")) << listed.log;
}

TEST_F (MultiSamplerRequests, SettingsAndPresetsBySetRequestsAreClampedAndSentBack)
{
    expectSuccess ("/daw/track/add", { req, std::string ("t") });
    expectSuccess ("/daw/plugin/add", { req, std::string ("t"), std::string ("MultiSampler"), std::string ("ms") });

    // Request id, plugin id, an empty string, then the name and the value. The log echoes 20.7 as
    // given, while the state shows the clamped 12.
    const auto range = exchange ("/daw/plugin/param/set", { req, std::string ("ms"), std::string (""), std::string ("crossfadeRange"), 20.7f });
    ASSERT_TRUE (range.reply) << range.log;
    EXPECT_EQ (range.reply->intAt (0), 1) << range.log;
    EXPECT_TRUE (range.logged ("MultiSamplerPlugin: Set crossfadeRange to 20.7\n")) << range.log;

    const auto afterRange = stateOf (range);
    ASSERT_NE (afterRange, nullptr) << range.log;
    EXPECT_EQ (afterRange->getStringAttribute ("crossfadeRange"), "12");

    // The preset is found under a mixed-case name, and the log repeats it as given.
    const auto preset = exchange ("/daw/plugin/preset/apply", { req, std::string ("ms"), std::string ("Drumkit") });
    ASSERT_TRUE (preset.reply) << preset.log;
    EXPECT_EQ (preset.reply->intAt (0), 1) << preset.log;
    EXPECT_TRUE (preset.logged ("MultiSamplerPlugin: Applied preset 'Drumkit'\n")) << preset.log;

    const auto afterPreset = stateOf (preset);
    ASSERT_NE (afterPreset, nullptr) << preset.log;
    EXPECT_NEAR (afterPreset->getDoubleAttribute ("velocityCurve"), -0.2, 1.0e-6);
    EXPECT_EQ (zonesChildren (*afterPreset), 1);

    // Refusals: an unknown name, an unknown preset, and a sample, which goes by zone here.
    for (const auto& [address, arguments, logLine] : std::vector<std::tuple<std::string, Args, std::string>> {
             { "/daw/plugin/param/set", { req, std::string ("ms"), std::string (""), std::string ("gain"), 1.0f },
               "MultiSamplerPlugin: Unknown parameter: gain\n" },
             { "/daw/plugin/preset/apply", { req, std::string ("ms"), std::string ("church") }, "MultiSamplerPlugin: Unknown preset: church\n" },
             { "/daw/plugin/param/set", { req, std::string ("ms"), std::string (""), std::string ("sample"), std::string ("/tmp/x.wav") },
               "PluginManager: Plugin is not a sampler: ms\n" } })
    {
        SCOPED_TRACE (address + " " + logLine);
        const auto refused = exchange (address, arguments);
        ASSERT_TRUE (refused.reply) << refused.log;
        // A refusal still gets a reply; only its first integer differs from 1.
        EXPECT_NE (refused.reply->intAt (0), 1) << refused.reply->toString();
        EXPECT_TRUE (refused.logged (logLine)) << refused.log;
    }
}
} // namespace orvanth::test

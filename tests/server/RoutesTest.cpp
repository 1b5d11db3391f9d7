/*
 * Checks Orvanth::getRoutes against the protocol's address list. Every route must name a listed
 * address, none may repeat, each needs a handler, routes must follow the list's order, and every
 * listed address must be routed. A parameterized test also fixes which command lines
 * Application::isHeadlessCommandLine treats as headless.
 */
#include "server/Application.h"
#include "server/Orvanth.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The protocol's addresses in the order the dispatcher must test them.
const std::vector<std::string> protocolOrder {
    "/daw/init", "/daw/play", "/daw/pause", "/daw/stop", "/daw/transport/loop/set", "/daw/transport/loop/region",
    "/daw/position/set", "/daw/bpm/set", "/daw/track/add", "/daw/track/remove", "/daw/track/list", "/daw/track/rename",
    "/daw/clip/add", "/daw/clip/list", "/daw/clip/move", "/daw/clip/resize", "/daw/clip/trim", "/daw/clip/remove",
    "/daw/clip/rename", "/daw/midi/add", "/daw/midi/note/add", "/daw/midi/note/move", "/daw/midi/note/resize",
    "/daw/midi/note/remove", "/daw/midi/clip/clear", "/daw/midi/remove", "/daw/midi/clip/loop/set",
    "/daw/audio/clip/loop/set", "/daw/plugin/add", "/daw/midi/list", "/daw/midi/rename", "/daw/midi/clip/contents",
    "/daw/plugin/remove", "/daw/plugin/enable", "/daw/plugin/list", "/daw/plugin/preset/apply", "/daw/plugin/param/set",
    "/daw/plugin/soundfont/load", "/daw/midi/clip/move", "/daw/midi/clip/resize", "/daw/midi/clip/duplicate",
    "/daw/track/volume/set", "/daw/track/pan/set", "/daw/track/mute/set", "/daw/track/solo/set", "/daw/export",
    "/daw/project/save", "/daw/project/load", "/daw/devices/list", "/daw/devices/settings/get", "/daw/devices/set",
    "/daw/devices/samplerate/set", "/daw/devices/buffersize/set"
};

TEST (RequestRoutes, FollowTheProtocolOrderWithEachAddressOnce)
{
    // Guards the list itself, so a change to its length fails here before any route is checked.
    ASSERT_EQ (protocolOrder.size(), 53u);

    size_t previous = 0;
    bool first = true;
    std::set<std::string> seen;

    for (const auto& route : Orvanth::getRoutes())
    {
        const std::string address (route.address);
        const auto position = std::find (protocolOrder.begin(), protocolOrder.end(), address);

        ASSERT_NE (position, protocolOrder.end()) << address << " is not a protocol address";
        // set::insert sets .second to false when the address is already present, which marks a
        // repeat.
        ASSERT_TRUE (seen.insert (address).second) << address << " appears twice";
        ASSERT_NE (route.handler, nullptr) << address;

        const auto index = (size_t) (position - protocolOrder.begin());
        // Indices must rise strictly from one route to the next; gaps are allowed here, and the
        // next test checks that every address is covered.
        EXPECT_TRUE (first || index > previous) << address << " is out of order";
        previous = index;
        first = false;
    }
}

TEST (RequestRoutes, CoverEveryProtocolAddress)
{
    std::set<std::string> routed;

    for (const auto& route : Orvanth::getRoutes())
        routed.insert (route.address);

    // In a std::set, count is either 0 or 1, so this fails only for an address with no route.
    for (const auto& address : protocolOrder)
        EXPECT_TRUE (routed.count (address) == 1) << address << " has no handler";
}

// One command line and whether it should count as headless; name labels the generated test.
struct HeadlessCase
{
    const char* name;
    const char* commandLine;
    bool headless;
};

class HeadlessCommandLine : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P (HeadlessCommandLine, IsAnyOccurrenceOfEitherFlag)
{
    EXPECT_EQ (Application::isHeadlessCommandLine (GetParam().commandLine), GetParam().headless);
}

// The flags match as case-sensitive substrings anywhere in the line, even inside other words
// ("foo--headlessbar"), and an empty line is not headless.
INSTANTIATE_TEST_SUITE_P (Cases, HeadlessCommandLine,
                          ::testing::Values (HeadlessCase { "Headless", "--headless", true },
                                             HeadlessCase { "NoUi", "--no-ui", true },
                                             HeadlessCase { "NoUiInsideAWord", "-x --no-uiplease", true },
                                             HeadlessCase { "HeadlessInsideAWord", "foo--headlessbar", true },
                                             HeadlessCase { "CapitalHeadless", "--Headless", false },
                                             HeadlessCase { "CapitalNoUi", "--NO-UI", false },
                                             HeadlessCase { "Empty", "", false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace

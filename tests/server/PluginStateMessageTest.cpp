/*
 * Checks that sendPluginStateViaOSC sends "/daw/plugin/state" to a local test client, carrying the
 * plugin id and the tree's XML text, and that an invalid tree sends nothing. SetUp connects a JUCE
 * OSC sender to the client's receive port before each test sends.
 */
#include "server/OscSend.h"
#include "tests/support/OscTestClient.h"

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;
using orvanth::test::OscTestClient;

class PluginStateMessage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (client.isListening());
        ASSERT_TRUE (sender.connect ("127.0.0.1", client.getReceivePort()));
    }

    // A port of the system's choosing: this test does not need the protocol's ports.
    OscTestClient client { 1, 0 };
    juce::OSCSender sender;
};

TEST_F (PluginStateMessage, CarriesTheIdAndTheStateAsXmlText)
{
    juce::ValueTree state ("PLUGIN");
    state.setProperty ("type", "reverb", nullptr);
    state.setProperty ("frontendId", "p1", nullptr);
    state.setProperty ("roomSize", 0.5, nullptr);

    sendPluginStateViaOSC (sender, "p1", state);

    const auto message = client.waitFor ("/daw/plugin/state", 5s);
    ASSERT_TRUE (message);
    ASSERT_EQ (message->typeTags(), "ss");
    EXPECT_EQ (message->stringAt (0), "p1");
    EXPECT_EQ (message->stringAt (1), state.createXml()->toString().toStdString());
    // The XML text must start with the standard declaration followed by CRLF; rfind from position
    // 0 returns 0 only when that text is a prefix.
    EXPECT_EQ (message->stringAt (1)->rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
}

TEST_F (PluginStateMessage, SendsNothingForAnInvalidTree)
{
    sendPluginStateViaOSC (sender, "p1", juce::ValueTree());
    // Nothing arriving within a 200 ms window counts as nothing sent.
    EXPECT_TRUE (client.collectFor (200ms).empty());
}
} // namespace

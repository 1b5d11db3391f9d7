// Request latency of the real server against a bare echo server, in the same run.
//
// Both sides use the same JUCE pieces: a receiver on 127.0.0.1:9000 whose listener runs on the
// message thread, and a sender to 127.0.0.1:9001. The echo answers every message at once with one
// message. The server, on an edit of 16 tracks and with its log on, answers two requests:
// "/daw/track/mute/set", a request with a single reply (goal: p50 at most 1.5x and p99 at most 2x
// the echo's), and "/daw/track/list", whose reply is followed by one notice per track (goal: p99
// at most 3x). The time is taken from sending a request to receiving its reply; the track notices
// that follow a reply are read before the next request and not timed.
//
// Run with no arguments. "--echo" makes this program the echo server (started by the run itself).

#include "tests/support/ChildProcess.h"
#include "tests/support/OscTestClient.h"
#include "tests/support/ServerProcess.h"

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using orvanth::test::OscMessage;
using orvanth::test::OscTestClient;

constexpr int roundTrips = 10000;
constexpr int warmUpRoundTrips = 200;
constexpr int tracksInEdit = 16;
constexpr int echoRequestPort = 9000;
constexpr int replyPort = 9001;

//==============================================================================
class EchoServer  : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    bool start()
    {
        if (! socket.bindToPort (echoRequestPort, "127.0.0.1") || ! receiver.connectToSocket (socket))
            return false;

        receiver.addListener (this);
        return sender.connect ("127.0.0.1", replyPort);
    }

private:
    void oscMessageReceived (const juce::OSCMessage& message) override
    {
        if (message.getAddressPattern().toString() == "/bench/quit")
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        juce::OSCMessage reply (message.getAddressPattern().toString() + "/response");
        reply.addInt32 (1);

        for (const auto& argument : message)
            reply.addArgument (argument);

        sender.send (reply);
    }

    juce::DatagramSocket socket { false };
    juce::OSCReceiver receiver;
    juce::OSCSender sender;
};

int runEchoServer()
{
    juce::ScopedJuceInitialiser_GUI juce;
    EchoServer echo;

    if (! echo.start())
        return 1;

    std::puts ("echo ready");
    std::fflush (stdout);
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

//==============================================================================
struct Latencies
{
    double p50Micros = 0.0;
    double p99Micros = 0.0;
    int lost = 0;
};

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto index = (size_t) std::min ((double) values.size() - 1.0, fraction * (double) values.size());
    return values[index];
}

using RequestArguments = std::function<std::vector<orvanth::test::OscArgument> (const std::string& requestId, int index)>;

std::vector<orvanth::test::OscArgument> onlyTheRequestId (const std::string& requestId, int)
{
    return { requestId };
}

// A track's mute switched on and off, as a front end's mixer does.
std::vector<orvanth::test::OscArgument> muteOfTheLastTrack (const std::string& requestId, int index)
{
    return { requestId, "track" + std::to_string (tracksInEdit - 1), (std::int32_t) (index % 2) };
}

// Sends the request, times the reply, then reads the follow-up messages it is known to bring.
Latencies measure (OscTestClient& client, const std::string& address, int followUps,
                   const RequestArguments& arguments = onlyTheRequestId)
{
    std::vector<double> micros;
    micros.reserve (roundTrips);
    Latencies result;

    for (int i = 0; i < warmUpRoundTrips + roundTrips; ++i)
    {
        std::string requestId ("r");
        requestId += std::to_string (i);
        const auto sent = std::chrono::steady_clock::now();
        client.send (address, arguments (requestId, i));

        const auto reply = client.waitFor (address + "/response", 2s);
        const auto received = std::chrono::steady_clock::now();

        if (! reply)
        {
            ++result.lost;
            client.clear();
            continue;
        }

        for (int f = 0; f < followUps; ++f)
            client.receive (2s);

        if (i >= warmUpRoundTrips)
            micros.push_back (std::chrono::duration<double, std::micro> (received - sent).count());
    }

    result.p50Micros = percentile (micros, 0.50);
    result.p99Micros = percentile (micros, 0.99);
    return result;
}

std::string ownDirectory()
{
    char path[4096] = {};
    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
    const std::string self (path, length > 0 ? (size_t) length : 0);
    return self.substr (0, self.rfind ('/'));
}

std::string ownPath()
{
    return ownDirectory() + "/bench_osc_roundtrip";
}

int runBenchmark()
{
    OscTestClient client;

    if (! client.isListening())
    {
        std::puts ("port 9001 is in use; stop other servers and tests first");
        return 1;
    }

    // The bare echo.
    Latencies echo;
    {
        orvanth::test::ChildProcess echoProcess;

        if (! echoProcess.start ({ ownPath(), "--echo" }, orvanth::test::ChildProcess::environmentWith ({}, {}), {}))
        {
            std::puts ("could not start the echo server");
            return 1;
        }

        // Wait until it answers.
        bool answered = false;

        for (int attempt = 0; attempt < 100 && ! answered; ++attempt)
        {
            client.send ("/bench/ping");
            answered = client.waitFor ("/bench/ping/response", 100ms).has_value();
        }

        if (! answered)
        {
            std::puts ("the echo server does not answer");
            return 1;
        }

        client.clear();
        echo = measure (client, "/daw/track/mute/set", 0, muteOfTheLastTrack);
        client.send ("/bench/quit");
        echoProcess.stop (5000ms);
    }

    // The real server with 16 tracks and its log on.
    Latencies mute, list;
    {
        orvanth::test::ServerProcessOptions options;

        if (std::getenv ("ORVANTH_BINARY") == nullptr)
            options.binary = ownDirectory() + "/orvanth";

        orvanth::test::ServerProcess process (options);

        if (! process.start() || ! process.waitForReady (client))
        {
            std::printf ("could not start the server: %s\n", process.getLastError().c_str());
            return 1;
        }

        for (int t = 0; t < tracksInEdit; ++t)
            client.request ("/daw/track/add", { std::string ("setup"), "track" + std::to_string (t) });

        client.clear();
        mute = measure (client, "/daw/track/mute/set", 0, muteOfTheLastTrack);
        list = measure (client, "/daw/track/list", tracksInEdit);
        process.stop();
    }

    const auto verdict = [] (bool met) { return met ? "MET" : "NOT MET"; };
    const auto muteP50 = mute.p50Micros / echo.p50Micros;
    const auto muteP99 = mute.p99Micros / echo.p99Micros;
    const auto listP50 = list.p50Micros / echo.p50Micros;
    const auto listP99 = list.p99Micros / echo.p99Micros;

    std::printf ("round trips: %d each (after %d to warm up); server edit: %d tracks, log on\n",
                 roundTrips, warmUpRoundTrips, tracksInEdit);
    std::printf ("bare JUCE OSC echo:          p50 %8.1f us   p99 %8.1f us   lost %d\n", echo.p50Micros, echo.p99Micros, echo.lost);
    std::printf ("server /daw/track/mute/set:  p50 %8.1f us   p99 %8.1f us   lost %d\n", mute.p50Micros, mute.p99Micros, mute.lost);
    std::printf ("server /daw/track/list:      p50 %8.1f us   p99 %8.1f us   lost %d\n", list.p50Micros, list.p99Micros, list.lost);
    std::printf ("single reply / echo:         p50 %8.2f x    p99 %8.2f x    goal: p50 at most 1.5x, p99 at most 2x: %s\n",
                 muteP50, muteP99, verdict (muteP50 <= 1.5 && muteP99 <= 2.0 && mute.lost == 0));
    std::printf ("track list / echo:           p50 %8.2f x    p99 %8.2f x    goal: p99 at most 3x: %s\n",
                 listP50, listP99, verdict (listP99 <= 3.0 && list.lost == 0));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && std::string (argv[1]) == "--echo")
        return runEchoServer();

    return runBenchmark();
}

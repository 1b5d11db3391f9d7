/*
 * Tests the JACK test server helper. One test starts two servers under different private names,
 * finds the dummy system ports and stops one while the other keeps accepting clients. A
 * parameterised test opens JUCE's JACK device against a server set to a given rate and period, and
 * checks that audio blocks arrive at that size.
 */
#include "tests/support/JackDummyServer.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
// This audio callback writes silence and counts blocks; its counters are atomics because the audio
// thread writes them while the test thread reads them.
class CountingCallback : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                std::fill (outputs[channel], outputs[channel] + numSamples, 0.0f);
        blockSize = numSamples;
        ++blocks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
    std::atomic<int> blockSize { 0 };
};

// Polls every 10 ms; a condition that already holds at the first check returns true even with a
// zero timeout.
bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (10ms);
    }
    return true;
}

struct DeviceCase
{
    int sampleRate;
    int period;
};

// Lets GoogleTest print a case as, for example, 48000Hz/512 in failure messages.
void PrintTo (const DeviceCase& c, std::ostream* os) { *os << c.sampleRate << "Hz/" << c.period; }
} // namespace

TEST (JackDummyServer, StartsUnderAPrivateNameAndStops)
{
    JackDummyServer server;
    EXPECT_EQ (server.getName().rfind ("orvanth-test-", 0), 0u);
    ASSERT_TRUE (server.start()) << server.getLastError();

    const auto ports = server.listPorts();
    EXPECT_NE (std::find (ports.begin(), ports.end(), "system:playback_1"), ports.end());
    EXPECT_NE (std::find (ports.begin(), ports.end(), "system:capture_1"), ports.end());

    // A second server under another name runs beside it.
    JackDummyServer other;
    EXPECT_NE (other.getName(), server.getName());
    ASSERT_TRUE (other.start()) << other.getLastError();

    const auto status = server.stop();
    EXPECT_FALSE (status.killedAfterTimeout) << status.describe();
    EXPECT_FALSE (server.isRunning());
    EXPECT_FALSE (server.acceptsClients());
    EXPECT_TRUE (other.acceptsClients());
}

class JackDeviceThroughJuce : public ::testing::TestWithParam<DeviceCase>
{
};

TEST_P (JackDeviceThroughJuce, OpensAtTheServersRateAndPeriodAndRuns)
{
    JackDummyServer::Options options;
    options.sampleRate = GetParam().sampleRate;
    options.period = GetParam().period;
    JackDummyServer server (options);
    ASSERT_TRUE (server.start()) << server.getLastError();
    // This is called before JUCE's device manager is created and its JACK type is scanned below.
    server.exportToThisProcess();

    juce::AudioDeviceManager manager;
    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;
    ASSERT_NE (jack, nullptr) << "JUCE was built without JACK";

    // Device names are filled in only by a scan, so getDeviceNames must come after scanForDevices.
    jack->scanForDevices();
    const auto outputs = jack->getDeviceNames (false);
    ASSERT_TRUE (outputs.contains ("system")) << outputs.joinIntoString (", ");

    manager.setCurrentAudioDeviceType ("JACK", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "system";
    setup.inputDeviceName = "system";
    // Asks for two inputs and two outputs with no saved state and no fallback to a default device,
    // so failing to open "system" shows as an error string.
    const auto error = manager.initialise (2, 2, nullptr, false, {}, &setup);
    ASSERT_TRUE (error.isEmpty()) << error;

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isOpen());
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getCurrentSampleRate(), (double) options.sampleRate);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), options.period);

    CountingCallback callback;
    manager.addAudioCallback (&callback);
    // Waits for more than ten blocks, for up to 20 s, so the check does not depend on how quickly
    // the dummy clock starts.
    EXPECT_TRUE (waitUntil ([&] { return callback.blocks > 10; }, 20s)) << "the dummy clock did not run";
    EXPECT_EQ (callback.blockSize, options.period);
    // The callback is a local declared after the manager, so it is destroyed first and must be
    // removed from the manager before then.
    manager.removeAudioCallback (&callback);
    manager.closeAudioDevice();

    EXPECT_FALSE (server.stop().killedAfterTimeout);
}

INSTANTIATE_TEST_SUITE_P (Rates, JackDeviceThroughJuce,
                          ::testing::Values (DeviceCase { 48000, 512 }, DeviceCase { 44100, 256 }),
                          [] (const auto& testCase)
                          {
                              // Test names may hold only letters, digits and underscores, so these
                              // read 48000Hz_512 and 44100Hz_256.
                              return std::to_string (testCase.param.sampleRate) + "Hz_"
                                     + std::to_string (testCase.param.period);
                          });

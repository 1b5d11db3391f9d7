/*
 * Starts a dummy JACK server at a period of 256 frames, opens the system JACK device on it and
 * lets a recorder callback note the length of each block it is handed. The test then asks the
 * server for four new periods in turn. After each change it waits until the device reports the new
 * buffer size, clears the recorder through its restart flag, and waits for 64 fresh blocks. Each
 * of those blocks must hold exactly the new period, and the start and stop counts must stay at one
 * and zero.
 */
#include <gtest/gtest.h>

#include "tests/playback/MessageLoopPump.h"
#include "tests/playback/SystemJackDevice.h"
#include "tests/support/JackDummyServer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    // Notes how long each block the device hands over is, and the device's starts and stops.
    class BlockRecorder  : public juce::AudioIODeviceCallback
    {
    public:
        struct Block
        {
            int numSamples = 0;
        };

        // Only the first 64 counted blocks after a restart are kept; later ones are not written,
        // so the test reads a fixed window.
        static constexpr size_t capacity = 64;
        std::array<Block, capacity> blocks;
        // Written only by the audio thread and read by the test thread; it is raised only after
        // the block at that index is stored.
        std::atomic<size_t> numBlocks { 0 };
        // Set by the test and taken back by the callback with an exchange, so exactly one block
        // sees it.
        std::atomic<bool> restart { false };
        std::atomic<int> starts { 0 }, stops { 0 };

        void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            // The outputs are cleared each block, so the device plays silence.
            for (int channel = 0; channel < numOutputs; ++channel)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

            // The block in progress when the test asked may be the last of the old period.
            if (restart.exchange (false))
            {
                // The flagged block itself is not counted; counting starts again with the next
                // one.
                numBlocks = 0;
                return;
            }

            // Blocks without inputs or outputs, or arriving once the array is full, are left out.
            if (const auto index = numBlocks.load(); index < capacity && numInputs > 0 && numOutputs > 0)
            {
                blocks[index] = { numSamples };
                numBlocks = index + 1;
            }
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override    { ++starts; }
        void audioDeviceStopped() override                              { ++stops; }
    };
}

// After the server changes its period, each cycle reaches the callback whole, in one block of
// the new period, and the callback plays straight on: it is neither stopped nor started again.
TEST (JackDevicePeriod, EveryCycleReachesTheCallbackWholeWithoutARestart)
{
    constexpr int openingPeriod = 256;

    JackDummyServer::Options options;
    options.period = openingPeriod;
    JackDummyServer jack (options);
    ASSERT_TRUE (jack.start()) << jack.getLastError();
    jack.exportToThisProcess();

    SystemJackDevice system;
    auto& device = system.device;
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open (SystemJackDevice::stereo(), SystemJackDevice::stereo(), 48000.0, openingPeriod), juce::String());

    BlockRecorder recorder;
    device->start (&recorder);
    // Eight blocks at the opening period show the device is playing before any change.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.numBlocks.load() >= 8; }));
    ASSERT_EQ (recorder.starts.load(), 1);

    // The periods go both above and below the opening 256, including two sizes smaller than it.
    for (const int period : { 1024, 64, 2048, 512 })
    {
        SCOPED_TRACE ("period " + std::to_string (period));
        ASSERT_TRUE (jack.changePeriod (period)) << jack.getLastError();

        // The recorder is cleared only after the device reports the new size; otherwise the window
        // could start with old-period blocks.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return device->getCurrentBufferSizeSamples() == period; }));
        recorder.restart = true;
        // Both conditions are needed: the restart must have been taken and the window filled
        // since.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! recorder.restart.load() && recorder.numBlocks.load() == BlockRecorder::capacity; }));

        for (size_t i = 0; i < BlockRecorder::capacity; ++i)
        {
            const auto& block = recorder.blocks[i];
            // The first block of the wrong length ends the test.
            ASSERT_EQ (block.numSamples, period) << "block " << i;
        }

        EXPECT_EQ (recorder.starts.load(), 1) << "the callback was started again";
        EXPECT_EQ (recorder.stops.load(), 0) << "the callback was stopped";
    }

    device->stop();
    device->close();
}

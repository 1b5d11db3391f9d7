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
    // Notes where each block the device hands over starts in the JACK ports' buffers, and how long it is.
    class BlockRecorder  : public juce::AudioIODeviceCallback
    {
    public:
        struct Block
        {
            const float* input = nullptr;
            float* output = nullptr;
            int numSamples = 0;
        };

        static constexpr size_t capacity = 512;
        std::array<Block, capacity> blocks;
        std::atomic<size_t> numBlocks { 0 };
        std::atomic<int> startedPeriod { 0 };

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int channel = 0; channel < numOutputs; ++channel)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

            if (const auto index = numBlocks.load(); index < capacity && numInputs > 0 && numOutputs > 0)
            {
                blocks[index] = { inputs[0], outputs[0], numSamples };
                numBlocks = index + 1;
            }
        }

        // The device holds the callback back until this has returned: no block is being noted.
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override
        {
            numBlocks = 0;
            startedPeriod = device->getCurrentBufferSizeSamples();
        }

        void audioDeviceStopped() override {}
    };
}

// After the server changes its period, each cycle reaches the callback whole and in order: one
// block at a period no larger than the one the device opened with, else consecutive pieces of at
// most that size, each starting in the ports' buffers where the one before ended.
TEST (JackDevicePeriod, EveryCycleReachesTheCallbackWholeInPiecesNoLargerThanTheFirstBlock)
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
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.numBlocks.load() >= 8; }));

    for (const int period : { 1024, 64, 2048, 512 })
    {
        SCOPED_TRACE ("period " + std::to_string (period));
        ASSERT_TRUE (jack.changePeriod (period)) << jack.getLastError();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.startedPeriod.load() == period && recorder.numBlocks.load() == BlockRecorder::capacity; }));

        const auto piece = std::min (period, openingPeriod);
        const auto& first = recorder.blocks.front();
        int offset = 0;

        for (const auto& block : recorder.blocks)
        {
            ASSERT_EQ (block.numSamples, piece) << "at offset " << offset;
            ASSERT_EQ (block.input, first.input + offset) << "at offset " << offset;
            ASSERT_EQ (block.output, first.output + offset) << "at offset " << offset;
            offset = (offset + block.numSamples) % period;
        }
    }

    device->stop();
    device->close();
}

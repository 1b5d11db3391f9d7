// Allocations on the audio thread while the JACK server changes its period under a playing edit:
// the render is prepared for the new size on the message thread, so the device thread allocates
// nothing, before, during or after the change. Its own executable: it replaces operator new.

#include <gtest/gtest.h>

#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/JackDummyServer.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

namespace juce
{
    // JUCE's own step of its message loop (the tests have no loop of their own running).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // Set on the thread that renders the edit's blocks, by the marker below.
    thread_local bool isAudioThread = false;
    std::atomic<int> allocationsOnAudioThread { 0 };

    void* allocateOrNull (std::size_t size, std::size_t alignment = 0) noexcept
    {
        if (isAudioThread)
            allocationsOnAudioThread.fetch_add (1);

        size = size == 0 ? 1 : size;

        if (alignment <= alignof (std::max_align_t))
            return std::malloc (size);

        return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    }

    void* allocate (std::size_t size, std::size_t alignment = 0)
    {
        if (auto* memory = allocateOrNull (size, alignment))
            return memory;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                           { return allocate (size); }
void* operator new[] (std::size_t size)                                         { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment)               { return allocate (size, (std::size_t) alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)             { return allocate (size, (std::size_t) alignment); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept           { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept         { return allocateOrNull (size); }
void operator delete (void* memory) noexcept                                    { std::free (memory); }
void operator delete[] (void* memory) noexcept                                  { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept                       { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept                     { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept                  { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept                { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept     { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept   { std::free (memory); }

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    // Marks the thread that renders it, and notes the size of the blocks it sees.
    class AudioThreadMarker  : public engine::Plugin
    {
    public:
        static inline const char* xmlTypeName = "audioThreadMarker";

        explicit AudioThreadMarker (engine::PluginCreationInfo info) : engine::Plugin (info) {}

        juce::String getName() const override           { return "Audio thread marker"; }
        juce::String getPluginType() const override     { return xmlTypeName; }
        void initialise (const engine::PluginInitialisationInfo&) override {}

        void applyToBuffer (const engine::PluginRenderContext& context) override
        {
            isAudioThread = true;
            lastBlockSize.store (context.bufferNumSamples);
            blocks.fetch_add (1);
        }

        std::atomic<int> lastBlockSize { 0 }, blocks { 0 };
    };

    // Runs the message loop until the condition holds or the time is up.
    bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            std::this_thread::sleep_for (2ms);
        }

        return true;
    }
}

TEST (AudioThreadAllocations, NoneWhileTheServerChangesItsPeriodUnderAPlayingSynthAndEcho)
{
    JackDummyServer::Options options;
    options.sampleRate = 48000;
    options.period = 256;
    JackDummyServer jack (options);
    ASSERT_TRUE (jack.start()) << jack.getLastError();
    jack.exportToThisProcess();

    TemporaryFolder home;
    ::setenv ("HOME", home.path().c_str(), 1);

    {
        EditFixture fixture;
        auto& edit = *fixture.edit;
        auto& devices = fixture.engine.getDeviceManager();
        devices.initialise (0, 2);
        ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr) << "no device opened";

        // A synth holding a chord through an echo, and the marker last.
        auto track = fixture.addTrack();
        track->pluginList.insertPlugin (edit.getPluginCache().createNewPlugin (engine::FourOscPlugin::xmlTypeName), 0);
        auto clip = track->insertMIDIClip ("chord", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (60.0)));

        for (int note : { 48, 55, 60, 64 })
            clip->getSequence().addNote (note, engine::BeatPosition(), engine::BeatDuration::fromBeats (100.0), 100, 0, nullptr);

        track->pluginList.insertPlugin (edit.getPluginCache().createNewPlugin (engine::DelayPlugin::xmlTypeName), 1);

        auto& registry = edit.engine.getPluginManager();
        registry.createBuiltInType<AudioThreadMarker>();
        auto markerPlugin = edit.getPluginCache().createNewPlugin (AudioThreadMarker::xmlTypeName);
        auto* marker = dynamic_cast<AudioThreadMarker*> (markerPlugin.get());
        ASSERT_NE (marker, nullptr);
        track->pluginList.insertPlugin (markerPlugin, -1);

        if (auto* player = devices.getPlaybackContext (edit))
            player->rebuildNow();

        edit.getTransport().play (false);
        ASSERT_TRUE (pumpUntil ([&] { return marker->blocks.load() > 50; })) << "the edit never played";

        // What playing up to here allocated is the start's business; from now on nothing may.
        allocationsOnAudioThread = 0;

        for (int period : { 1024, 64 })
        {
            SCOPED_TRACE (period);
            ASSERT_TRUE (jack.changePeriod (period)) << jack.getLastError();
            ASSERT_TRUE (pumpUntil ([&] { return marker->lastBlockSize.load() == period; })) << marker->lastBlockSize.load();

            const auto blocksAtNewSize = marker->blocks.load();
            ASSERT_TRUE (pumpUntil ([&] { return marker->blocks.load() > blocksAtNewSize + 50; }));
            EXPECT_EQ (devices.deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), period);
        }

        edit.getTransport().stop (false, false, true);
        EXPECT_EQ (allocationsOnAudioThread.load(), 0);
    }

    jack.stop();
}

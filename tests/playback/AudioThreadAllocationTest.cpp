// Allocations on the audio thread while the JACK server changes its period under a playing edit:
// the render, and the device manager's scratch buffer, are ready for the largest period when the
// device starts, and each cycle reaches them whole, so the audio threads allocate nothing,
// before, during or after the change. Beside the synth play a SoundFont player with its reverb
// and chorus on (FluidSynth's effects mixer runs an OpenMP region every block) and a sampler.
//
// Its own executable: it counts every heap allocation of the process, C++ and C alike (JUCE's
// buffers come from malloc). The plain build defines the C allocation functions here, in front
// of glibc's; a sanitizer build must keep its own allocator and is asked for a hook instead.

#include <gtest/gtest.h>

#include "engine/devices/DeviceManager.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "engine/plugins/sampler/SamplerPlugin.h"
#include "plugins/instruments/FluidSynthPlugin.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "tests/instruments/GeneratedSoundFont.h"
#include "tests/playback/MessageLoopPump.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/JackDummyServer.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define ORVANTH_SANITIZER_ALLOCATOR 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define ORVANTH_SANITIZER_ALLOCATOR 1
 #endif
#endif

namespace
{
    // Set on the device's process thread and on the thread that renders the edit's track, by the
    // markers below; render workers are known by the name their pool gives them.
    thread_local bool isAudioThread = false;
    std::atomic<int> allocationsOnAudioThread { 0 };
    std::atomic<const char*> firstAllocationKind { nullptr };
    std::atomic<std::size_t> firstAllocationSize { 0 };

    bool onAudioThread() noexcept
    {
        if (isAudioThread)
            return true;

        // The kernel's copy of the name: no allocation, no interceptor of a sanitizer.
        char name[16] = {};

        if (syscall (SYS_prctl, PR_GET_NAME, name, 0, 0, 0) == 0 && std::strncmp (name, "Render worker", 13) == 0)
            isAudioThread = true;

        return isAudioThread;
    }

    void noteAllocation (const char* kind, std::size_t size) noexcept
    {
        if (! onAudioThread())
            return;

        if (allocationsOnAudioThread.fetch_add (1) == 0)
        {
            firstAllocationKind = kind;
            firstAllocationSize = size;
        }
    }

    void resetAllocationCount() noexcept
    {
        allocationsOnAudioThread = 0;
        firstAllocationKind = nullptr;
        firstAllocationSize = 0;
    }

    std::string describeAllocations()
    {
        const auto count = allocationsOnAudioThread.load();

        if (count == 0)
            return "none";

        const auto* kind = firstAllocationKind.load();
        return std::to_string (count) + ", the first a " + (kind != nullptr ? kind : "?") + " of "
                 + std::to_string (firstAllocationSize.load()) + " bytes";
    }
}

#if ORVANTH_SANITIZER_ALLOCATOR

// GCC ships no <sanitizer/allocator_interface.h>; its runtimes have the function all the same.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
    // The sanitizer's allocator serves new, malloc and the rest: one hook sees them all.
    void countAllocation (const volatile void*, std::size_t size)   { noteAllocation ("heap allocation", size); }
    void ignoreFree (const volatile void*)                          {}

    const bool allocationHookInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreFree) != 0;
}

#else

// glibc's own entry points: calling them, rather than looking the public names up, cannot
// come back here.
extern "C"
{
    void* __libc_malloc (std::size_t) noexcept;
    void* __libc_calloc (std::size_t, std::size_t) noexcept;
    void* __libc_realloc (void*, std::size_t) noexcept;
    void* __libc_memalign (std::size_t, std::size_t) noexcept;
    void* __libc_valloc (std::size_t) noexcept;
    void* __libc_pvalloc (std::size_t) noexcept;
}

namespace
{
    constexpr bool allocationHookInstalled = true;
}

// Exported from the executable, so the shared libraries (libjack, libstdc++, glibc itself)
// allocate through them too.
#define ORVANTH_INTERPOSED extern "C" __attribute__ ((visibility ("default")))

ORVANTH_INTERPOSED void* malloc (std::size_t size) noexcept
{
    noteAllocation ("malloc", size);
    return __libc_malloc (size);
}

ORVANTH_INTERPOSED void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation ("calloc", count * size);
    return __libc_calloc (count, size);
}

ORVANTH_INTERPOSED void* realloc (void* memory, std::size_t size) noexcept
{
    // Growing in place or not, it takes the heap's lock.
    if (size > 0)
        noteAllocation ("realloc", size);

    return __libc_realloc (memory, size);
}

ORVANTH_INTERPOSED void* reallocarray (void* memory, std::size_t count, std::size_t size) noexcept
{
    std::size_t total = 0;

    if (__builtin_mul_overflow (count, size, &total))
    {
        errno = ENOMEM;
        return nullptr;
    }

    return realloc (memory, total);
}

ORVANTH_INTERPOSED void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation ("memalign", size);
    return __libc_memalign (alignment, size);
}

ORVANTH_INTERPOSED void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation ("aligned_alloc", size);
    return __libc_memalign (alignment, size);
}

ORVANTH_INTERPOSED int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation ("posix_memalign", size);

    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;

    auto* block = __libc_memalign (alignment, size);

    if (block == nullptr)
        return ENOMEM;

    *memory = block;
    return 0;
}

ORVANTH_INTERPOSED void* valloc (std::size_t size) noexcept
{
    noteAllocation ("valloc", size);
    return __libc_valloc (size);
}

ORVANTH_INTERPOSED void* pvalloc (std::size_t size) noexcept
{
    noteAllocation ("pvalloc", size);
    return __libc_pvalloc (size);
}

// Every form of new comes to the functions above (counted there), whatever libstdc++ does.
namespace
{
    void* allocateOrNull (std::size_t size, std::size_t alignment = 0) noexcept
    {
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

void* operator new (std::size_t size)                                                       { return allocate (size); }
void* operator new[] (std::size_t size)                                                     { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t alignment)                           { return allocate (size, (std::size_t) alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)                         { return allocate (size, (std::size_t) alignment); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept                       { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept                     { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept   { return allocateOrNull (size, (std::size_t) alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept { return allocateOrNull (size, (std::size_t) alignment); }
void operator delete (void* memory) noexcept                                                { std::free (memory); }
void operator delete[] (void* memory) noexcept                                              { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept                                   { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept                                 { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept                              { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept                            { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept                 { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept               { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept                         { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept                       { std::free (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept       { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept     { std::free (memory); }

#endif

using namespace orvanth::test;
using namespace std::chrono_literals;

namespace
{
    // Marks the thread that renders its track, and notes the loudest sample it has passed.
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
            blocks.fetch_add (1);

            if (context.destBuffer != nullptr)
            {
                const auto level = context.destBuffer->getMagnitude (context.bufferStartSample, context.bufferNumSamples);

                if (level > peak.load())
                    peak = level;
            }
        }

        std::atomic<int> blocks { 0 };
        std::atomic<float> peak { 0.0f };
    };

    // A further callback of the device manager: marks the device's process thread, the one that
    // calls the manager (and the edit's render), and counts the frames it played and notes the
    // last block's length. A device starting hands its callbacks a silent block on the message
    // thread first: that one marks nothing.
    class DeviceThreadMarker  : public juce::AudioIODeviceCallback
    {
    public:
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
                return;

            isAudioThread = true;
            lastBlock = numSamples;

            // The manager adds what we leave here to the output.
            for (int channel = 0; channel < numOutputs; ++channel)
                if (outputs[channel] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[channel], numSamples);

            framesSinceStart.fetch_add (numSamples);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> lastBlock { 0 };
        std::atomic<juce::int64> framesSinceStart { 0 };
    };

    // A SoundFont player (a generated SoundFont, reverb and chorus on) and an engine sampler (a
    // sine), each on a track of its own striking the chords, each track's level noted at its end.
    class SoundFontAndSamplerTracks
    {
    public:
        SoundFontAndSamplerTracks (EditFixture& fixture, const TemporaryFolder& folder)
        {
            auto& edit = *fixture.edit;
            edit.engine.getPluginManager().createBuiltInType<FluidSynthTEPlugin>();

            const auto soundFont = folder / "Sine.sf2";
            EXPECT_TRUE (writeSoundFont (soundFont, 44100));
            auto soundFontTrack = addChordTrack (fixture);
            soundFontPlayer = std::make_unique<FluidSynthPlugin>();

            // The player loads its default SoundFont as it starts: this one, not a large one
            // installed on the machine.
            ::setenv ("SOUNDFONTS_BASE_PATH", folder.path().c_str(), 1);
            EXPECT_TRUE (soundFontPlayer->initialize (soundFontTrack.get(), "sf"));
            ::unsetenv ("SOUNDFONTS_BASE_PATH");
            EXPECT_TRUE (soundFontPlayer->loadSoundFont (juce::String (soundFont.string())));
            EXPECT_TRUE (soundFontPlayer->setParameter ("reverb", 1.0f));
            EXPECT_TRUE (soundFontPlayer->setParameter ("chorus", 1.0f));
            soundFontLevel = addLevelMarker (edit, *soundFontTrack);

            const auto tone = folder / "tone.wav";
            EXPECT_TRUE (writeSineWav (tone, 440.0, -6.0, 4.0, 48000.0, 1));
            auto samplerTrack = addChordTrack (fixture);
            auto samplerPlugin = edit.getPluginCache().createNewPlugin (engine::SamplerPlugin::xmlTypeName);
            samplerTrack->pluginList.insertPlugin (samplerPlugin, 0);
            auto* sampler = dynamic_cast<engine::SamplerPlugin*> (samplerPlugin.get());
            EXPECT_NE (sampler, nullptr);

            if (sampler != nullptr)
            {
                EXPECT_EQ (sampler->addSound (juce::String (tone.string()), "tone", 0.0, 0.0, 0.0f), "");
            }

            samplerLevel = addLevelMarker (edit, *samplerTrack);
        }

        void resetLevels()
        {
            for (auto* marker : { soundFontLevel, samplerLevel })
                if (marker != nullptr)
                    marker->peak = 0.0f;
        }

        void expectHeard() const
        {
            ASSERT_NE (soundFontLevel, nullptr);
            ASSERT_NE (samplerLevel, nullptr);
            EXPECT_GT (soundFontLevel->peak.load(), 0.01f) << "the SoundFont player was not heard";
            EXPECT_GT (samplerLevel->peak.load(), 0.01f) << "the sampler was not heard";
        }

    private:
        static engine::AudioTrack::Ptr addChordTrack (EditFixture& fixture)
        {
            auto track = fixture.addTrack();
            auto clip = track->insertMIDIClip ("chords", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (60.0)));

            for (int beat = 0; beat < 120; ++beat)
                for (int note : { 48, 55, 60, 64 })
                    clip->getSequence().addNote (note, engine::BeatPosition::fromBeats (beat), engine::BeatDuration::fromBeats (0.5),
                                                 100, 0, nullptr);

            return track;
        }

        static AudioThreadMarker* addLevelMarker (engine::Edit& edit, engine::AudioTrack& track)
        {
            auto plugin = edit.getPluginCache().createNewPlugin (AudioThreadMarker::xmlTypeName);
            track.pluginList.insertPlugin (plugin, -1);
            return dynamic_cast<AudioThreadMarker*> (plugin.get());
        }

        std::unique_ptr<FluidSynthPlugin> soundFontPlayer;
        AudioThreadMarker* soundFontLevel = nullptr;
        AudioThreadMarker* samplerLevel = nullptr;
    };

    // Called through pointers the compiler cannot see through, so no allocation is elided.
    void* (*volatile callMalloc) (std::size_t) = std::malloc;
    void* (*volatile callCalloc) (std::size_t, std::size_t) = std::calloc;
    void* (*volatile callRealloc) (void*, std::size_t) = std::realloc;
    void* (*volatile callAlignedAlloc) (std::size_t, std::size_t) = std::aligned_alloc;
    int (*volatile callPosixMemalign) (void**, std::size_t, std::size_t) = posix_memalign;
    void* (*volatile callMemalign) (std::size_t, std::size_t) = memalign;
    void* (*volatile callNew) (std::size_t) = ::operator new;
    void* (*volatile callNewArray) (std::size_t) = ::operator new[];
    void* (*volatile callAlignedNew) (std::size_t, std::align_val_t) = ::operator new;
    void (*volatile callDelete) (void*) noexcept = ::operator delete;
    void (*volatile callDeleteArray) (void*) noexcept = ::operator delete[];
    void (*volatile callAlignedDelete) (void*, std::align_val_t) noexcept = ::operator delete;
}

// The count below is only as good as what it sees: every way to the heap, on a marked thread
// and on a render worker, and nothing on other threads.
TEST (AudioThreadAllocations, EveryKindOfAllocationOnAnAudioThreadIsCounted)
{
    ASSERT_TRUE (allocationHookInstalled);

    struct Case
    {
        const char* kind;
        std::function<void()> allocateAndFree;
    };

    const Case cases[] = {
        { "malloc",         [] { std::free (callMalloc (100)); } },
        { "calloc",         [] { std::free (callCalloc (10, 10)); } },
        { "realloc",        [] { std::free (callRealloc (nullptr, 8192)); } },
        { "aligned_alloc",  [] { std::free (callAlignedAlloc (64, 128)); } },
        { "posix_memalign", [] { void* block = nullptr; if (callPosixMemalign (&block, 64, 128) == 0) std::free (block); } },
        { "memalign",       [] { std::free (callMemalign (64, 128)); } },
        { "new",            [] { callDelete (callNew (100)); } },
        { "new[]",          [] { callDeleteArray (callNewArray (100)); } },
        { "aligned new",    [] { callAlignedDelete (callAlignedNew (100, std::align_val_t (64)), std::align_val_t (64)); } },
        { "a vector",       [] { std::vector<float> samples (4096, 0.0f); ASSERT_EQ (samples.size(), 4096u); } },
        { "a JUCE buffer",  [] { juce::AudioBuffer<float> buffer (2, 4096); ASSERT_EQ (buffer.getNumSamples(), 4096); } },
    };

    enum class Thread { marked, renderWorker, unmarked };

    for (const auto& c : cases)
    {
        for (const auto thread : { Thread::marked, Thread::renderWorker, Thread::unmarked })
        {
            SCOPED_TRACE (std::string (c.kind) + " on thread kind " + std::to_string ((int) thread));
            int counted = -1;

            std::thread ([&]
            {
                if (thread == Thread::renderWorker)
                    pthread_setname_np (pthread_self(), "Render worker 1");

                isAudioThread = thread == Thread::marked;
                resetAllocationCount();
                c.allocateAndFree();
                counted = allocationsOnAudioThread.load();
                isAudioThread = false;
            }).join();

            if (thread == Thread::unmarked)
                EXPECT_EQ (counted, 0);
            else
                EXPECT_GE (counted, 1);
        }
    }

    resetAllocationCount();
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

        // A synth striking a chord on every beat through an echo, and the marker last: notes
        // start and end through every period.
        auto track = fixture.addTrack();
        track->pluginList.insertPlugin (edit.getPluginCache().createNewPlugin (engine::FourOscPlugin::xmlTypeName), 0);
        auto clip = track->insertMIDIClip ("chords", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (60.0)));

        for (int beat = 0; beat < 120; ++beat)
            for (int note : { 48, 55, 60, 64 })
                clip->getSequence().addNote (note, engine::BeatPosition::fromBeats (beat), engine::BeatDuration::fromBeats (0.5),
                                             100, 0, nullptr);

        track->pluginList.insertPlugin (edit.getPluginCache().createNewPlugin (engine::DelayPlugin::xmlTypeName), 1);

        auto& registry = edit.engine.getPluginManager();
        registry.createBuiltInType<AudioThreadMarker>();
        auto markerPlugin = edit.getPluginCache().createNewPlugin (AudioThreadMarker::xmlTypeName);
        auto* marker = dynamic_cast<AudioThreadMarker*> (markerPlugin.get());
        ASSERT_NE (marker, nullptr);
        track->pluginList.insertPlugin (markerPlugin, -1);

        TemporaryFolder files;
        SoundFontAndSamplerTracks besideTheSynth (fixture, files);

        if (auto* player = devices.getPlaybackContext (edit))
            player->rebuildNow();

        DeviceThreadMarker deviceThread;
        devices.deviceManager.addAudioCallback (&deviceThread);

        edit.getTransport().play (false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return marker->blocks.load() > 50 && deviceThread.framesSinceStart.load() > 48000; }))
            << "the edit never played";

        // What playing up to here allocated is the start's business; from now on nothing may.
        resetAllocationCount();

        // Up, down below the first, and up past every one before.
        for (int period : { 1024, 64, 2048 })
        {
            SCOPED_TRACE ("period " + std::to_string (period));
            ASSERT_TRUE (jack.changePeriod (period)) << jack.getLastError();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return deviceThread.lastBlock.load() == period; }))
                << "no block of the new period reached the callbacks";

            // A second of audio, and at least 50 cycles, at the new period.
            marker->peak = 0.0f;
            besideTheSynth.resetLevels();
            const auto frames = deviceThread.framesSinceStart.load() + (juce::int64) std::max (48000, 50 * period);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return deviceThread.framesSinceStart.load() > frames; }))
                << "played " << deviceThread.framesSinceStart.load() << " frames";

            EXPECT_EQ (devices.deviceManager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), period);
            EXPECT_GT (marker->peak.load(), 0.01f) << "the synth was not heard";
            besideTheSynth.expectHeard();
            EXPECT_EQ (allocationsOnAudioThread.load(), 0) << "allocations on the audio thread: " << describeAllocations();
            resetAllocationCount();
        }

        // The stop silences the held notes on the audio thread: that too without allocating.
        edit.getTransport().stop (false, false, true);
        const auto stoppedAt = deviceThread.framesSinceStart.load();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return deviceThread.framesSinceStart.load() > stoppedAt + 8 * 2048; }));
        EXPECT_EQ (allocationsOnAudioThread.load(), 0) << "allocations on the audio thread after the stop: " << describeAllocations();

        devices.deviceManager.removeAudioCallback (&deviceThread);
    }

    jack.stop();
}

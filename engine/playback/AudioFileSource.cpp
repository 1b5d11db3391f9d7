#include "engine/playback/AudioFileSource.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/playback/AudioFileReadThread.h"

#include <array>
#include <atomic>

namespace engine
{

namespace
{
    /** Mono files play on every channel; channels beyond the file's are otherwise silent. */
    void spreadMonoAndClearMissing (float* const* dest, int numDestChannels, int numFileChannels, int numSamples)
    {
        for (int channel = numFileChannels; channel < numDestChannels; ++channel)
        {
            if (numFileChannels == 1)
                juce::FloatVectorOperations::copy (dest[channel], dest[0], numSamples);
            else
                juce::FloatVectorOperations::clear (dest[channel], numSamples);
        }
    }

    struct OpenedReader
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 numFrames = 0;
    };

    // Only a regular file that holds frames is opened, and only as many frames as its bytes hold
    // are read, whatever its header claims. Frames are read through the descriptor that was
    // checked, never through a memory map: another process may cut the file at any moment, and
    // a mapped page past its new end would end this process.
    OpenedReader openReader (juce::AudioFormatManager& formats, const juce::File& file)
    {
        auto opened = AudioFileFormatManager::openAudioFile (formats, file);

        if (opened.reader == nullptr)
            return {};

        return { std::move (opened.reader), opened.numFrames };
    }

    //==============================================================================
    /** Reads straight from the file on the calling thread. */
    class DirectAudioFileSource final : public AudioFileSource
    {
    public:
        DirectAudioFileSource (const juce::File& sourceFile, OpenedReader opened)
            : AudioFileSource (sourceFile, *opened.reader, opened.numFrames), reader (std::move (opened.reader)) {}

        bool read (float* const* dest, int numDestChannels, juce::int64 start, int numSamples) override
        {
            const auto channelsToRead = juce::jmin (numDestChannels, numChannels, maxReadChannels);

            for (int channel = 0; channel < channelsToRead; ++channel)
                juce::FloatVectorOperations::clear (dest[channel], numSamples);

            // Only frames of the file are asked of the reader: a position far past its end (a
            // project may hold any offset) would overflow a reader's own arithmetic.
            const auto first = juce::jmax<juce::int64> (start, 0);
            const auto last = juce::jmin<juce::int64> (start + numSamples, lengthInSamples);
            bool ok = true;

            if (first < last)
            {
                const auto offset = (int) (first - start);
                std::array<float*, maxReadChannels> shifted {};

                for (int channel = 0; channel < channelsToRead; ++channel)
                    shifted[(size_t) channel] = dest[channel] + offset;

                ok = reader->read (shifted.data(), channelsToRead, first, (int) (last - first));
            }

            spreadMonoAndClearMissing (dest, numDestChannels, channelsToRead, numSamples);
            return ok;
        }

    private:
        static constexpr int maxReadChannels = 8;
        std::unique_ptr<juce::AudioFormatReader> reader;
    };

    //==============================================================================
    /** Keeps the frames ahead of the play position (following a loop back to its start) in a
        fixed set of blocks that the reading thread fills; read() only copies from blocks that
        are ready. A block being refilled is never read: the reader announces itself in the
        block's reader count and checks the block again, the filler marks the block busy and waits
        for the count to fall to zero.
    */
    class BufferedAudioFileSource final : public AudioFileSource,
                                          private juce::TimeSliceClient
    {
    public:
        static constexpr int framesPerBlock = 8192;
        static constexpr int numSlots = 24;
        static constexpr int blocksToReadAhead = numSlots - 4;
        static constexpr int maxBufferedChannels = 2;

        BufferedAudioFileSource (const juce::File& sourceFile, OpenedReader opened, AudioFileReadThread& thread)
            : AudioFileSource (sourceFile, *opened.reader, opened.numFrames), reader (std::move (opened.reader)), readThread (thread)
        {
            const auto channels = juce::jmin (numChannels, maxBufferedChannels);

            for (auto& slot : slots)
                slot.buffer.setSize (channels, framesPerBlock);

            readThread.addTimeSliceClient (this);
        }

        ~BufferedAudioFileSource() override
        {
            readThread.removeTimeSliceClient (this);
        }

        bool read (float* const* dest, int numDestChannels, juce::int64 start, int numSamples) override
        {
            const auto channelsToRead = juce::jmin (numDestChannels, slots[0].buffer.getNumChannels());
            bool allThere = true;
            int done = 0;

            while (done < numSamples)
            {
                const auto frame = start + done;
                const auto blockIndex = frame >= 0 ? frame / framesPerBlock : -1;
                const auto offsetInBlock = frame >= 0 ? (int) (frame % framesPerBlock) : 0;
                // Frames before the file: -frame is taken only once it is known to be small.
                const auto count = frame >= 0 ? juce::jmin (numSamples - done, framesPerBlock - offsetInBlock)
                                 : frame < -(juce::int64) numSamples ? numSamples - done
                                                                      : (int) juce::jmin<juce::int64> (-frame, numSamples - done);

                bool copied = false;

                if (frame >= 0 && frame < lengthInSamples)
                    copied = copyFromBlock (blockIndex, offsetInBlock, dest, channelsToRead, done, count);

                if (! copied)
                {
                    for (int channel = 0; channel < channelsToRead; ++channel)
                        juce::FloatVectorOperations::clear (dest[channel] + done, count);

                    if (frame >= 0 && frame < lengthInSamples)
                        allThere = false;
                }

                done += count;
            }

            spreadMonoAndClearMissing (dest, numDestChannels, channelsToRead, numSamples);
            return allThere;
        }

        void setReadHint (juce::int64 nextFrame, juce::int64 loopStart, juce::int64 loopEnd) noexcept override
        {
            hintLoopStart.store (loopStart);
            hintLoopEnd.store (loopEnd);
            hintFrame.store (nextFrame);
        }

        bool isReadyAtHint() const noexcept override
        {
            const auto frame = hintFrame.load();

            if (frame < 0 || frame >= lengthInSamples)
                return true;

            const auto blockIndex = frame / framesPerBlock;

            for (auto& slot : slots)
                if (slot.ready.load() && slot.blockIndex.load() == blockIndex)
                    return true;

            return false;
        }

    private:
        struct Slot
        {
            juce::AudioBuffer<float> buffer;
            std::atomic<juce::int64> blockIndex { -1 };
            std::atomic<bool> ready { false };
            std::atomic<int> readers { 0 };
        };

        std::unique_ptr<juce::AudioFormatReader> reader;
        AudioFileReadThread& readThread;
        std::array<Slot, numSlots> slots;
        std::atomic<juce::int64> hintFrame { 0 }, hintLoopStart { 0 }, hintLoopEnd { 0 };

        bool copyFromBlock (juce::int64 blockIndex, int offsetInBlock, float* const* dest,
                            int channels, int destOffset, int count) noexcept
        {
            for (auto& slot : slots)
            {
                if (slot.blockIndex.load() != blockIndex)
                    continue;

                slot.readers.fetch_add (1);

                if (slot.ready.load() && slot.blockIndex.load() == blockIndex)
                {
                    for (int channel = 0; channel < channels; ++channel)
                        juce::FloatVectorOperations::copy (dest[channel] + destOffset,
                                                           slot.buffer.getReadPointer (channel, offsetInBlock), count);

                    slot.readers.fetch_sub (1);
                    return true;
                }

                slot.readers.fetch_sub (1);
            }

            return false;
        }

        /** The blocks that reading will need next, most urgent first. */
        int findWantedBlocks (std::array<juce::int64, numSlots>& wanted) const noexcept
        {
            const auto loopStart = hintLoopStart.load();
            const auto loopEnd = hintLoopEnd.load();
            const bool looping = loopEnd > loopStart && loopStart >= 0;
            auto frame = juce::jmax<juce::int64> (0, hintFrame.load());
            auto framesLeft = (juce::int64) blocksToReadAhead * framesPerBlock;
            int numWanted = 0;

            auto addWanted = [&] (juce::int64 block)
            {
                for (int i = 0; i < numWanted; ++i)
                    if (wanted[(size_t) i] == block)
                        return;

                if (numWanted < blocksToReadAhead)
                    wanted[(size_t) numWanted++] = block;
            };

            // The frames just before the position too: resampling looks a few frames back. Only
            // blocks that hold frames of the file are ever wanted.
            if (frame > 0 && frame - 1 < lengthInSamples)
                addWanted ((frame - 1) / framesPerBlock);

            for (int steps = 0; framesLeft > 0 && numWanted < blocksToReadAhead && steps < 4 * numSlots; ++steps)
            {
                if (looping && (frame >= loopEnd || frame < loopStart))
                    frame = loopStart;

                if (frame >= lengthInSamples)
                    break;

                const auto block = frame / framesPerBlock;
                addWanted (block);

                auto segmentEnd = (block + 1) * framesPerBlock;

                if (looping)
                    segmentEnd = juce::jmin (segmentEnd, loopEnd);

                framesLeft -= segmentEnd - frame;
                frame = segmentEnd;
            }

            return numWanted;
        }

        int useTimeSlice() override
        {
            std::array<juce::int64, numSlots> wanted {};
            const auto numWanted = findWantedBlocks (wanted);

            auto isWanted = [&] (juce::int64 block)
            {
                for (int i = 0; i < numWanted; ++i)
                    if (wanted[(size_t) i] == block)
                        return true;

                return false;
            };

            for (int i = 0; i < numWanted; ++i)
            {
                const auto block = wanted[(size_t) i];
                bool present = false;

                for (auto& slot : slots)
                    present = present || slot.blockIndex.load() == block;

                if (present)
                    continue;

                for (auto& slot : slots)
                {
                    const auto held = slot.blockIndex.load();

                    if (held >= 0 && isWanted (held))
                        continue;

                    fill (slot, block);
                    return 0;   // more may be missing: come back at once
                }

                break;
            }

            return 5;
        }

        void fill (Slot& slot, juce::int64 block)
        {
            slot.ready.store (false);

            while (slot.readers.load() != 0)
                juce::Thread::yield();

            slot.blockIndex.store (block);

            // Limited in 64 bits before it becomes an int: a block past the file's end holds no
            // frames (the difference may be far beyond an int's range either way).
            const auto start = block * framesPerBlock;
            const auto count = juce::jlimit<juce::int64> (0, framesPerBlock, lengthInSamples - start);
            const auto channels = slot.buffer.getNumChannels();

            slot.buffer.clear();

            if (count > 0)
                reader->read (slot.buffer.getArrayOfWritePointers(), channels, start, (int) count);

            slot.ready.store (true);
        }
    };
}

//==============================================================================
AudioFileSource::AudioFileSource (const juce::File& sourceFile, const juce::AudioFormatReader& reader, juce::int64 numFrames)
    : file (sourceFile),
      sampleRate (reader.sampleRate),
      numChannels ((int) reader.numChannels),
      lengthInSamples (numFrames)
{
}

void AudioFileSource::setReadHint (juce::int64, juce::int64, juce::int64) noexcept
{
}

std::unique_ptr<AudioFileSource> createDirectAudioFileSource (juce::AudioFormatManager& formats,
                                                              const juce::File& file)
{
    if (auto opened = openReader (formats, file); opened.reader != nullptr)
        return std::make_unique<DirectAudioFileSource> (file, std::move (opened));

    return {};
}

std::unique_ptr<AudioFileSource> createBufferedAudioFileSource (juce::AudioFormatManager& formats,
                                                                const juce::File& file,
                                                                AudioFileReadThread& readThread)
{
    if (auto opened = openReader (formats, file); opened.reader != nullptr)
        return std::make_unique<BufferedAudioFileSource> (file, std::move (opened), readThread);

    return {};
}

} // namespace engine

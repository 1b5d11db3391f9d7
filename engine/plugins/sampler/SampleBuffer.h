#pragma once

#include "engine/AudioFileFormatManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace engine
{

/** A sample decoded into memory once and shared, read-only, by every voice that plays it.

    Besides the frames at the file's own rate it keeps octave-down copies, each band-limited to
    half the bandwidth of the one before: a voice pitched up by r octaves reads the copy whose
    content, once sped up, still lies below the output's Nyquist frequency, so its interpolation
    kernel never needs to stretch by more than a factor of two.

    Every level carries silent guard frames before and after, so an interpolation kernel reads
    out of bounds never.
*/
class SampleBuffer
{
public:
    static constexpr int maxChannels = 2;

    // Level L holds the sample at the file's rate / 2^L: enough for a pitch ratio of 2^numLevels.
    static constexpr int numLevels = 6;

    // Zero frames in front of and after each level's frames.
    static constexpr int guardFrames = 40;

    // Longer samples are refused: the whole sample lives in memory, twice over with its levels.
    static constexpr double maxLengthSeconds = 600.0;

    // Larger samples are refused, whatever their length: what one sample may hold in memory, its
    // levels and guards included (a ten-minute sample at the highest rates would take several).
    static constexpr size_t maxDecodedBytes = (size_t) 1 << 30;

    struct LoadResult
    {
        std::shared_ptr<const SampleBuffer> buffer;   // null on failure
        juce::String error;                           // empty on success
        bool notAudio = false;                        // the failure: the file holds no audio that is read here
    };

    /** Decodes the file's frames from startSeconds on, for lengthSeconds (0 or less: to the end).
        Runs on the calling thread (never the audio thread): the file is read whole. Only frames
        that the file really holds are decoded, and only up to maxLengthSeconds and
        maxDecodedBytes: memory grows with the frames decoded, never with what a compressed
        file's header claims. A file that another process changed while it was read (its size or
        times are no longer those seen at the open) is refused: what was decoded may be a splice.
    */
    static LoadResult load (juce::AudioFormatManager& formats, const juce::File& file,
                            double startSeconds, double lengthSeconds);

    /** The same from a file opened already. */
    static LoadResult load (OpenedAudioFile&, double startSeconds, double lengthSeconds);

    /** The same from frames already in memory (tests and generated sounds). */
    static std::shared_ptr<const SampleBuffer> fromAudio (const juce::AudioBuffer<float>& audio, double sampleRate);

    double getSampleRate() const noexcept           { return sampleRate; }
    int getNumChannels() const noexcept             { return numChannels; }

    /** Frames at the file's own rate (level 0). */
    int getLengthInFrames() const noexcept          { return levels[0].length; }
    double getLengthInSeconds() const noexcept      { return getLengthInFrames() / sampleRate; }

    /** Frames of one level (level 0 is the sample itself). */
    int getLevelLength (int level) const noexcept   { return levels[(size_t) level].length; }

    /** Frame 0 of a level's channel; indices from -guardFrames to length + guardFrames - 1 are
        readable. A mono sample gives its one channel for either channel number.
    */
    const float* getLevelChannel (int level, int channel) const noexcept
    {
        const auto& l = levels[(size_t) level];
        return l.frames.data() + (size_t) (juce::jmin (channel, numChannels - 1)) * l.stride + guardFrames;
    }

    /** Bytes held (all levels). */
    size_t getMemorySize() const noexcept;

    /** Bytes a sample of this many frames and channels holds (all levels). */
    static size_t getMemorySizeFor (juce::int64 numFrames, int numChannels) noexcept;

    /** Called on the decoding thread after each stretch of frames is decoded, with the frames
        decoded so far: lets a test act at a known moment of a load (change the file, say). Set
        it only while no load runs; an empty function removes it.
    */
    static void setDecodeObserver (std::function<void (juce::int64 framesDecoded)>);

private:
    SampleBuffer() = default;

    struct Level
    {
        std::vector<float> frames;   // channel after channel, each `stride` long, guards included
        int length = 0;
        size_t stride = 0;
    };

    void setFrames (const juce::AudioBuffer<float>& audio, int numFrames);
    void setFrames (std::vector<juce::AudioBuffer<float>>& chunks, int numFrames);
    void allocateLevelZero (int numFrames);
    void buildLevels();

    double sampleRate = 44100.0;
    int numChannels = 1;
    std::array<Level, numLevels> levels;
};

} // namespace engine

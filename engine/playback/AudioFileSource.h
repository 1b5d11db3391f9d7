#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace engine
{

/** Sample frames of one audio file, read by position.

    Reads never fail loudly: frames outside the file, or not yet available, come back as silence.
*/
class AudioFileSource
{
public:
    virtual ~AudioFileSource() = default;

    double getSampleRate() const noexcept              { return sampleRate; }
    int getNumChannels() const noexcept                { return numChannels; }
    juce::int64 getLengthInSamples() const noexcept    { return lengthInSamples; }
    const juce::File& getFile() const noexcept         { return file; }

    /** Fills numDestChannels channels with frames [start, start + numSamples). A mono file fills
        every channel; a file with more channels than asked gives its first ones.
        Returns false when some frames were not available yet (they read as silence).
    */
    virtual bool read (float* const* dest, int numDestChannels, juce::int64 start, int numSamples) = 0;

    /** Tells a buffering source where reading will go next: the next frame, and the loop it wraps
        in ([loopStart, loopEnd), empty when it does not loop). Called by the reading thread.
    */
    virtual void setReadHint (juce::int64 nextFrame, juce::int64 loopStart, juce::int64 loopEnd) noexcept;

    /** True when the frames that the hint points at are at hand. */
    virtual bool isReadyAtHint() const noexcept         { return true; }

protected:
    AudioFileSource (const juce::File& sourceFile, const juce::AudioFormatReader& reader, juce::int64 numFrames);

    juce::File file;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
};

/** Opens the file for reading on the calling thread, as an offline render does. Null when the
    file is not readable audio.
*/
std::unique_ptr<AudioFileSource> createDirectAudioFileSource (juce::AudioFormatManager& formats,
                                                              const juce::File& file);

class AudioFileReadThread;

/** Opens the file for real-time playback: frames are read ahead on the shared reading thread, and
    read() never blocks or allocates. Null when the file is not readable audio.
*/
std::unique_ptr<AudioFileSource> createBufferedAudioFileSource (juce::AudioFormatManager& formats,
                                                                const juce::File& file,
                                                                AudioFileReadThread& readThread);

} // namespace engine

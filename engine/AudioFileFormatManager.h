#pragma once

#include "engine/util/RegularFile.h"
#include "engine/util/RegularFileInputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace engine
{

/** An audio file opened for reading: the file itself, a reader of it, and the frames that its
    bytes really hold (a header may claim any number).
*/
struct OpenedAudioFile
{
    RegularFile file;
    std::unique_ptr<juce::AudioFormatReader> reader;   // null when the file was refused
    juce::int64 numFrames = 0;                          // at least 1 when there is a reader
    bool framesAreExact = false;                        // numFrames is what the bytes hold (uncompressed), not a bound
    RegularFileInputStream* source = nullptr;           // the stream the reader reads (the reader owns it)
    juce::String error;                                 // why it was refused
    bool notAudio = false;                              // it opened, but holds no audio that is read here
};

// The audio file formats the engine reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3 as built) and the
// WAV writer used by rendering.
class AudioFileFormatManager
{
public:
    AudioFileFormatManager();

    juce::AudioFormat* getWavFormat() const;

    // The rates the engine plays files at; a header outside them is not believed.
    static constexpr double lowestSampleRate = 1.0;
    static constexpr double highestSampleRate = 384000.0;

    /** Opens a file for reading its frames from the start. Refused, with the reason: a name
        that does not lead to a plausible regular file, a file no format reads, a rate or channel
        count past belief, and a file with no frames. A file whose header claims more frames than
        its bytes hold is read as far as they go. Every byte is read through the descriptor that
        was checked, never through the file's name again.
    */
    static OpenedAudioFile openAudioFile (juce::AudioFormatManager&, const juce::File&);

    // Null when the file is missing, a folder, or not audio in any known format.
    std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::File&) const;

    bool canRead (const juce::File&) const;

    juce::AudioFormatManager readFormatManager;

private:
    static OpenedAudioFile openAudioFileOrThrow (juce::AudioFormatManager&, const juce::File&);

    JUCE_DECLARE_NON_COPYABLE (AudioFileFormatManager)
};

} // namespace engine

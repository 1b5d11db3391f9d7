#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace engine
{

// The audio file formats the engine reads (WAV, AIFF, FLAC, Ogg Vorbis, MP3 as built) and the
// WAV writer used by rendering.
class AudioFileFormatManager
{
public:
    AudioFileFormatManager();

    juce::AudioFormat* getWavFormat() const;

    // Null when the file is missing, a folder, or not audio in any known format.
    std::unique_ptr<juce::AudioFormatReader> createReaderFor (const juce::File&) const;

    bool canRead (const juce::File&) const;

    juce::AudioFormatManager readFormatManager;

private:
    JUCE_DECLARE_NON_COPYABLE (AudioFileFormatManager)
};

} // namespace engine

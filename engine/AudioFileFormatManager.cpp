#include "engine/AudioFileFormatManager.h"

#include <cmath>
#include <exception>

namespace engine
{

namespace
{
    // More channels than any real file has; a header claiming more is not believed.
    constexpr unsigned int maxChannels = 256;

    // A compressed format can pack silence tightly, but not tighter than this many frames per
    // byte of file: a header claiming more is not believed.
    constexpr juce::int64 maxFramesPerCompressedByte = 4096;

    bool isUncompressedFormat (const juce::AudioFormat& format)
    {
        return dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr
            || dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr;
    }

    // The frames the file's bytes hold, whatever the header says: exact for raw frames, only a
    // bound for a compressed format (its decoder finds where they really end).
    juce::int64 framesBackedByBytes (juce::AudioFormat& format, juce::AudioFormatReader& reader,
                                     const RegularFileInputStream& source, const RegularFile& file)
    {
        const auto claimed = reader.lengthInSamples;

        if (claimed <= 0)
            return 0;

        if (isUncompressedFormat (format))
        {
            // Reading the first frame makes the reader seek to where its frames begin.
            int frame = 0;
            int* channels[] = { &frame };

            if (! reader.read (channels, 1, 0, 1, false))
                return 0;

            const auto framesStart = source.getLastPositionAsked();
            const auto bytesPerFrame = juce::jmax<juce::int64> (1, (juce::int64) reader.numChannels * ((reader.bitsPerSample + 7) / 8));
            return juce::jlimit<juce::int64> (0, claimed, (file.getSize() - framesStart) / bytesPerFrame);
        }

        return juce::jmin (claimed, file.getSize() * maxFramesPerCompressedByte);
    }
}

AudioFileFormatManager::AudioFileFormatManager()
{
    readFormatManager.registerBasicFormats();
}

juce::AudioFormat* AudioFileFormatManager::getWavFormat() const
{
    for (auto* format : readFormatManager)
        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
            return format;

    return nullptr;
}

OpenedAudioFile AudioFileFormatManager::openAudioFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    // A format reader may allocate what a header asks for; a file that makes it throw is simply
    // not a file that is read here.
    try
    {
        return openAudioFileOrThrow (formats, file);
    }
    catch (const std::exception&)
    {
        OpenedAudioFile refused;
        refused.error = "Unable to read the audio file: " + file.getFullPathName();
        refused.notAudio = true;
        return refused;
    }
}

OpenedAudioFile AudioFileFormatManager::openAudioFileOrThrow (juce::AudioFormatManager& formats, const juce::File& file)
{
    OpenedAudioFile result;
    result.file = RegularFile::open (file, RegularFile::maxAudioFileBytes);

    if (! result.file.isOpen())
    {
        result.error = result.file.describeRefusal();
        result.notAudio = result.file.getRefusal() != RegularFile::Refusal::missing;
        return result;
    }

    result.notAudio = true;
    result.error = "Unable to read the audio file: " + file.getFullPathName();

    // The formats are chosen by the name's extension, as for any file; the bytes read are those
    // of the file opened above.
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = result.file.createInputStream();

        if (stream == nullptr)
            break;

        auto* source = stream.get();
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

        if (reader == nullptr)
            continue;

        const auto rate = reader->sampleRate;

        if (! (std::isfinite (rate) && rate >= lowestSampleRate && rate <= highestSampleRate)
            || reader->numChannels <= 0 || reader->numChannels > maxChannels)
            return result;

        result.numFrames = framesBackedByBytes (*format, *reader, *source, result.file);
        result.framesAreExact = isUncompressedFormat (*format);

        if (result.numFrames <= 0)
        {
            result.error = "The file holds no audio: " + file.getFullPathName();
            return result;
        }

        // Frames past the real ones read as silence, never from beyond the file's bytes.
        reader->lengthInSamples = result.numFrames;
        // Opening may have read the file's end (Ogg finds its length there): only what decoding
        // meets counts.
        source->clearEndReached();
        result.source = source;
        result.reader = std::move (reader);
        result.error = {};
        result.notAudio = false;
        return result;
    }

    return result;
}

std::unique_ptr<juce::AudioFormatReader> AudioFileFormatManager::createReaderFor (const juce::File& file) const
{
    auto opened = openAudioFile (const_cast<juce::AudioFormatManager&> (readFormatManager), file);
    return std::move (opened.reader);
}

bool AudioFileFormatManager::canRead (const juce::File& file) const
{
    return openAudioFile (const_cast<juce::AudioFormatManager&> (readFormatManager), file).reader != nullptr;
}

} // namespace engine

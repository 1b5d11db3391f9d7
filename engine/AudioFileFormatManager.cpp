#include "engine/AudioFileFormatManager.h"

namespace engine
{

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

std::unique_ptr<juce::AudioFormatReader> AudioFileFormatManager::createReaderFor (const juce::File& file) const
{
    if (! file.existsAsFile())
        return {};

    // Each format sniffs the data itself, so a file with a misleading extension still opens.
    return std::unique_ptr<juce::AudioFormatReader> (const_cast<juce::AudioFormatManager&> (readFormatManager).createReaderFor (file));
}

bool AudioFileFormatManager::canRead (const juce::File& file) const
{
    auto reader = createReaderFor (file);
    return reader != nullptr && reader->numChannels > 0 && reader->sampleRate > 0.0;
}

} // namespace engine

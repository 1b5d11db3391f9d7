#pragma once

// Compressed audio files whose headers claim far more frames than their bytes hold: a FLAC whose
// stream info, an Ogg Vorbis whose last page, an MP3 whose Xing tag states the lie.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvanth::test
{
enum class LyingFormat
{
    flac,
    ogg,
    mp3
};

// "flac", "ogg", "mp3": also the extension the file needs to be read as that format.
std::string extensionOf (LyingFormat);

// Writes `heldSeconds` of a stereo `hz` tone at `rate` (the MP3: silent frames at 48 kHz, whatever
// `hz` and `rate` say) under a header that claims `claimedFrames` frames. False when it cannot be
// written.
bool writeLyingCompressedFile (const std::filesystem::path& file, LyingFormat, std::int64_t claimedFrames,
                               double heldSeconds, double hz = 660.0, double rate = 48000.0);
} // namespace orvanth::test

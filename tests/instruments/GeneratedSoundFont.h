#pragma once

#include <filesystem>

namespace orvanth::test
{
// Writes a SoundFont with one preset (bank 0, program 0) that plays one looped sample of the
// given length: a sine at middle C, 16-bit mono at 44.1 kHz. Its sample data takes 2 bytes a
// frame, so a long one makes a SoundFont whose samples dominate a player's memory.
bool writeSoundFont (const std::filesystem::path& file, int sampleFrames);
} // namespace orvanth::test

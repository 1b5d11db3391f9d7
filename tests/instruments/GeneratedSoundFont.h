#pragma once

#include <filesystem>

namespace orvanth::test
{
// Writes a SoundFont with one preset (bank 0, program 0) that plays one looped sample of the
// given length: a sine at middle C, 16-bit mono at 44.1 kHz. Its sample data takes 2 bytes a
// frame, so a long one makes a SoundFont whose samples dominate a player's memory.
bool writeSoundFont (const std::filesystem::path& file, int sampleFrames);

// Rewrites a SoundFont in place as a file that plays differently: the same size and modification
// time, every sample negated and the programs 0 and 1 of bank 0 swapped. False when the file is
// no SoundFont with both programs, or cannot be written.
bool rewriteSoundFontInPlace (const std::filesystem::path& file);
} // namespace orvanth::test

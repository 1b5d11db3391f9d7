/*
 * Produces compressed audio files whose header states a frame count other than what they hold.
 * FLAC and Ogg Vorbis files are first written honestly through JUCE, read back as bytes, patched
 * in memory by claimInFlac or claimInOgg, and written again. The MP3 is built byte by byte by
 * silentMp3, with no encoder. Each step reports failure as false, and writeLyingCompressedFile
 * passes that on.
 */
#include "tests/support/LyingAudioFiles.h"

#include "tests/support/TestWav.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace orvanth::test
{
namespace
{
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file; a file that cannot be opened gives an empty vector, which both claim
// functions then reject.
Bytes readBytes (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), {});
}

// Replaces the file's contents; true only when every byte reached the stream without error.
bool writeBytes (const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    return out.good();
}

bool writeWithJuce (const std::filesystem::path& file, juce::AudioFormat& format, const TestAudio& audio, int qualityIndex)
{
    // Removed first so the new audio does not land after leftover bytes of an earlier file.
    std::filesystem::remove (file);
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (file.string()));

    if (stream->failedToOpen())
        return false;

    // Always 16 bits per sample; qualityIndex goes straight to the format.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), audio.sampleRate,
                                                                            (unsigned int) audio.numChannels(), 16, {}, qualityIndex));

    if (writer == nullptr)
        return false;

    // The writer now owns the stream; it is released only after the writer exists, so on any
    // earlier failure the unique_ptr still deletes it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.numFrames());
}

// FLAC: the 36-bit total of the stream info block, the first block after "fLaC".
bool claimInFlac (Bytes& bytes, std::int64_t frames)
{
    // Needs the marker plus at least 42 bytes in all; the low seven bits of byte 4 give the first
    // block's type, which must be zero for the stream info block.
    if (bytes.size() < 42 || std::string (bytes.begin(), bytes.begin() + 4) != "fLaC" || (bytes[4] & 0x7f) != 0)
        return false;

    // The 36-bit count is big-endian: its top 4 bits go into the low nibble of byte 21, keeping
    // the high nibble, and bytes 22 to 25 take the low 32 bits. For 2^32 + 5 frames, byte 21's low
    // nibble becomes 1 and bytes 22 to 25 become 0, 0, 0, 5.
    bytes[21] = (std::uint8_t) ((bytes[21] & 0xf0) | ((frames >> 32) & 0x0f));

    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (22 + i)] = (std::uint8_t) (frames >> (24 - 8 * i));

    return true;
}

// Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, starting from zero.
std::uint32_t oggChecksum (const std::uint8_t* data, size_t size)
{
    // MSB first with no final XOR: each byte enters the top of the register, then eight shifts
    // fold in the polynomial whenever a set top bit falls out.
    std::uint32_t crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint32_t) data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

// Ogg Vorbis: a reader takes the length from the granule position of the last page.
bool claimInOgg (Bytes& bytes, std::int64_t frames)
{
    // Scans backwards, starting at the last offset that leaves room for a 27-byte page header.
    for (auto at = bytes.size() >= 27 ? bytes.size() - 27 : 0; at > 0; --at)
    {
        // A page start of version 0 with the end-of-stream flag (0x04) set in its header-type
        // byte.
        if (! (bytes[at] == 'O' && bytes[at + 1] == 'g' && bytes[at + 2] == 'g' && bytes[at + 3] == 'S'
               && bytes[at + 4] == 0 && (bytes[at + 5] & 0x04) != 0))
            continue;

        const auto segments = (size_t) bytes[at + 26];
        size_t bodySize = 0;

        for (size_t i = 0; i < segments; ++i)
            bodySize += bytes[at + 27 + i];

        // Header, segment table, then body; unless this page ends exactly at the file's end, the
        // search goes on.
        const auto pageSize = 27 + segments + bodySize;

        if (at + pageSize != bytes.size())
            continue;

        // Granule position, 64-bit little-endian at offset 6.
        for (int i = 0; i < 8; ++i)
            bytes[at + 6 + (size_t) i] = (std::uint8_t) (frames >> (8 * i));

        // The checksum is computed over the page with its own field zeroed, then stored
        // little-endian in that field.
        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + (size_t) i] = 0;

        const auto crc = oggChecksum (bytes.data() + at, pageSize);

        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + (size_t) i] = (std::uint8_t) (crc >> (8 * i));

        return true;
    }

    return false;
}

// MPEG-1 layer III at 48 kHz, 128 kbit/s, stereo: 384-byte frames of 1152 frames of sound each.
// All-zero side information and main data decode to silence; the first frame carries a Xing
// tag stating the number of frames.
Bytes silentMp3 (std::int64_t claimedFrames, double heldSeconds)
{
    constexpr size_t frameBytes = 384;
    constexpr int framesPerMpegFrame = 1152;
    // Enough frames to cover heldSeconds, and the loop writes one more: for 1 second, 48000 / 1152
    // = 41.67 gives 42, so 43 frames of 384 bytes are written.
    const auto mpegFrames = (int) (heldSeconds * 48000.0 / framesPerMpegFrame) + 1;
    // Counts whole MPEG frames: a claim of 28,800,000 sound frames becomes 25000.
    const auto claimedMpegFrames = (std::uint32_t) (claimedFrames / framesPerMpegFrame);
    Bytes bytes;

    for (int i = 0; i < mpegFrames + 1; ++i)
    {
        Bytes frame (frameBytes, 0);
        frame[0] = 0xff;
        frame[1] = 0xfb;
        frame[2] = 0x94;
        frame[3] = 0x00;

        // Only the first frame carries the tag, written at byte 36 with the big-endian frame count
        // in its last four bytes.
        if (i == 0)
        {
            const std::uint8_t tag[] = { 'X', 'i', 'n', 'g', 0, 0, 0, 1,
                                         (std::uint8_t) (claimedMpegFrames >> 24), (std::uint8_t) (claimedMpegFrames >> 16),
                                         (std::uint8_t) (claimedMpegFrames >> 8), (std::uint8_t) claimedMpegFrames };
            std::copy (std::begin (tag), std::end (tag), frame.begin() + 36);
        }

        bytes.insert (bytes.end(), frame.begin(), frame.end());
    }

    return bytes;
}
} // namespace

std::string extensionOf (LyingFormat format)
{
    switch (format)
    {
        case LyingFormat::flac: return "flac";
        case LyingFormat::ogg:  return "ogg";
        // mp3 leaves the switch and takes the return below it, so every path returns a value.
        case LyingFormat::mp3:  break;
    }

    return "mp3";
}

bool writeLyingCompressedFile (const std::filesystem::path& file, LyingFormat format, std::int64_t claimedFrames,
                               double heldSeconds, double hz, double rate)
{
    // No encoder is involved for MP3, so hz and rate are not used here.
    if (format == LyingFormat::mp3)
        return writeBytes (file, silentMp3 (claimedFrames, heldSeconds));

    const auto audio = makeSine (hz, -6.0, heldSeconds, rate, 2);

    if (format == LyingFormat::flac)
    {
        juce::FlacAudioFormat flac;

        if (! writeWithJuce (file, flac, audio, 0))
            return false;
    }
    else
    {
        juce::OggVorbisAudioFormat ogg;

        if (! writeWithJuce (file, ogg, audio, 5))
            return false;
    }

    auto bytes = readBytes (file);
    // If no spot to patch is found, false is returned and the file stays as JUCE wrote it, with
    // its true length.
    const auto claimed = format == LyingFormat::flac ? claimInFlac (bytes, claimedFrames) : claimInOgg (bytes, claimedFrames);
    return claimed && writeBytes (file, bytes);
}
} // namespace orvanth::test

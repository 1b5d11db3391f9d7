/*
 * Builds a minimal SoundFont file and rewrites an existing one in place. writeSoundFont puts
 * together little-endian RIFF chunks through Bytes: INFO, then sdta holding a sine at middle C and
 * zero guard frames, then pdta with one preset, one instrument and one sample, each list closed by
 * its terminal record. Nesting list and chunk calls produces each enclosing size.
 * rewriteSoundFontInPlace reads the whole file and finds smpl and phdr through findChunk. It then
 * negates every sample, swaps programs 0 and 1 of bank 0, writes the bytes back over the file and
 * restores its modification time.
 */
#include "tests/instruments/GeneratedSoundFont.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvanth::test
{
namespace
{
// Little-endian bytes, as a SoundFont's RIFF chunks hold them.
class Bytes
{
public:
    Bytes& u8 (std::uint8_t value)     { data.push_back ((char) value); return *this; }
    Bytes& u16 (std::uint16_t value)   { return u8 ((std::uint8_t) value).u8 ((std::uint8_t) (value >> 8)); }
    Bytes& u32 (std::uint32_t value)   { return u16 ((std::uint16_t) value).u16 ((std::uint16_t) (value >> 16)); }

    Bytes& text (const std::string& value, size_t size)
    {
        std::string padded (value);
        padded.resize (size, '\0');
        data.append (padded);
        return *this;
    }

    Bytes& append (const Bytes& other)  { data.append (other.data); return *this; }

    // The size field counts only the body. An odd body gets a zero pad byte so that the next chunk
    // starts at an even offset.
    Bytes& chunk (const char* id, const Bytes& body)
    {
        data.append (id, 4);
        u32 ((std::uint32_t) body.data.size());
        data.append (body.data);

        if (body.data.size() % 2 != 0)
            u8 (0);

        return *this;
    }

    // The four type bytes sit inside the LIST body, so they count in its size.
    Bytes& list (const char* type, const Bytes& body)
    {
        Bytes inner;
        inner.data.append (type, 4);
        inner.append (body);
        return chunk ("LIST", inner);
    }

    std::string data;
};

constexpr int sampleRate = 44100;
constexpr int rootKey = 60;
constexpr double middleC = 261.6256;
constexpr int guardFrames = 46;         // the zero frames every sample is followed by
constexpr std::uint16_t instrumentGenerator = 41;
constexpr std::uint16_t sampleModesGenerator = 54;
constexpr std::uint16_t sampleIdGenerator = 53;
constexpr std::uint16_t monoSample = 1;
constexpr std::uint16_t loopContinuously = 1;
} // namespace

bool writeSoundFont (const std::filesystem::path& file, int sampleFrames)
{
    Bytes info;
    // The version, 2.01, as major then minor.
    info.chunk ("ifil", Bytes().u16 (2).u16 (1));
    info.chunk ("isng", Bytes().text ("EMU8000", 8));
    info.chunk ("INAM", Bytes().text ("Generated", 10));

    // A whole number of periods of middle C, so the loop over the whole sample has no seam.
    const auto period = (double) sampleRate / middleC;
    // Keeps the loop end at least 16 frames before the end of the data, with at least one period.
    // For example, 4410 frames give a period of about 168.56 and floor(4394 / 168.56) = 26
    // periods, so loopEnd = lround(4382.6) = 4383.
    const auto periods = std::max (1, (int) std::floor ((sampleFrames - 16) / period));
    const auto loopEnd = (std::uint32_t) std::lround (periods * period);
    Bytes samples;
    samples.data.reserve ((size_t) (sampleFrames + guardFrames) * 2);

    for (int i = 0; i < sampleFrames; ++i)
        samples.u16 ((std::uint16_t) (std::int16_t) std::lround (12000.0 * std::sin (2.0 * M_PI * i / period)));

    for (int i = 0; i < guardFrames; ++i)
        samples.u16 (0);

    Bytes sampleData;
    sampleData.chunk ("smpl", samples);

    Bytes presets;
    // Each record is 38 bytes: the name, program, bank, bag index and three unused u32s. EOP's bag
    // index 1 closes preset 0's bags.
    presets.chunk ("phdr", Bytes().text ("Sine", 20).u16 (0).u16 (0).u16 (0).u32 (0).u32 (0).u32 (0)
                               .text ("EOP", 20).u16 (0).u16 (0).u16 (1).u32 (0).u32 (0).u32 (0));
    // Pairs of generator and modulator indexes. The terminal bag's generator index 1 gives the
    // preset only the first pgen record, which selects instrument 0.
    presets.chunk ("pbag", Bytes().u16 (0).u16 (0).u16 (1).u16 (0));
    presets.chunk ("pmod", Bytes().text ("", 10));
    presets.chunk ("pgen", Bytes().u16 (instrumentGenerator).u16 (0).u16 (0).u16 (0));
    presets.chunk ("inst", Bytes().text ("Sine", 20).u16 (0).text ("EOI", 20).u16 (1));
    presets.chunk ("ibag", Bytes().u16 (0).u16 (0).u16 (2).u16 (0));
    presets.chunk ("imod", Bytes().text ("", 10));
    // Loop mode, then sample 0, then the terminal record. ibag's terminal index 2 makes the first
    // two records belong to the instrument.
    presets.chunk ("igen", Bytes().u16 (sampleModesGenerator).u16 (loopContinuously).u16 (sampleIdGenerator).u16 (0)
                               .u16 (0).u16 (0));
    // Start 0, end sampleFrames, loop from 0 to loopEnd, root key 60 with no correction, and no
    // linked sample.
    presets.chunk ("shdr", Bytes().text ("Sine", 20).u32 (0).u32 ((std::uint32_t) sampleFrames).u32 (0).u32 (loopEnd)
                               .u32 (sampleRate).u8 (rootKey).u8 (0).u16 (0).u16 (monoSample)
                               .text ("EOS", 20).u32 (0).u32 (0).u32 (0).u32 (0).u32 (0).u8 (0).u8 (0).u16 (0).u16 (0));

    Bytes body;
    body.data.append ("sfbk", 4);
    // The RIFF body begins with the sfbk form type ahead of the three lists.
    body.list ("INFO", info).list ("sdta", sampleData).list ("pdta", presets);

    Bytes riff;
    riff.chunk ("RIFF", body);

    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (riff.data.data(), (std::streamsize) riff.data.size());
    return out.good();
}

namespace
{
std::uint32_t readU32 (const std::string& data, size_t at)
{
    return (std::uint32_t) (std::uint8_t) data[at] | (std::uint32_t) (std::uint8_t) data[at + 1] << 8
         | (std::uint32_t) (std::uint8_t) data[at + 2] << 16 | (std::uint32_t) (std::uint8_t) data[at + 3] << 24;
}

struct Chunk
{
    size_t body = 0, size = 0;
};

// The body of the sub-chunk `id` inside the LIST of `listType` at the top of the RIFF body.
std::optional<Chunk> findChunk (const std::string& data, const char* listType, const char* id)
{
    // Starts past the RIFF header and form type. A top-level chunk is only read when its LIST type
    // bytes fit.
    for (size_t at = 12; at + 12 <= data.size();)
    {
        const auto size = (size_t) readU32 (data, at + 4);

        if (data.compare (at, 4, "LIST") == 0 && data.compare (at + 8, 4, listType) == 0)
        {
            for (size_t inner = at + 12; inner + 8 <= at + 8 + size;)
            {
                const auto innerSize = (size_t) readU32 (data, inner + 4);

                // A match counts only if its whole body lies within the data.
                if (data.compare (inner, 4, id) == 0 && inner + 8 + innerSize <= data.size())
                    return Chunk { inner + 8, innerSize };

                // Skips the pad byte after an odd-sized body.
                inner += 8 + innerSize + innerSize % 2;
            }
        }

        at += 8 + size + size % 2;
    }

    return std::nullopt;
}
} // namespace

bool rewriteSoundFontInPlace (const std::filesystem::path& file)
{
    std::string data;
    {
        std::ifstream in (file, std::ios::binary);
        data.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    }

    const auto samples = findChunk (data, "sdta", "smpl");
    const auto presets = findChunk (data, "pdta", "phdr");

    // findChunk bounds every read by data.size(), so short or empty input gives nullopt before
    // this check.
    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || ! samples || ! presets)
        return false;

    for (size_t at = samples->body; at + 2 <= samples->body + samples->size; at += 2)
    {
        const auto value = (std::int16_t) ((std::uint16_t) (std::uint8_t) data[at] | (std::uint16_t) ((std::uint8_t) data[at + 1] << 8));
        // INT16_MIN has no positive counterpart and becomes INT16_MAX.
        const auto negated = (std::uint16_t) (std::int16_t) (value == INT16_MIN ? INT16_MAX : -value);
        data[at] = (char) (negated & 0xff);
        data[at + 1] = (char) (negated >> 8);
    }

    // Preset headers of 38 bytes: a 20-byte name, then the program and the bank.
    constexpr size_t headerBytes = 38;
    std::optional<size_t> programs[2];

    for (size_t at = presets->body; at + headerBytes <= presets->body + presets->size; at += headerBytes)
    {
        const auto program = (std::uint8_t) data[at + 20] | (std::uint8_t) data[at + 21] << 8;
        const auto bank = (std::uint8_t) data[at + 22] | (std::uint8_t) data[at + 23] << 8;

        // Keeps only the first header for each program.
        if (bank == 0 && program < 2 && ! programs[program])
            programs[program] = at + 20;
    }

    if (! programs[0] || ! programs[1])
        return false;

    // Only the low byte is written. The high byte is already zero because program is below 2.
    data[*programs[0]] = 1;
    data[*programs[1]] = 0;

    // Read before writing, so the later restore hides the change.
    const auto modified = std::filesystem::last_write_time (file);
    {
        // Over the same bytes of the same file: no new inode, no new size.
        std::fstream out (file, std::ios::binary | std::ios::in | std::ios::out);
        // An fstream opened for reading and writing does not truncate, and the data is as long as
        // the file, so the size stays the same.
        out.write (data.data(), (std::streamsize) data.size());

        if (! out.good())
            return false;
    }

    std::error_code error;
    std::filesystem::last_write_time (file, modified, error);
    // True only when the time was restored and the file still has the buffer's length.
    return ! error && std::filesystem::file_size (file) == data.size();
}
} // namespace orvanth::test

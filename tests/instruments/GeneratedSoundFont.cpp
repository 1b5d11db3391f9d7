#include "tests/instruments/GeneratedSoundFont.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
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

    Bytes& chunk (const char* id, const Bytes& body)
    {
        data.append (id, 4);
        u32 ((std::uint32_t) body.data.size());
        data.append (body.data);

        if (body.data.size() % 2 != 0)
            u8 (0);

        return *this;
    }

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
    info.chunk ("ifil", Bytes().u16 (2).u16 (1));
    info.chunk ("isng", Bytes().text ("EMU8000", 8));
    info.chunk ("INAM", Bytes().text ("Generated", 10));

    // A whole number of periods of middle C, so the loop over the whole sample has no seam.
    const auto period = (double) sampleRate / middleC;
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
    presets.chunk ("phdr", Bytes().text ("Sine", 20).u16 (0).u16 (0).u16 (0).u32 (0).u32 (0).u32 (0)
                               .text ("EOP", 20).u16 (0).u16 (0).u16 (1).u32 (0).u32 (0).u32 (0));
    presets.chunk ("pbag", Bytes().u16 (0).u16 (0).u16 (1).u16 (0));
    presets.chunk ("pmod", Bytes().text ("", 10));
    presets.chunk ("pgen", Bytes().u16 (instrumentGenerator).u16 (0).u16 (0).u16 (0));
    presets.chunk ("inst", Bytes().text ("Sine", 20).u16 (0).text ("EOI", 20).u16 (1));
    presets.chunk ("ibag", Bytes().u16 (0).u16 (0).u16 (2).u16 (0));
    presets.chunk ("imod", Bytes().text ("", 10));
    presets.chunk ("igen", Bytes().u16 (sampleModesGenerator).u16 (loopContinuously).u16 (sampleIdGenerator).u16 (0)
                               .u16 (0).u16 (0));
    presets.chunk ("shdr", Bytes().text ("Sine", 20).u32 (0).u32 ((std::uint32_t) sampleFrames).u32 (0).u32 (loopEnd)
                               .u32 (sampleRate).u8 (rootKey).u8 (0).u16 (0).u16 (monoSample)
                               .text ("EOS", 20).u32 (0).u32 (0).u32 (0).u32 (0).u32 (0).u8 (0).u8 (0).u16 (0).u16 (0));

    Bytes body;
    body.data.append ("sfbk", 4);
    body.list ("INFO", info).list ("sdta", sampleData).list ("pdta", presets);

    Bytes riff;
    riff.chunk ("RIFF", body);

    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (riff.data.data(), (std::streamsize) riff.data.size());
    return out.good();
}
} // namespace orvanth::test

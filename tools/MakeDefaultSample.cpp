// Writes the sample a new sampler plays out of the box: a plucked tone at middle C that dies
// away, as 16-bit mono WAV. Made at build time, so no binary audio lives in the repository.
//
// Usage: make_default_sample <output.wav>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 2.0;
constexpr double middleC = 261.6255653005986;   // MIDI note 60
constexpr double peakLevel = 0.5;               // -6 dBFS
constexpr double attackSeconds = 0.002;
constexpr double decaySeconds = 0.5;            // time constant of the fundamental's decay
constexpr double fadeSeconds = 0.05;            // the last stretch goes smoothly to silence
constexpr int numHarmonics = 6;

void writeLittleEndian (std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put ((char) ((value >> (8 * i)) & 0xff));
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }

    const auto numFrames = (int) (sampleRate * seconds);
    std::vector<double> tone ((size_t) numFrames, 0.0);
    double peak = 0.0;
    const double pi = std::acos (-1.0);

    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        double sum = 0.0;

        // Each harmonic weaker and shorter-lived than the one below it, like a plucked string.
        for (int h = 1; h <= numHarmonics; ++h)
            sum += std::sin (2.0 * pi * middleC * h * t) * std::exp (-t * h / decaySeconds) / (h * h);

        const double attack = t < attackSeconds ? t / attackSeconds : 1.0;
        const double remaining = seconds - t;
        const double fade = remaining < fadeSeconds ? remaining / fadeSeconds : 1.0;
        tone[(size_t) i] = sum * attack * fade;
        peak = std::fmax (peak, std::fabs (tone[(size_t) i]));
    }

    std::ofstream out (argv[1], std::ios::binary);

    if (! out)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    const std::uint32_t dataBytes = (std::uint32_t) numFrames * 2;
    out.write ("RIFF", 4);
    writeLittleEndian (out, 36 + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    writeLittleEndian (out, 16, 4);                                   // format chunk size
    writeLittleEndian (out, 1, 2);                                    // PCM
    writeLittleEndian (out, 1, 2);                                    // mono
    writeLittleEndian (out, (std::uint32_t) sampleRate, 4);
    writeLittleEndian (out, (std::uint32_t) sampleRate * 2, 4);       // bytes per second
    writeLittleEndian (out, 2, 2);                                    // bytes per frame
    writeLittleEndian (out, 16, 2);                                   // bits per sample
    out.write ("data", 4);
    writeLittleEndian (out, dataBytes, 4);

    for (auto value : tone)
    {
        const auto scaled = (std::int16_t) std::lround (value / peak * peakLevel * 32767.0);
        writeLittleEndian (out, (std::uint16_t) scaled, 2);
    }

    return out.good() ? 0 : 1;
}

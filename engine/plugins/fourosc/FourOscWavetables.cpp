#include "engine/plugins/fourosc/FourOscWavetables.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace engine::fourosc
{

namespace
{
    static_assert ((Wavetables::tableSize & (Wavetables::tableSize - 1)) == 0, "a power of two");

    // Roughly four tables an octave, up to half the table size.
    constexpr std::array<int, Wavetables::numLevels> levelHarmonics {
        1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256, 320, 384,
        512, 640, 768, 1024 };

    // Sine amplitude of harmonic n (1-based) of each shape; both start at phase 0 going up
    // (the saw rises from -1 to 1 over the cycle, the triangle peaks at a quarter cycle).
    float harmonicAmplitude (Wavetables::Shape shape, int n)
    {
        constexpr auto pi = juce::MathConstants<float>::pi;

        if (shape == Wavetables::Shape::saw)
            return -2.0f / (pi * (float) n);

        if (n % 2 == 0)
            return 0.0f;

        const auto sign = ((n - 1) / 2) % 2 == 0 ? 1.0f : -1.0f;
        return sign * 8.0f / (pi * pi * (float) (n * n));
    }

}

Wavetables::Wavetables()
{
    harmonicCounts = levelHarmonics;
    sine.resize ((size_t) tableSize + 1);

    for (int i = 0; i <= tableSize; ++i)
        sine[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * i / tableSize);

    // Each level adds the harmonics above the previous one; sin(2πnk/N) is the sine table at
    // index nk mod N, so the sums are exact.
    for (int s = 0; s < (int) Shape::count; ++s)
    {
        std::vector<float> sum ((size_t) tableSize + 1, 0.0f);
        int harmonicsDone = 0;

        for (int level = 0; level < numLevels; ++level)
        {
            for (int n = harmonicsDone + 1; n <= harmonicCounts[(size_t) level]; ++n)
            {
                const auto amplitude = harmonicAmplitude ((Shape) s, n);

                if (amplitude != 0.0f)
                    for (int k = 0; k < tableSize; ++k)
                        sum[(size_t) k] += amplitude * sine[(size_t) ((n * k) & (tableSize - 1))];
            }

            harmonicsDone = harmonicCounts[(size_t) level];
            sum[(size_t) tableSize] = sum[0];
            tables[(size_t) (s * numLevels + level)] = sum;
        }
    }
}

const Wavetables& Wavetables::get()
{
    static const Wavetables instance;
    return instance;
}

const float* Wavetables::getTable (Shape shape, float phaseIncrement) const noexcept
{
    const auto increment = std::abs (phaseIncrement);
    int level = 0;

    // Harmonic n sounds at n × increment × rate; keep n × increment below the margin.
    while (level + 1 < numLevels && (float) harmonicCounts[(size_t) (level + 1)] * increment < highestHarmonicFraction)
        ++level;

    return tables[(size_t) ((int) shape * numLevels + level)].data();
}

} // namespace engine::fourosc

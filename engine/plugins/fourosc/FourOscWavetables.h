#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace engine::fourosc
{

// Band-limited single-cycle tables: a sine, and for the saw and the triangle one table per
// harmonic count, so that a note only ever plays harmonics below the Nyquist frequency. Built
// once (on the message thread, by the first synth) and read-only afterwards.
class Wavetables
{
public:
    static constexpr int tableSize = 4096;          // samples per cycle; one guard sample follows
    static constexpr int numLevels = 28;

    enum class Shape { saw, triangle, count };

    static const Wavetables& get();

    // The table of a shape for a phase increment (cycles per sample): the richest table whose
    // top harmonic stays below the highest frequency we let through.
    const float* getTable (Shape, float phaseIncrement) const noexcept;
    const float* getSine() const noexcept         { return sine.data(); }

    // Linear interpolation in a table (phase 0..1).
    static float read (const float* table, float phase) noexcept
    {
        const auto position = phase * (float) tableSize;
        const auto index = (int) position;
        const auto fraction = position - (float) index;
        const auto a = table[index & (tableSize - 1)];
        const auto b = table[(index & (tableSize - 1)) + 1];
        return a + fraction * (b - a);
    }

    // Harmonics are kept below this fraction of the sample rate (a margin under Nyquist, so a
    // pitch rise within a control block never folds a harmonic back).
    static constexpr float highestHarmonicFraction = 0.45f;

private:
    Wavetables();

    std::array<int, numLevels> harmonicCounts {};
    std::vector<float> sine;
    std::array<std::vector<float>, (size_t) Shape::count * numLevels> tables;
};

} // namespace engine::fourosc

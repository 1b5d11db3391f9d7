#pragma once

#include <array>
#include <cmath>

namespace engine
{

/** The windowed-sinc kernel voices read samples with.

    At unit stretch it passes up to about 0.35 and stops from about 0.6 of the sample rate it
    reads at; stretched by s (a voice stepping s frames per output frame) its band shrinks by s,
    so what a pitched-up voice would fold back above the output's Nyquist frequency is filtered
    out first, and what little folds back lands above 0.4 of the output rate.
*/
class InterpolationKernel
{
public:
    // Zero crossings on each side at unit stretch: 16 taps per channel, 32 at the widest.
    static constexpr int halfWidth = 8;

    // The widest stretch a voice uses; beyond it a coarser level of the sample is read instead.
    static constexpr float maxStretch = 2.0f;

    // Table points per frame of distance; weights between them are interpolated linearly.
    static constexpr int resolution = 512;

    static constexpr double cutoff = 0.47;        // cycles per frame at unit stretch
    static constexpr double kaiserBeta = 6.0;

    // Room past the kernel's end, so a read at up to one frame beyond it needs no test.
    static constexpr int tableSize = (halfWidth + 2) * resolution;

    struct Point
    {
        float value, slope;
    };

    static const InterpolationKernel& get();

    /** The weight at a table coordinate (distance in frames * resolution / stretch), which must
        lie in [0, tableSize - 1).
    */
    float at (float tableCoordinate) const noexcept
    {
        const auto index = (int) tableCoordinate;
        const auto& point = table[(size_t) index];
        return point.value + (tableCoordinate - (float) index) * point.slope;
    }

    /** Frames on each side of the read position that the kernel touches at a stretch. */
    static int reachFor (float stretch) noexcept
    {
        return (int) std::ceil ((float) halfWidth * (stretch < 1.0f ? 1.0f : stretch));
    }

private:
    InterpolationKernel();

    std::array<Point, (size_t) tableSize> table {};
};

} // namespace engine

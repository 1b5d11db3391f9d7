#include "engine/render/FullScaleIntegers.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace engine
{

namespace
{
    // Added to a double of magnitude below 2^31, it leaves the value rounded (to nearest, ties to
    // even) in the low 32 bits of the mantissa: 1.5 * 2^52.
    constexpr double roundingOffset = 6755399441055744.0;
    constexpr int integerBits = 32;

    struct Depth
    {
        explicit Depth (int bitDepth) noexcept
            : bits (std::clamp (bitDepth, 8, integerBits)),
              steps (double (std::uint64_t (1) << (bits - 1))),
              lowest (-steps),
              highest (steps - 1.0),
              shift (integerBits - bits)
        {
        }

        int bits;
        double steps, lowest, highest;     // one step is 1 / steps of full scale
        int shift;                         // from the depth's steps up to the 32-bit integer
    };

    int convertOne (float source, const Depth& depth) noexcept
    {
        const auto sample = source == source ? (double) source : 0.0;    // NaN: silence
        const auto scaled = std::clamp (sample * depth.steps, depth.lowest, depth.highest);
        const auto rounded = (std::uint32_t) std::bit_cast<std::uint64_t> (scaled + roundingOffset);
        return (std::int32_t) (rounded << depth.shift);
    }
}

void convertToFullScaleIntegers (const float* source, int* dest, int numSamples, int bitDepth) noexcept
{
    const Depth depth (bitDepth);
    int i = 0;

   #if defined (__SSE2__)
    // Four at a time; the compiler does not vectorise the double arithmetic and selection itself.
    constexpr int lanes = 4;
    const auto scale = _mm_set1_pd (depth.steps);
    const auto lowest = _mm_set1_pd (depth.lowest), highest = _mm_set1_pd (depth.highest);
    const auto offset = _mm_set1_pd (roundingOffset);
    const auto shift = _mm_cvtsi32_si128 (depth.shift);

    const auto toSteps = [&] (__m128d samples)
    {
        // Clamped before the offset is added, so infinities land on the ends of the range too.
        return _mm_add_pd (_mm_min_pd (_mm_max_pd (_mm_mul_pd (samples, scale), lowest), highest), offset);
    };

    for (; i + lanes <= numSamples; i += lanes)
    {
        auto samples = _mm_loadu_ps (source + i);
        samples = _mm_and_ps (samples, _mm_cmpord_ps (samples, samples));     // NaN to 0

        const auto low = toSteps (_mm_cvtps_pd (samples));
        const auto high = toSteps (_mm_cvtps_pd (_mm_movehl_ps (samples, samples)));

        // The low 32 bits of each of the four doubles, moved up to the top of the integer.
        const auto rounded = _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (low), _mm_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_sll_epi32 (rounded, shift));
    }
   #endif

    for (; i < numSamples; ++i)
        dest[i] = convertOne (source[i], depth);
}

} // namespace engine

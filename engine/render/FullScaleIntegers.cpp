#include "engine/render/FullScaleIntegers.h"

#include <bit>
#include <cstdint>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace engine
{

namespace
{
    // Added to a double of magnitude below 2^31, it leaves the value rounded (to nearest, ties to
    // even) in the low 32 bits of the mantissa: 1.5 * 2^52. The writer's own rounding works so.
    constexpr double roundingOffset = 6755399441055744.0;
    constexpr double fullScale = std::numeric_limits<int>::max();

    // Every sample goes through the same arithmetic (a NaN too: its bits decide, as in the
    // writer's own); out-of-range ones are then replaced.
    int convertOne (float source) noexcept
    {
        const auto sample = (double) source;

        if (sample <= -1.0)
            return std::numeric_limits<int>::min();

        if (sample >= 1.0)
            return std::numeric_limits<int>::max();

        return (std::int32_t) (std::uint32_t) std::bit_cast<std::uint64_t> (sample * fullScale + roundingOffset);
    }
}

void convertToFullScaleIntegers (const float* source, int* dest, int numSamples) noexcept
{
    int i = 0;

   #if defined (__SSE2__)
    // Four at a time; the compiler does not vectorise the double arithmetic and selection itself.
    constexpr int lanes = 4;
    const auto scale = _mm_set1_pd (fullScale);
    const auto offset = _mm_set1_pd (roundingOffset);
    const auto one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
    const auto highest = _mm_set1_epi32 (std::numeric_limits<int>::max());
    const auto lowest = _mm_set1_epi32 (std::numeric_limits<int>::min());

    for (; i + lanes <= numSamples; i += lanes)
    {
        const auto samples = _mm_loadu_ps (source + i);
        const auto low = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (samples), scale), offset);
        const auto high = _mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (samples, samples)), scale), offset);

        // The low 32 bits of each of the four doubles.
        auto rounded = _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (low), _mm_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0)));

        const auto atTop = _mm_castps_si128 (_mm_cmpge_ps (samples, one));
        const auto atBottom = _mm_castps_si128 (_mm_cmple_ps (samples, minusOne));
        rounded = _mm_or_si128 (_mm_andnot_si128 (atTop, rounded), _mm_and_si128 (atTop, highest));
        rounded = _mm_or_si128 (_mm_andnot_si128 (atBottom, rounded), _mm_and_si128 (atBottom, lowest));

        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), rounded);
    }
   #endif

    for (; i < numSamples; ++i)
        dest[i] = convertOne (source[i]);
}

} // namespace engine

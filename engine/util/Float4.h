#pragma once

#include <cstring>

// Four floats in one register (SSE, NEON), for DSP that runs four independent chains side by
// side: each operator works lane by lane, exactly as on floats, so the result of every lane is
// bit for bit what the same arithmetic gives on its own.
namespace engine::float4
{
    using Vector = float __attribute__ ((vector_size (16)));
    constexpr int lanes = 4;

    inline Vector load (const float* source) noexcept
    {
        Vector v;
        std::memcpy (&v, source, sizeof (v));
        return v;
    }

    inline void store (float* destination, Vector v) noexcept
    {
        std::memcpy (destination, &v, sizeof (v));
    }

    // Rows become columns: four chains' next four samples become four samples' values on the chains.
    inline void transpose (Vector& a, Vector& b, Vector& c, Vector& d) noexcept
    {
        const auto ab0 = __builtin_shufflevector (a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        const auto cd0 = __builtin_shufflevector (c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
        a = __builtin_shufflevector (ab0, cd0, 0, 1, 4, 5);
        b = __builtin_shufflevector (ab0, cd0, 2, 3, 6, 7);
        c = __builtin_shufflevector (ab1, cd1, 0, 1, 4, 5);
        d = __builtin_shufflevector (ab1, cd1, 2, 3, 6, 7);
    }
}

/*
 * Maps fader position to decibels and back by the header's law.
 */
#include "engine/plugins/VolumeFaderLaw.h"

#include <cmath>

namespace engine
{

float volumeFaderPositionToDB (float position) noexcept
{
    // Written negated so NaN, zero and negatives all return the floor.
    if (! (position > 0.0f))
        return minimumVolumeDb;

    return std::max (minimumVolumeDb, 20.0f * std::log (position) + 6.0f);
}

float decibelsToVolumeFaderPosition (float dB) noexcept
{
    if (! (dB > minimumVolumeDb))
        return 0.0f;

    return std::exp ((dB - 6.0f) / 20.0f);
}

} // namespace engine

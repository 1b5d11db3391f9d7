#pragma once

namespace engine
{

/** Float samples to the full-scale 32-bit integers that juce::AudioFormatWriter::write() takes,
    exactly as the writer's own writeFromFloatArrays() makes them (-1 and below to the lowest
    integer, 1 and above to the highest, the rest scaled by the highest and rounded to nearest,
    ties to even; NaN to 0), but in a loop that vectorises: that one converts a sample at a time
    and allocates its scratch space on every call, a large part of an export's time.
*/
void convertToFullScaleIntegers (const float* source, int* dest, int numSamples) noexcept;

} // namespace engine

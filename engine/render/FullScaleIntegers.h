#pragma once

namespace engine
{

/** Float samples to the full-scale 32-bit integers that juce::AudioFormatWriter::write() takes,
    for a writer of `bitDepth` bits (8 to 32).

    The writer keeps only the top `bitDepth` bits of each integer, dropping the rest, which would
    round every sample down: half a step of bias on every sample, and a tail that has faded to
    almost nothing still written as -1. So each sample is rounded here, to the nearest step of
    the file's own depth (ties to even): x * 2^(bitDepth - 1), kept within the depth's range
    (-1 and below to the lowest step, full scale and above to the highest; NaN to 0), then placed
    in the top bits. A loop that vectorises: the writer's own conversion goes a sample at a time
    and allocates on every call, a large part of an export's time.
*/
void convertToFullScaleIntegers (const float* source, int* dest, int numSamples, int bitDepth) noexcept;

} // namespace engine

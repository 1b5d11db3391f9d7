/*
 * Fills a table of Kaiser-windowed sinc weights once, at distances of i / resolution frames; each
 * point holds its weight and the step to the next point, which at() uses to interpolate linearly.
 * get() builds the one instance on first use.
 */
#include "engine/plugins/sampler/InterpolationKernel.h"

#include <juce_core/juce_core.h>

namespace engine
{

namespace
{
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 64; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-12)
                break;
        }

        return sum;
    }

    double kernelAt (double distance)
    {
        using Kernel = InterpolationKernel;

        // Points from halfWidth frames on are zero, so the table's last two frames of points only
        // pad reads past the kernel's end.
        if (distance >= Kernel::halfWidth)
            return 0.0;

        const auto pi = juce::MathConstants<double>::pi;
        const auto x = 2.0 * Kernel::cutoff * distance;
        // At distance 0 the sinc's limit is 1, which avoids dividing by zero.
        const auto sinc = distance == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const auto ratio = distance / Kernel::halfWidth;
        const auto window = besselI0 (Kernel::kaiserBeta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (Kernel::kaiserBeta);
        return sinc * window;
    }
}

const InterpolationKernel& InterpolationKernel::get()
{
    static const InterpolationKernel kernel;
    return kernel;
}

InterpolationKernel::InterpolationKernel()
{
    for (int i = 0; i < tableSize; ++i)
    {
        const auto here = kernelAt ((double) i / resolution);
        const auto next = kernelAt ((double) (i + 1) / resolution);
        table[(size_t) i] = { (float) here, (float) (next - here) };
    }
}

} // namespace engine

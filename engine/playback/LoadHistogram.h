#pragma once

#include <array>
#include <cstddef>

namespace engine
{

/** Callback loads (render time over the period) counted in steps of 0.5 % up to twice the period,
    for the quantiles of a window of blocks: a block the system stopped halfway through moves the
    mean but not the median. Fixed size, no allocation: fit for the audio thread.
*/
class LoadHistogram
{
public:
    void add (double load) noexcept
    {
        const auto bin = ! (load > 0.0) ? 0 : (load >= (double) (numBins - 1) / binsPerPeriod ? numBins - 1 : (int) (load * binsPerPeriod));
        ++counts[(std::size_t) bin];
        ++total;
    }

    int size() const noexcept    { return total; }

    /** The load that `fraction` of the blocks stayed at or under (the middle of its step); 0
        when empty.
    */
    double quantile (double fraction) const noexcept
    {
        if (total == 0)
            return 0.0;

        const auto wanted = fraction * total;
        int seen = 0;

        for (int bin = 0; bin < numBins; ++bin)
        {
            seen += counts[(std::size_t) bin];

            if (seen >= wanted && seen > 0)
                return (bin + 0.5) / binsPerPeriod;
        }

        return (numBins - 0.5) / binsPerPeriod;
    }

    double median() const noexcept     { return quantile (0.5); }

    void clear() noexcept
    {
        counts.fill (0);
        total = 0;
    }

private:
    static constexpr int binsPerPeriod = 200;
    static constexpr int numBins = 2 * binsPerPeriod + 1;     // the last one: twice the period or more

    std::array<int, numBins> counts {};
    int total = 0;
};

} // namespace engine

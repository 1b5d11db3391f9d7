#pragma once

// What a private JACK server wrote about the xruns it counted. The dummy driver's own thread
// keeps the clock: when it wakes too late for its next cycle, the server itself is late
// ("JackTimedDriver::Process XRun"); when a client has not finished the block it was given one
// period before, that client is late ("... was not finished"). The first happens whatever the
// clients do; only the second can come from a callback that takes too long.

#include "tests/support/CountOccurrences.h"

#include <string_view>

namespace orvanth::bench
{
    struct JackXrunKinds
    {
        int serverLate = 0;
        int clientLate = 0;

        JackXrunKinds operator- (const JackXrunKinds& earlier) const
        {
            return { serverLate - earlier.serverLate, clientLate - earlier.clientLate };
        }

        JackXrunKinds& operator+= (const JackXrunKinds& more)
        {
            serverLate += more.serverLate;
            clientLate += more.clientLate;
            return *this;
        }
    };

    // Counts over everything the server has written so far; subtract two counts for a stretch.
    inline JackXrunKinds countXrunKinds (std::string_view serverOutput)
    {
        using orvanth::test::countOccurrences;
        return { (int) countOccurrences (serverOutput, "JackTimedDriver::Process XRun"),
                 (int) countOccurrences (serverOutput, "was not finished") };
    }
}

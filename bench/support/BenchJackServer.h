#pragma once

// The private JACK server that the playback benchmarks play through: the dummy driver at
// 48 kHz with 256-frame periods, made the default server of this process.

#include "tests/support/JackDummyServer.h"

#include <cstdio>

namespace orvanth::bench
{
    inline orvanth::test::JackDummyServer::Options benchJackOptions()
    {
        orvanth::test::JackDummyServer::Options options;
        options.sampleRate = 48000;
        options.period = 256;
        return options;
    }

    // Starts the server and points this process's JACK clients at it; says why when it cannot.
    inline bool startForThisProcess (orvanth::test::JackDummyServer& jack)
    {
        if (! jack.start())
        {
            std::fprintf (stderr, "JACK did not start: %s\n", jack.getLastError().c_str());
            return false;
        }

        jack.exportToThisProcess();
        return true;
    }
}

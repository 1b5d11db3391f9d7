#include <gtest/gtest.h>

#include "tests/playback/SystemJackDevice.h"
#include "tests/support/JackDummyServer.h"

#include <algorithm>
#include <memory>

using namespace orvanth::test;

// A server whose port table is nearly full (the driver's four ports and two more): the device
// wants two inputs and two outputs, gets two ports, and must give them back rather than play
// with fewer ports than channels.
TEST (JackDevicePorts, DeviceThatCannotRegisterAllItsPortsKeepsNone)
{
    JackDummyServer::Options options;
    options.portMax = 6;
    JackDummyServer jack (options);
    ASSERT_TRUE (jack.start()) << jack.getLastError();
    jack.exportToThisProcess();

    SystemJackDevice system;
    auto& device = system.device;
    ASSERT_NE (device, nullptr);
    const auto twoChannels = SystemJackDevice::stereo();

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        SCOPED_TRACE ("open " + std::to_string (attempt));
        EXPECT_FALSE (device->open (twoChannels, twoChannels, 48000.0, 512).isEmpty());
        EXPECT_FALSE (device->isOpen());

        const auto ports = jack.listPorts();
        EXPECT_EQ (std::count_if (ports.begin(), ports.end(), [] (auto& port) { return port.rfind ("Orvanth:", 0) == 0; }), 0);
    }
}

#include "tests/plugins/LogCapture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace std::chrono_literals;

namespace
{
const std::string registeredPrefix = "PluginFactory: Registered plugin type: ";

std::vector<std::string> registeredTypes (const std::vector<std::string>& messages)
{
    std::vector<std::string> types;

    for (const auto& m : messages)
        if (m.rfind (registeredPrefix, 0) == 0)
            types.push_back (m.substr (registeredPrefix.size()));

    return types;
}

std::vector<std::string> withoutTimestamps (const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in (output);

    for (std::string line; std::getline (in, line);)
    {
        const auto separator = line.find (" - ");
        lines.push_back (separator == 19 ? line.substr (22) : line);
    }

    return lines;
}

std::ptrdiff_t indexOf (const std::vector<std::string>& lines, const std::string& line)
{
    auto found = std::find (lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}
} // namespace

// This program links the two test wrapper units as the server links its own: nothing refers to
// them, and their file names sort the other way round.
TEST (Registration, WrapperUnitsRegisterBeforeMainInTheirConfiguredOrderAfterTheBanner)
{
    const auto messages = LogCapture::allMessages();

    const auto bannerEnd = indexOf (messages, "Orvanth process started");
    ASSERT_GE (bannerEnd, 0);
    EXPECT_EQ (bannerEnd, indexOf (messages, "--------------------------------") + 1);

    const auto types = registeredTypes (messages);
    ASSERT_GE (types.size(), 2u);
    EXPECT_EQ (std::vector<std::string> (types.begin(), types.begin() + 2),
               (std::vector<std::string> { "TestSynth", "TestEffect" }));

    // The two registrations are the first lines after the banner's start time.
    const auto firstRegistration = indexOf (messages, registeredPrefix + "TestSynth");
    ASSERT_GT (firstRegistration, bannerEnd);
    EXPECT_EQ (messages[(size_t) firstRegistration - 1].rfind ("Process started at: ", 0), 0u);
    EXPECT_EQ (messages[(size_t) firstRegistration + 1], registeredPrefix + "TestEffect");
}

// The built-in types link into the probe through the server's own link rule; whichever of them
// exist register in the product's order, before the test types, and nothing registers twice.
TEST (Registration, BuiltInTypesRegisterInTheProductOrderThroughTheServerLinkRule)
{
    orvanth::test::TemporaryFolder folder ("orvanth-registration-probe");
    const auto result = orvanth::test::runCommand (
        { ORVANTH_REGISTRATION_PROBE },
        orvanth::test::ChildProcess::environmentWith ({ { "TMPDIR", folder.path().string() } }, { "NODE_ENV" }),
        60s);

    ASSERT_TRUE (result.succeeded()) << result.status.describe() << "\n" << result.error;

    const auto lines = withoutTimestamps (result.output);
    ASSERT_FALSE (lines.empty());
    EXPECT_EQ (lines.front(), "");  // the banner's first empty line comes first
    const auto bannerEnd = indexOf (lines, "Orvanth process started");
    ASSERT_GE (bannerEnd, 0);

    std::vector<std::string> inRegistry;
    for (const auto& line : lines)
        if (line.rfind ("registry: ", 0) == 0)
            inRegistry.push_back (line.substr (10));

    const std::vector<std::string> productOrder { "FourOsc", "Sampler", "FluidSynth", "MultiSampler", "Reverb", "Delay",
                                                  "Compressor", "Chorus", "Phaser", "EQ", "TestSynth", "TestEffect" };

    std::vector<std::string> expected;
    for (const auto& type : productOrder)
        if (std::find (inRegistry.begin(), inRegistry.end(), type) != inRegistry.end())
            expected.push_back (type);

    EXPECT_EQ (registeredTypes (lines), expected);
    EXPECT_EQ (inRegistry.size(), expected.size()) << "a type outside the product's list registered";
    EXPECT_GT (indexOf (lines, registeredPrefix + "TestSynth"), bannerEnd);
    EXPECT_EQ (result.output.find ("already registered"), std::string::npos);
}

#pragma once

// Project requests against the real server: one server per suite, a fresh edit and a fresh folder
// for project files in each test.

#include "tests/server/ServerTestFixture.h"
#include "tests/server_project/ProjectXml.h"
#include "tests/support/CountOccurrences.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanth::test
{
class ProjectSuite : public ServerSuite
{
protected:
    TemporaryFolder folder { "orvanth-projects" };

    std::string pathOf (const std::string& name) const     { return (folder / name).string(); }

    Exchange save (const std::string& path, std::optional<std::string> version = std::nullopt)
    {
        Args arguments { std::string ("save"), path };

        if (version)
            arguments.push_back (*version);

        return exchange ("/daw/project/save", arguments);
    }

    // Saves and stops the test when the save fails.
    void saveOrFail (const std::string& path, std::optional<std::string> version = std::nullopt)
    {
        const auto result = save (path, std::move (version));
        ASSERT_TRUE (result.reply) << result.log;
        ASSERT_EQ (result.reply->intAt (0), 1) << result.reply->toString();
    }

    Exchange load (const std::string& path)
    {
        return exchange ("/daw/project/load", { std::string ("load"), path });
    }

    // "/daw/track/add" with a request id in front of the arguments.
    void addTrack (const Args& arguments)
    {
        Args withRequestId { std::string ("setup") };

        for (const auto& argument : arguments)
            withRequestId.push_back (argument);

        const auto result = exchange ("/daw/track/add", withRequestId);
        ASSERT_TRUE (result.reply);
        ASSERT_EQ (result.reply->intAt (0), 1);
    }

    // Saves the current edit and opens the file for changes.
    ProjectXml saveAndOpen (const std::string& name)
    {
        const auto path = pathOf (name);
        const auto result = save (path);
        EXPECT_TRUE (result.reply && result.reply->intAt (0) == 1) << result.log;
        return ProjectXml (path);
    }

    // The project-state messages of a load, from begin to end inclusive; empty when either is
    // missing.
    static std::vector<OscMessage> burstOf (const Exchange& result)
    {
        std::vector<OscMessage> burst;
        bool inside = false;

        for (const auto& message : result.messages)
        {
            if (message.address == "/daw/position/update" || message.address == "/daw/bpm/update")
                continue;

            inside = inside || message.address == "/daw/project/state/begin";

            if (inside)
                burst.push_back (message);

            if (message.address == "/daw/project/state/end")
                return burst;
        }

        return {};
    }

    // The burst without its fixed head (begin, version, transport and loop state) and its end.
    static std::vector<OscMessage> projectContentOf (const Exchange& result)
    {
        auto burst = burstOf (result);

        if (burst.size() < 5)
            return {};

        return { burst.begin() + 4, burst.end() - 1 };
    }

    static std::vector<std::string> addressesOf (const std::vector<OscMessage>& messages)
    {
        std::vector<std::string> addresses;

        for (const auto& message : messages)
            addresses.push_back (message.address);

        return addresses;
    }

};
} // namespace orvanth::test

#pragma once

#include "engine/EngineHeaders.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanth::test
{
// A test plugin that waits in its blocks until every probe of its group is inside a block too.
// Probes on different tracks meet only when those tracks render at the same time, on different
// threads. Each block waits a little (two milliseconds) and the next tries again: rendered one
// after another the blocks are long, which is what makes the device take more threads. A probe
// gives up after ten seconds of waiting in all.
class MeetingProbe  : public engine::Plugin
{
public:
    static inline const char* xmlTypeName = "meetingProbe";

    struct Group
    {
        int expected = 0;
        std::atomic<int> inside { 0 }, met { 0 }, gaveUp { 0 };
        std::atomic<bool> allWereInside { false };
    };

    explicit MeetingProbe (engine::PluginCreationInfo info) : engine::Plugin (info) {}

    juce::String getName() const override           { return "Meeting probe"; }
    juce::String getPluginType() const override     { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext&) override
    {
        if (group == nullptr || finished)
            return;

        if (group->inside.fetch_add (1) + 1 >= group->expected)
            group->allWereInside = true;

        for (int i = 0; i < waitsPerBlock && waits < maxWaits && ! group->allWereInside.load(); ++i, ++waits)
            std::this_thread::sleep_for (std::chrono::microseconds (500));

        if (group->inside.load() >= group->expected)
            group->allWereInside = true;

        group->inside.fetch_sub (1);

        if (group->allWereInside.load())
        {
            group->met.fetch_add (1);
            finished = true;
        }
        else if (waits >= maxWaits)
        {
            group->gaveUp.fetch_add (1);
            finished = true;
        }
    }

    // Ten seconds in all: long past any scheduling delay, short enough for a failing run.
    static constexpr int maxWaits = 20000;
    static constexpr int waitsPerBlock = 4;

    Group* group = nullptr;

private:
    bool finished = false;
    int waits = 0;
};

// Puts a probe of the group at the end of the track's plugin list.
inline void addMeetingProbe (engine::Edit& edit, engine::AudioTrack& track, MeetingProbe::Group& group)
{
    auto& registry = edit.engine.getPluginManager();

    if (! registry.isTypeRegistered (MeetingProbe::xmlTypeName))
        registry.createBuiltInType<MeetingProbe>();

    auto plugin = edit.getPluginCache().createNewPlugin (MeetingProbe::xmlTypeName);
    dynamic_cast<MeetingProbe&> (*plugin).group = &group;
    ++group.expected;
    track.pluginList.insertPlugin (plugin, -1);
}
} // namespace orvanth::test

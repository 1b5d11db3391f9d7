#pragma once

#include "engine/EngineHeaders.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanth::test
{
// A test plugin whose first block waits until every probe of its group is inside its own first
// block too. Probes on different tracks meet only when those tracks render at the same time, on
// different threads; rendered one after another, each gives up after a bounded wait.
class MeetingProbe  : public engine::Plugin
{
public:
    static inline const char* xmlTypeName = "meetingProbe";

    struct Group
    {
        int expected = 0;
        std::atomic<int> arrived { 0 }, met { 0 }, gaveUp { 0 };
    };

    explicit MeetingProbe (engine::PluginCreationInfo info) : engine::Plugin (info) {}

    juce::String getName() const override           { return "Meeting probe"; }
    juce::String getPluginType() const override     { return xmlTypeName; }

    void applyToBuffer (const engine::PluginRenderContext&) override
    {
        if (group == nullptr || hasArrived)
            return;

        hasArrived = true;
        group->arrived.fetch_add (1);

        for (int i = 0; i < maxWaits && group->arrived.load() < group->expected; ++i)
            std::this_thread::sleep_for (std::chrono::microseconds (500));

        (group->arrived.load() >= group->expected ? group->met : group->gaveUp).fetch_add (1);
    }

    // Ten seconds: long past any scheduling delay, short enough for a failing run.
    static constexpr int maxWaits = 20000;

    Group* group = nullptr;

private:
    bool hasArrived = false;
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

#pragma once

#include "plugins/framework/PluginFactory.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/plugins/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanth::test
{
// An edit with one audio track and a wrapper of the tested type initialised on it.
struct WrapperTestFixture : public ::testing::Test
{
    EditFixture fixture;
    engine::AudioTrack::Ptr track = fixture.addTrack();

    std::unique_ptr<BasePlugin> makeWrapper (const juce::String& type, const juce::String& id = "fx-1")
    {
        auto wrapper = PluginFactory::createPlugin (type);
        EXPECT_NE (wrapper, nullptr);

        if (wrapper != nullptr)
        {
            EXPECT_TRUE (wrapper->initialize (track.get(), id));
        }

        return wrapper;
    }

    engine::Plugin* lastPluginOnTrack() const
    {
        const auto size = track->pluginList.size();
        return size > 0 ? track->pluginList[size - 1] : nullptr;
    }
};

// A value as the wrappers' log lines write it.
inline std::string shown (float value)
{
    return juce::String (value).toStdString();
}

// Checks every value of `expected` against `actual` (absolute tolerance).
inline void expectParameters (const std::map<juce::String, float>& actual,
                              const std::map<juce::String, float>& expected, float tolerance = 1.0e-5f)
{
    EXPECT_EQ (actual.size(), expected.size());

    for (const auto& [name, value] : expected)
    {
        const auto found = actual.find (name);

        if (found == actual.end())
            ADD_FAILURE() << "no parameter " << name;
        else
            EXPECT_NEAR (found->second, value, tolerance) << name;
    }
}
} // namespace orvanth::test

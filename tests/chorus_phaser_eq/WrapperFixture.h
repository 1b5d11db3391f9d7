#pragma once

#include "engine/EngineHeaders.h"
#include "plugins/framework/PluginFactory.h"
#include "tests/plugins/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A real engine with its built-in plugin types, one edit and one audio track, for the wrapper
// tests of the chorus, phaser and equaliser.
class WrapperFixture : public ::testing::Test
{
protected:
    engine::Engine engine { "OrvanthEffectWrapperTests" };
    std::unique_ptr<engine::Edit> edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    engine::AudioTrack::Ptr track = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);

    ~WrapperFixture() override
    {
        track = nullptr;
        edit.reset();
    }

    // A wrapper of the registered type, initialised on the track; fails the test when it cannot be.
    std::unique_ptr<BasePlugin> addWrapper (const juce::String& type, const juce::String& id = "fx-1")
    {
        auto wrapper = PluginFactory::createPlugin (type);
        EXPECT_NE (wrapper, nullptr) << type;

        if (wrapper == nullptr)
            return {};

        EXPECT_TRUE (wrapper->initialize (track.get(), id)) << type;
        return wrapper;
    }

    engine::Plugin* lastPluginOnTrack() const
    {
        const auto size = track->pluginList.size();
        return size > 0 ? track->pluginList[size - 1] : nullptr;
    }

    static float engineValue (const BasePlugin& wrapper, const char* property)
    {
        auto enginePlugin = wrapper.getJucePlugin();
        return enginePlugin != nullptr ? static_cast<float> (enginePlugin->state.getProperty (property)) : -12345.0f;
    }

    // The messages of the capture that start with the prefix, in order.
    static std::vector<std::string> linesStartingWith (const LogCapture& log, const std::string& prefix)
    {
        std::vector<std::string> lines;

        for (auto& message : log.messages())
            if (message.rfind (prefix, 0) == 0)
                lines.push_back (message);

        return lines;
    }
};

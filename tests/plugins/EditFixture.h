#pragma once

#include "engine/Engine.h"
#include "engine/edit/Edit.h"
#include "engine/edit/EditLoading.h"
#include "engine/plugins/PluginManager.h"
#include "tests/plugins/wrappers/TestEnginePlugins.h"

#include <gtest/gtest.h>

#include <memory>

// A real engine with the test plugin types, and one edit with two audio tracks (each starting
// with its volume and meter plugins).
class EditFixture : public ::testing::Test
{
protected:
    EditFixture();
    ~EditFixture() override;

    static juce::String frontendIdOf (const engine::Plugin& plugin);

    engine::Plugin* lastPluginOn (engine::AudioTrack& audioTrack) const;

    engine::Engine engine { "OrvanthPluginTests" };
    std::unique_ptr<engine::Edit> edit;
    engine::AudioTrack::Ptr track, otherTrack;
};

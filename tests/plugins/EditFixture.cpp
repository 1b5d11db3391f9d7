/*
 * Sets up the shared edit. The two test engine plugin types are registered before an empty edit is
 * loaded, and two audio tracks are inserted. On teardown the track pointers are dropped before the
 * edit.
 */
#include "tests/plugins/EditFixture.h"

#include "engine/tracks/Track.h"

EditFixture::EditFixture()
{
    engine.getPluginManager().createBuiltInType<TestSynthEnginePlugin>();
    engine.getPluginManager().createBuiltInType<TestEffectEnginePlugin>();

    edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    track = edit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, nullptr), nullptr);
    // Inserted after the first track, so otherTrack follows track in the edit.
    otherTrack = edit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, track.get()), nullptr);
}

EditFixture::~EditFixture()
{
    track = nullptr;
    otherTrack = nullptr;
    edit.reset();
}

juce::String EditFixture::frontendIdOf (const engine::Plugin& plugin)
{
    return plugin.state.getProperty ("frontendId").toString();
}

engine::Plugin* EditFixture::lastPluginOn (engine::AudioTrack& audioTrack) const
{
    const auto size = audioTrack.pluginList.size();
    // Null for an empty plugin list.
    return size > 0 ? audioTrack.pluginList[size - 1] : nullptr;
}

/*
 * Builds a clip track whose plugin chain is read from the same tree, and finds the volume-and-pan
 * or level-meter plugin by scanning that chain in order.
 */
#include "engine/tracks/AudioTrack.h"

#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace engine
{

// The ClipTrack base is built before pluginList, because bases initialise before members; both
// read the same tree.
AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& v)
    : ClipTrack (e, v), pluginList (*this, v)
{
}

AudioTrack::~AudioTrack() = default;

Plugin::Array AudioTrack::getAllPlugins() const
{
    return pluginList.getPlugins();
}

VolumeAndPanPlugin* AudioTrack::getVolumePlugin() const
{
    for (auto* p : pluginList)
        if (auto* volumePlugin = dynamic_cast<VolumeAndPanPlugin*> (p))
            return volumePlugin;

    return nullptr;
}

LevelMeterPlugin* AudioTrack::getLevelMeterPlugin() const
{
    for (auto* p : pluginList)
        if (auto* meter = dynamic_cast<LevelMeterPlugin*> (p))
            return meter;

    return nullptr;
}

} // namespace engine

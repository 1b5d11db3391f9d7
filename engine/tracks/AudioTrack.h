#pragma once

#include "engine/plugins/PluginList.h"
#include "engine/tracks/ClipTrack.h"

namespace engine
{
class VolumeAndPanPlugin;
class LevelMeterPlugin;

// The edit's track kind: clips plus a plugin chain (new tracks get a volume-and-pan and a level
// meter, in that order).
class AudioTrack  : public ClipTrack
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    AudioTrack (Edit&, const juce::ValueTree&);
    ~AudioTrack() override;

    PluginList pluginList;

    Plugin::Array getAllPlugins() const;

    // The first plugin of that kind in the list, or null.
    VolumeAndPanPlugin* getVolumePlugin() const;
    LevelMeterPlugin* getLevelMeterPlugin() const;

private:
    JUCE_DECLARE_NON_COPYABLE (AudioTrack)
};

} // namespace engine

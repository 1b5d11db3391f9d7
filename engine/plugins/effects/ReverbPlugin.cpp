/*
 * Stores six 0..1 reverb settings in the effect's tree without undo, clamping each and dropping
 * NaN as it is set. Whenever one changes, the message thread rebuilds the atomics and raises
 * parametersChanged. On the next block the audio thread clears that flag and hands RoomReverb a
 * new Parameters set, and it does so only when the flag was raised.
 */
#include "engine/plugins/effects/ReverbPlugin.h"

#include <cmath>

namespace engine
{

namespace
{
    const juce::Identifier roomSizeId ("roomSize"), dampId ("damp"), wetId ("wet"), dryId ("dry"),
                           widthId ("width"), modeId ("mode");

    // The reverb doubles its dry level; halving ours makes dry 1 pass the input at unity.
    constexpr float juceDryScale = 0.5f;

    // Defaults: the reverb's own settings.
    constexpr float defaultRoomSize = 0.5f, defaultDamp = 0.5f, defaultWet = 0.33f, defaultDry = 0.4f,
                    defaultWidth = 1.0f, defaultMode = 0.0f;

    // Non-finite input gives the fallback and the rest is clamped, so a stored wet of 1.7 reads as
    // 1.0. The callers pass the default to getProperty, so a missing property also ends up as the
    // default.
    float unitRange (const juce::var& value, float fallback)
    {
        const auto number = static_cast<float> (value);
        return std::isfinite (number) ? juce::jlimit (0.0f, 1.0f, number) : fallback;
    }

    // Infinities clamp as well: +inf stores 1 and -inf stores 0. A NaN leaves the tree untouched.
    void setUnit (juce::CachedValue<float>& target, float value)
    {
        if (! std::isnan (value))
            target = juce::jlimit (0.0f, 1.0f, value);
    }
}

ReverbPlugin::ReverbPlugin (PluginCreationInfo info)
    : EffectPlugin (info)
{
    roomSizeValue.referTo (state, roomSizeId, nullptr, defaultRoomSize);
    dampValue.referTo (state, dampId, nullptr, defaultDamp);
    wetValue.referTo (state, wetId, nullptr, defaultWet);
    dryValue.referTo (state, dryId, nullptr, defaultDry);
    widthValue.referTo (state, widthId, nullptr, defaultWidth);
    modeValue.referTo (state, modeId, nullptr, defaultMode);
    updateAtomics();
}

ReverbPlugin::~ReverbPlugin() = default;

void ReverbPlugin::setRoomSize (float value)    { setUnit (roomSizeValue, value); }
// These return the tree's value as written, which may lie outside 0..1; only the audio copies are
// clamped.
float ReverbPlugin::getRoomSize() const         { return roomSizeValue.get(); }
void ReverbPlugin::setDamp (float value)        { setUnit (dampValue, value); }
float ReverbPlugin::getDamp() const             { return dampValue.get(); }
void ReverbPlugin::setWet (float value)         { setUnit (wetValue, value); }
float ReverbPlugin::getWet() const              { return wetValue.get(); }
void ReverbPlugin::setDry (float value)         { setUnit (dryValue, value); }
float ReverbPlugin::getDry() const              { return dryValue.get(); }
void ReverbPlugin::setWidth (float value)       { setUnit (widthValue, value); }
float ReverbPlugin::getWidth() const            { return widthValue.get(); }
// RoomReverb treats a mode of 0.5 or more as frozen.
void ReverbPlugin::setMode (float value)        { setUnit (modeValue, value); }
float ReverbPlugin::getMode() const             { return modeValue.get(); }

void ReverbPlugin::effectPropertyChanged (const juce::Identifier& property)
{
    if (property == roomSizeId || property == dampId || property == wetId || property == dryId
         || property == widthId || property == modeId)
        updateAtomics();
}

void ReverbPlugin::updateAtomics()
{
    // Read the tree itself: the cached values may not have heard of the change yet.
    roomSizeForAudio = unitRange (state.getProperty (roomSizeId, defaultRoomSize), defaultRoomSize);
    dampForAudio = unitRange (state.getProperty (dampId, defaultDamp), defaultDamp);
    wetForAudio = unitRange (state.getProperty (wetId, defaultWet), defaultWet);
    dryForAudio = unitRange (state.getProperty (dryId, defaultDry), defaultDry);
    widthForAudio = unitRange (state.getProperty (widthId, defaultWidth), defaultWidth);
    modeForAudio = unitRange (state.getProperty (modeId, defaultMode), defaultMode);
    // Raised only after all six atomics are stored; processEffect clears it.
    parametersChanged = true;
}

RoomReverb::Parameters ReverbPlugin::getParametersForAudio() const noexcept
{
    RoomReverb::Parameters parameters;
    parameters.roomSize = roomSizeForAudio.load();
    parameters.damping = dampForAudio.load();
    parameters.wetLevel = wetForAudio.load();
    // RoomReverb multiplies dry by 2, so the default of 0.4 becomes 0.2 here and a gain of 0.4
    // there.
    parameters.dryLevel = dryForAudio.load() * juceDryScale;
    parameters.width = widthForAudio.load();
    parameters.freezeMode = modeForAudio.load();
    return parameters;
}

// The parameters go in before prepare, because prepare jumps every smoothed level to its target;
// the reverb therefore starts at the current settings, and the flag can be cleared.
void ReverbPlugin::prepareEffect (const juce::dsp::ProcessSpec& processSpec)
{
    // The reverb's tanks are sized for the rate here; its level changes then glide (over 10 ms),
    // so setting changes never click.
    reverb.setParameters (getParametersForAudio());
    reverb.prepare (processSpec);
    parametersChanged = false;
}

void ReverbPlugin::resetEffect() noexcept
{
    // This empties the tanks; the settings stay as they are.
    reverb.reset();
}

void ReverbPlugin::processEffect (juce::dsp::AudioBlock<float>& block) noexcept
{
    // Reading and clearing happen in one step, so a change that lands after this raises the flag
    // again and is applied on the next block.
    if (parametersChanged.exchange (false))
        reverb.setParameters (getParametersForAudio());

    // An unprepared reverb leaves the block untouched, and channels past the second are never
    // processed.
    reverb.process (block);
}

} // namespace engine

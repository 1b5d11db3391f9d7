/*
 * Plays sample files as a polyphonic instrument. Sounds live as SOUND children of the plugin
 * state, and plain settings live as properties of that state. On the message thread, each change
 * to a SOUND child reaches SoundTreeListener, which calls rebuildSoundSet. That builds a fresh
 * SamplerSoundSet, reusing buffers recorded in decodedSounds or loading them through
 * SampleBufferCache, and passes it to soundSets.publish; a timer retries collecting retired sets.
 * Settings go through updateSettings into atomics, which the audio thread turns into smoothing
 * targets in readSettings at each block. applyToBuffer needs initialise to have run first: it
 * splits the block at MIDI timestamps, starts and releases voices, and renders in chunks of at
 * most 32 samples through the filter and the output gains.
 */
#include "engine/plugins/sampler/SamplerPlugin.h"

#include "engine/AudioFileFormatManager.h"
#include "engine/Engine.h"
#include "engine/EngineIds.h"
#include "engine/edit/Edit.h"
#include "engine/plugins/sampler/SampleBufferCache.h"

#include <cmath>

namespace engine
{

namespace
{
    constexpr int lowestNote = 0, highestNote = 127;
    constexpr int lowestVelocity = 0, highestVelocity = 127;
    // A single sound's own gain is clamped to -100..24 dB, a wider span than the plugin-wide
    // gainDbRange of -60..12.
    constexpr float minSoundGainDb = -100.0f, maxSoundGainDb = 24.0f;

    // Settings glide to a new value over this time rather than jump (a jump clicks).
    constexpr double smoothingSeconds = 0.02;

    // Pitch bend and the filter's cutoff are updated this often within a block.
    constexpr int controlIntervalSamples = 32;

    // Resonance 0..1 maps to the filter's Q over this span: from no peak to a pronounced one.
    constexpr float minimumQ = 0.70710678f;
    constexpr float maximumQ = 10.0f;

    // The cutoff stays this far below the output's Nyquist frequency.
    constexpr float maxCutoffFractionOfRate = 0.45f;

    // The voices mix into a two-channel scratch buffer, and the filter is prepared for the same
    // two channels.
    constexpr int scratchChannels = 2;
    constexpr int semitonesPerOctave = 12;
    constexpr double defaultSampleRate = 44100.0;
    constexpr int defaultBlockSize = 512;
    // While retired sets remain uncollected, the timer retries this often.
    constexpr int gcIntervalMs = 200;

    // Reads one state property as a float; a missing property gives the range's default. A NaN or
    // infinite value also falls back to the default, and anything else is clamped: an attack of 15
    // becomes 10.
    float readSetting (const juce::ValueTree& state, const juce::Identifier& id, SamplerPlugin::Range range)
    {
        const auto value = (float) static_cast<double> (state.getProperty (id, range.defaultValue));
        return std::isfinite (value) ? juce::jlimit (range.min, range.max, value) : range.defaultValue;
    }

    // Out-of-range notes are clamped rather than refused: a keyNote of 200 is stored as 127, and
    // -3 as 0.
    int clampNote (int note)            { return juce::jlimit (lowestNote, highestNote, note); }
    int clampVelocity (int velocity)    { return juce::jlimit (lowestVelocity, highestVelocity, velocity); }

    // A NaN compares false with both limits, so jlimit would pass it through; these overloads
    // replace it before any clamp.
    float finiteOr (float value, float fallback)    { return std::isfinite (value) ? value : fallback; }
    double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }
}

//==============================================================================
SamplerPlugin::SamplerPlugin (PluginCreationInfo info)
    : Plugin (info)
{
    // Built here, on the message thread, so the audio thread never builds it.
    InterpolationKernel::get();

    // Settings and any SOUND children already in the state are read before the listener is
    // attached, so construction builds the set once.
    updateSettings();
    rebuildSoundSet();
    state.addListener (&soundTreeListener);
}

// The listener goes first so that teardown triggers no rebuild, and the timer stops before its
// callback could reach a half-destroyed object.
SamplerPlugin::~SamplerPlugin()
{
    state.removeListener (&soundTreeListener);
    stopTimer();
    stopAllVoices();
}

//==============================================================================
juce::String SamplerPlugin::addSound (const juce::String& sourcePath, const juce::String& name,
                                      double startTime, double length, float gainDb,
                                      int keyNote, int minNote, int maxNote)
{
    // The short form leaves pan at 0 and velocities at 0..127, the SoundSettings defaults, and
    // forwards to the full form.
    SoundSettings sound;
    sound.startTime = startTime;
    sound.length = length;
    sound.gainDb = gainDb;
    sound.keyNote = keyNote;
    sound.minNote = minNote;
    sound.maxNote = maxNote;
    return addSound (sourcePath, name, sound);
}

juce::String SamplerPlugin::addSound (const juce::String& sourcePath, const juce::String& name, const SoundSettings& settingsToUse)
{
    // An empty path is refused before any file is looked up.
    if (sourcePath.isEmpty())
        return "No file given";

    // Decoded now, so a bad file is refused here rather than found silent later.
    auto loaded = loadSampleFile (sourcePath, settingsToUse.startTime, settingsToUse.length);

    // A null buffer means the decode failed, and loaded.error carries the text for the caller.
    if (loaded.buffer == nullptr)
        return loaded.error;

    return addDecodedSound (sourcePath, name, std::move (loaded.buffer), settingsToUse);
}

// A relative path is resolved against the current working directory; a NaN or negative start or
// length becomes 0 before the cache is asked.
SampleBuffer::LoadResult SamplerPlugin::loadSampleFile (const juce::String& sourcePath, double startTime, double length)
{
    if (sourcePath.isEmpty())
        return { nullptr, "No file given", true };

    return SampleBufferCache::getInstance().getOrLoad (edit.engine.getAudioFileFormatManager().readFormatManager,
                                                       juce::File::getCurrentWorkingDirectory().getChildFile (sourcePath),
                                                       juce::jmax (0.0, finiteOr (startTime, 0.0)),
                                                       juce::jmax (0.0, finiteOr (length, 0.0)));
}

juce::String SamplerPlugin::addDecodedSound (const juce::String& sourcePath, const juce::String& name,
                                             std::shared_ptr<const SampleBuffer> decoded, const SoundSettings& settingsToUse)
{
    // Both the path and the buffer are re-checked, since this is also called directly with a
    // buffer from loadSampleFile.
    if (sourcePath.isEmpty() || decoded == nullptr)
        return "No sample given";

    // The path and stretch are sanitised exactly as loadSampleFile and rebuildSoundSet do them.
    // The stored source, startTime and length must compare equal to what rebuildSoundSet reads
    // back, or the record is not reused and the file is decoded again.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (sourcePath);
    const auto startTime = juce::jmax (0.0, finiteOr (settingsToUse.startTime, 0.0));
    const auto length = juce::jmax (0.0, finiteOr (settingsToUse.length, 0.0));

    juce::ValueTree sound (IDs::SOUND);
    sound.setProperty (IDs::source, file.getFullPathName(), nullptr);
    sound.setProperty (IDs::name, name, nullptr);
    sound.setProperty (IDs::startTime, startTime, nullptr);
    sound.setProperty (IDs::length, length, nullptr);
    // Every property is clamped before it is stored, so the tree never holds a value the set would
    // have to correct.
    sound.setProperty (IDs::gainDb, juce::jlimit (minSoundGainDb, maxSoundGainDb, finiteOr (settingsToUse.gainDb, 0.0f)), nullptr);
    sound.setProperty (IDs::keyNote, clampNote (settingsToUse.keyNote), nullptr);
    sound.setProperty (IDs::minNote, clampNote (settingsToUse.minNote), nullptr);
    sound.setProperty (IDs::maxNote, clampNote (settingsToUse.maxNote), nullptr);
    sound.setProperty (IDs::pan, juce::jlimit (-1.0f, 1.0f, finiteOr (settingsToUse.pan, 0.0f)), nullptr);
    sound.setProperty (IDs::minVelocity, clampVelocity (settingsToUse.minVelocity), nullptr);
    sound.setProperty (IDs::maxVelocity, clampVelocity (settingsToUse.maxVelocity), nullptr);

    // Known before the child joins: the rebuild that its arrival starts plays this very sample.
    decodedSounds.push_back ({ sound, file.getFullPathName(), startTime, length, std::move (decoded) });
    // With no UndoManager this is not undoable. The append fires valueTreeChildAdded, which
    // rebuilds unless a batch is open; an empty return means success.
    state.appendChild (sound, nullptr);
    return {};
}

// The previous flag is kept so that nesting works. When an inner batch ends it restores true, and
// its rebuildSoundSet call returns at once. Only the outermost batch restores false, and its
// rebuild is the one that runs.
SamplerPlugin::ScopedSoundBatch::ScopedSoundBatch (SamplerPlugin& o)
    : owner (o), wasSuspended (o.rebuildingSuspended)
{
    owner.rebuildingSuspended = true;
}

SamplerPlugin::ScopedSoundBatch::~ScopedSoundBatch()
{
    owner.rebuildingSuspended = wasSuspended;
    owner.rebuildSoundSet();
}

// Walks backwards so that removing a child never shifts the indexes still to be visited; the batch
// turns all the removals into one rebuild.
void SamplerPlugin::removeAllSounds()
{
    const ScopedSoundBatch batch (*this);

    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (IDs::SOUND))
            state.removeChild (i, nullptr);
}

// Counts only SOUND children, so with children [other, SOUND a, SOUND b], index 1 gives b. A
// negative or too-large index never matches and gives an invalid tree.
juce::ValueTree SamplerPlugin::getSoundState (int index) const
{
    int found = 0;

    for (const auto& child : state)
        if (child.hasType (IDs::SOUND) && found++ == index)
            return child;

    return {};
}

void SamplerPlugin::setSoundParams (int index, int keyNote, int minNote, int maxNote)
{
    auto sound = getSoundState (index);

    if (! sound.isValid())
        return;

    {
        // Each setProperty fires valueTreePropertyChanged; suspending rebuilds until the setter's
        // scope ends turns three rebuilds into the one below.
        const juce::ScopedValueSetter<bool> oneRebuild (rebuildingSuspended, true);
        sound.setProperty (IDs::keyNote, clampNote (keyNote), nullptr);
        sound.setProperty (IDs::minNote, clampNote (minNote), nullptr);
        sound.setProperty (IDs::maxNote, clampNote (maxNote), nullptr);
    }

    rebuildSoundSet();
}

void SamplerPlugin::setSoundGains (int index, float gainDb, float pan)
{
    auto sound = getSoundState (index);

    if (! sound.isValid())
        return;

    {
        // Same scheme as setSoundParams: both properties are set, then one rebuild follows.
        const juce::ScopedValueSetter<bool> oneRebuild (rebuildingSuspended, true);
        sound.setProperty (IDs::gainDb, juce::jlimit (minSoundGainDb, maxSoundGainDb, finiteOr (gainDb, 0.0f)), nullptr);
        sound.setProperty (IDs::pan, juce::jlimit (-1.0f, 1.0f, finiteOr (pan, 0.0f)), nullptr);
    }

    rebuildSoundSet();
}

void SamplerPlugin::setSoundVelocityRange (int index, int minVelocity, int maxVelocity)
{
    auto sound = getSoundState (index);

    if (! sound.isValid())
        return;

    {
        // Same scheme again. A minimum above the maximum is stored as given.
        const juce::ScopedValueSetter<bool> oneRebuild (rebuildingSuspended, true);
        sound.setProperty (IDs::minVelocity, clampVelocity (minVelocity), nullptr);
        sound.setProperty (IDs::maxVelocity, clampVelocity (maxVelocity), nullptr);
    }

    rebuildSoundSet();
}

// An invalid index is ignored; otherwise the removal reaches the listener, which rebuilds.
void SamplerPlugin::removeSound (int index)
{
    auto sound = getSoundState (index);

    if (sound.isValid())
        state.removeChild (sound, nullptr);
}

// Counts SOUND children only, the same numbering getSoundState and isSoundLoaded use.
int SamplerPlugin::getNumSounds() const
{
    int count = 0;

    for (const auto& child : state)
        if (child.hasType (IDs::SOUND))
            ++count;

    return count;
}

// A bad index gives an invalid tree, whose getProperty returns the default shown (an empty name
// here). Values are returned raw from the state, not re-clamped.
juce::String SamplerPlugin::getSoundName (int index) const  { return getSoundState (index).getProperty (IDs::name).toString(); }
double SamplerPlugin::getSoundStartTime (int index) const   { return getSoundState (index).getProperty (IDs::startTime, 0.0); }
double SamplerPlugin::getSoundLength (int index) const      { return getSoundState (index).getProperty (IDs::length, 0.0); }
float SamplerPlugin::getSoundGainDb (int index) const       { return getSoundState (index).getProperty (IDs::gainDb, 0.0f); }
float SamplerPlugin::getSoundPan (int index) const          { return getSoundState (index).getProperty (IDs::pan, 0.0f); }
int SamplerPlugin::getKeyNote (int index) const             { return getSoundState (index).getProperty (IDs::keyNote, defaultRootNote); }
int SamplerPlugin::getMinKey (int index) const              { return getSoundState (index).getProperty (IDs::minNote, lowestNote); }
int SamplerPlugin::getMaxKey (int index) const              { return getSoundState (index).getProperty (IDs::maxNote, highestNote); }
int SamplerPlugin::getMinVelocity (int index) const         { return getSoundState (index).getProperty (IDs::minVelocity, lowestVelocity); }
int SamplerPlugin::getMaxVelocity (int index) const         { return getSoundState (index).getProperty (IDs::maxVelocity, highestVelocity); }

// addDecodedSound always stores a full path, so a relative one can only come from a loaded
// project; it gives an empty File.
juce::File SamplerPlugin::getSoundFile (int index) const
{
    const auto path = getSoundState (index).getProperty (IDs::source).toString();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// The latest set holds one entry per SOUND child in tree order, with or without a buffer, so its
// index matches getSoundState. While a batch is open it can lag behind the tree.
bool SamplerPlugin::isSoundLoaded (int index) const
{
    if (auto* set = soundSets.getLatest(); set != nullptr && juce::isPositiveAndBelow (index, (int) set->sounds.size()))
        return set->sounds[(size_t) index].buffer != nullptr;

    return false;
}

//==============================================================================
const SamplerPlugin::DecodedSound* SamplerPlugin::findDecodedSound (const juce::ValueTree& sound, size_t& next) const
{
    // The record list follows the children's order, so the search starts where the last one
    // ended: a rebuild of many sounds stays linear.
    const auto count = decodedSounds.size();

    // The modulo makes the search wrap: with 3 records and next = 2 it tries 2, 0, then 1. With no
    // records the loop never runs, so there is no division by zero.
    for (size_t step = 0; step < count; ++step)
    {
        const auto index = (next + step) % count;

        // ValueTree equality is identity of the shared node, so a copied child (as
        // restorePluginStateFromValueTree appends) never matches and is decoded again.
        if (decodedSounds[index].sound == sound)
        {
            next = index + 1;
            return &decodedSounds[index];
        }
    }

    return nullptr;
}

void SamplerPlugin::rebuildSoundSet()
{
    // A suspended call does nothing; whoever suspended must call again once the suspension ends.
    if (rebuildingSuspended)
        return;

    auto set = std::make_unique<SamplerSoundSet>();
    std::vector<DecodedSound> stillUsed;
    size_t nextDecoded = 0;

    for (const auto& child : state)
    {
        if (! child.hasType (IDs::SOUND))
            continue;

        SamplerSound sound;
        const auto path = child.getProperty (IDs::source).toString();
        const auto startTime = juce::jmax (0.0, finiteOr ((double) child.getProperty (IDs::startTime, 0.0), 0.0));
        const auto length = juce::jmax (0.0, finiteOr ((double) child.getProperty (IDs::length, 0.0), 0.0));

        // A record is reused only if the file and stretch are unchanged. The exact double
        // comparison holds because both sides went through the same sanitising.
        if (const auto* decoded = findDecodedSound (child, nextDecoded);
            decoded != nullptr && decoded->source == path && decoded->startTime == startTime && decoded->length == length)
            sound.buffer = decoded->buffer;

        // A sound read from a project (or whose file or stretch changed): decoded now, once. The
        // sets alive hold every sample in use, so other samplers' copies come from the cache.
        if (sound.buffer == nullptr && path.isNotEmpty())
            sound.buffer = loadSampleFile (path, startTime, length).buffer;

        // Only children that have a buffer are recorded. Records for removed children drop out at
        // the swap below, and their buffers then stay alive only as long as some set holds them.
        if (sound.buffer != nullptr)
            stillUsed.push_back ({ child, path, startTime, length, sound.buffer });

        // Clamped again here because values from a project, or set on the tree directly, bypass
        // the clamps in the setters.
        sound.rootNote = clampNote (child.getProperty (IDs::keyNote, defaultRootNote));
        sound.minNote = clampNote (child.getProperty (IDs::minNote, lowestNote));
        sound.maxNote = clampNote (child.getProperty (IDs::maxNote, highestNote));
        sound.minVelocity = clampVelocity (child.getProperty (IDs::minVelocity, lowestVelocity));
        sound.maxVelocity = clampVelocity (child.getProperty (IDs::maxVelocity, highestVelocity));
        // Converted to linear gain once here, so the audio thread does no dB maths: -6 dB gives
        // about 0.501.
        sound.gain = juce::Decibels::decibelsToGain (juce::jlimit (minSoundGainDb, maxSoundGainDb,
                                                                   finiteOr ((float) child.getProperty (IDs::gainDb, 0.0f), 0.0f)));
        sound.pan = juce::jlimit (-1.0f, 1.0f, finiteOr ((float) child.getProperty (IDs::pan, 0.0f), 0.0f));
        set->sounds.push_back (std::move (sound));
    }

    decodedSounds = std::move (stillUsed);
    // Publishing comes after the records are swapped; the collection that follows may find the set
    // this one replaced still held.
    soundSets.publish (std::move (set));
    collectSoundSetGarbage();
}

// A true result from collectGarbage means retired sets remain. The timer starts only when a
// MessageManager exists, and it stops once nothing is pending.
void SamplerPlugin::collectSoundSetGarbage()
{
    const bool pending = soundSets.collectGarbage();

    if (pending && ! isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (gcIntervalMs);
    else if (! pending && isTimerRunning())
        stopTimer();
}

void SamplerPlugin::timerCallback()
{
    collectSoundSetGarbage();
}

// The base restores the plain properties first. The appended sounds are copies, new nodes that
// match no record, so each one is loaded again through the cache in the single rebuild at the end.
void SamplerPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);

    // The sounds are replaced by the source's; other children of either tree are left alone.
    {
        const juce::ScopedValueSetter<bool> oneRebuild (rebuildingSuspended, true);

        for (int i = state.getNumChildren(); --i >= 0;)
            if (state.getChild (i).hasType (IDs::SOUND))
                state.removeChild (i, nullptr);

        for (const auto& child : source)
            if (child.hasType (IDs::SOUND))
                state.appendChild (child.createCopy(), nullptr);
    }

    rebuildSoundSet();
}

//==============================================================================
void SamplerPlugin::SoundTreeListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only direct SOUND children of the plugin state count; changes deeper in the tree are
    // ignored.
    if (parent == owner.state && child.hasType (IDs::SOUND))
        owner.rebuildSoundSet();
}

void SamplerPlugin::SoundTreeListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == owner.state && child.hasType (IDs::SOUND))
        owner.rebuildSoundSet();
}

void SamplerPlugin::SoundTreeListener::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // The set's order follows the children's order, and so do the indexes callers use, so any
    // reorder needs a rebuild.
    if (parent == owner.state)
        owner.rebuildSoundSet();
}

void SamplerPlugin::SoundTreeListener::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Properties of the state node itself arrive through pluginStatePropertyChanged instead, not
    // here.
    if (tree.hasType (IDs::SOUND) && tree.getParent() == owner.state)
        owner.rebuildSoundSet();
}

//==============================================================================
void SamplerPlugin::pluginStatePropertyChanged (const juce::Identifier&)
{
    // Any state property change re-reads every setting; the audio thread sees them at its next
    // readSettings.
    updateSettings();
}

void SamplerPlugin::updateSettings()
{
    settings.gainDb = readSetting (state, IDs::gain, gainDbRange);
    settings.pan = readSetting (state, IDs::pan, panRange);
    settings.pitchBend = readSetting (state, IDs::pitchBend, pitchBendRange);
    settings.attack = readSetting (state, IDs::attack, attackRange);
    settings.decay = readSetting (state, IDs::decay, decayRange);
    settings.sustain = readSetting (state, IDs::sustain, sustainRange);
    settings.release = readSetting (state, IDs::release, releaseRange);
    settings.filterFrequency = readSetting (state, IDs::filterFrequency, filterFrequencyRange);
    settings.filterResonance = readSetting (state, IDs::filterResonance, filterResonanceRange);
    // filterEnabled is a plain bool, so it has no range to clamp to.
    settings.filterEnabled = static_cast<bool> (state.getProperty (IDs::filterEnabled, false));
}

//==============================================================================
void SamplerPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Voices are stopped before re-preparing, so none keeps playing at the old rate.
    stopAllVoices();

    // A non-positive rate or block size falls back to 44100 Hz and 512 samples.
    sampleRate = info.sampleRate > 0.0 ? info.sampleRate : defaultSampleRate;
    const auto blockSize = info.blockSizeSamples > 0 ? info.blockSizeSamples : defaultBlockSize;
    // The scratch buffer holds one block. renderVoices caps each chunk at its size, so a larger
    // host block is split rather than overrunning it.
    scratch.setSize (scratchChannels, blockSize, false, true, false);

    for (auto& voice : voices)
        voice.prepare (sampleRate);

    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) scratchChannels });
    filter.reset();
    filterIsClear = true;

    // At 48000 Hz a 0.02 s ramp spans 960 samples.
    for (auto* smoothed : { &leftGain, &rightGain, &filterMix, &cutoff, &bendSemitones })
        smoothed->reset (sampleRate, smoothingSeconds);

    // Jumping straight to the targets keeps the first block from gliding up from zero.
    readSettings (true);
    soundSets.collectGarbage();
    prepared = true;
}

void SamplerPlugin::deinitialise()
{
    // The flag is cleared first so that applyToBuffer returns early from here on.
    prepared = false;
    stopAllVoices();
    soundSets.release();
    collectSoundSetGarbage();
}

void SamplerPlugin::reset()
{
    if (! prepared)
        return;

    // Nothing from before a start, a seek or a stop may sound after it.
    stopAllVoices();
    // The filter is cleared too, so no tail from the old position leaks into the new one.
    filter.reset();
    filterIsClear = true;
    readSettings (true);
}

void SamplerPlugin::stopAllVoices() noexcept
{
    for (auto& voice : voices)
        voice.stop();

    activeVoiceCount = 0;
}

//==============================================================================
void SamplerPlugin::readSettings (bool jumpToTargets) noexcept
{
    // With a gain of 0 dB and a pan of 0.5, left = 1 × (1 - 0.5) = 0.5 and right = 1.0.
    const auto gain = juce::Decibels::decibelsToGain (settings.gainDb.load());
    const auto pan = settings.pan.load();

    // Balance: centre leaves both sides at the gain; turning towards one side lowers the other.
    const auto left = gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
    const auto right = gain * (pan < 0.0f ? 1.0f + pan : 1.0f);
    // At 44100 Hz the guard is 19845 Hz, so the default cutoff of 20000 Hz is capped to 19845.
    const auto nyquistGuard = (float) sampleRate * maxCutoffFractionOfRate;
    const auto targetCutoff = juce::jmin (settings.filterFrequency.load(), nyquistGuard);
    // The filter is crossfaded in and out through this mix rather than switched, avoiding a click.
    const auto targetMix = settings.filterEnabled.load() ? 1.0f : 0.0f;

    if (jumpToTargets)
    {
        leftGain.setCurrentAndTargetValue (left);
        rightGain.setCurrentAndTargetValue (right);
        cutoff.setCurrentAndTargetValue (targetCutoff);
        filterMix.setCurrentAndTargetValue (targetMix);
        bendSemitones.setCurrentAndTargetValue (settings.pitchBend.load());
    }
    else
    {
        leftGain.setTargetValue (left);
        rightGain.setTargetValue (right);
        cutoff.setTargetValue (targetCutoff);
        filterMix.setTargetValue (targetMix);
        bendSemitones.setTargetValue (settings.pitchBend.load());
    }

    // Resonance 0 gives Q 0.707 with no peak; 0.5 gives 0.707 + 0.5 × 9.293, about 5.35.
    filter.setResonance (minimumQ + settings.filterResonance.load() * (maximumQ - minimumQ));

    const juce::ADSR::Parameters envelope { settings.attack.load(), settings.decay.load(),
                                            settings.sustain.load(), settings.release.load() };

    // Active voices are updated only when a stage changes; new voices take currentEnvelope when
    // they start.
    if (envelope.attack != currentEnvelope.attack || envelope.decay != currentEnvelope.decay
         || envelope.sustain != currentEnvelope.sustain || envelope.release != currentEnvelope.release)
    {
        currentEnvelope = envelope;

        for (auto& voice : voices)
            if (voice.isActive())
                voice.setEnvelope (envelope);
    }
}

void SamplerPlugin::applyToBuffer (const PluginRenderContext& context)
{
    // Denormals would slow the decaying filter and envelope tails, so they are flushed for this
    // scope.
    juce::ScopedNoDenormals noDenormals;

    auto* dest = context.destBuffer;

    if (! prepared || dest == nullptr || context.bufferNumSamples <= 0 || dest->getNumChannels() <= 0)
        return;

    const auto destStart = context.bufferStartSample;
    // The count is clamped so nothing is written past dest: with 512 samples, a start of 500 and a
    // request of 64, only 12 are rendered.
    const auto numSamples = juce::jmin (context.bufferNumSamples, dest->getNumSamples() - destStart);

    if (destStart < 0 || numSamples <= 0)
        return;

    // The set is acquired once per block, and every note-on in the block uses it.
    const auto* set = soundSets.acquire();
    readSettings (false);

    int done = 0;

    if (auto* midi = context.bufferForMidiMessages)
    {
        // A loop wrap (or the first block after a start or a seek, which reset() has already
        // silenced): held notes end as if their keys were let go, and their tails ring on.
        if (midi->isAllNotesOff)
            for (auto& voice : voices)
                voice.release();

        const auto blockStart = context.editTime.getStart().inSeconds();

        for (const auto& message : *midi)
        {
            // With a 48000 Hz rate, a message 0.005 s after the block start lands at sample 240.
            // Earlier messages clamp to 0 and later ones to numSamples.
            const auto offset = juce::jlimit (0, numSamples,
                                              (int) std::llround ((message.getTimeStamp() - blockStart) * sampleRate));

            // The audio up to the event is rendered first, so a note starts or stops on its own
            // sample.
            if (offset > done)
            {
                renderVoices (*dest, destStart + done, offset - done);
                done = offset;
            }

            handleMidi (message, set);
        }
    }

    if (done < numSamples)
        renderVoices (*dest, destStart + done, numSamples - done);

    // Voices are counted after rendering, so a voice that finished during the block is not
    // counted.
    int active = 0;

    for (auto& voice : voices)
        if (voice.isActive())
            ++active;

    activeVoiceCount = active;
}

void SamplerPlugin::handleMidi (const juce::MidiMessage& message, const SamplerSoundSet* set) noexcept
{
    const auto channel = message.getChannel();

    if (message.isNoteOn())
    {
        // A null set means nothing has been published yet, so note-ons are dropped.
        if (set != nullptr)
            startNote (*set, channel, message.getNoteNumber(), message.getVelocity());
    }
    else if (message.isNoteOff())
    {
        // Every voice started by this channel and note is released, including one per layered
        // sound.
        for (auto& voice : voices)
            if (voice.plays (channel, message.getNoteNumber()))
                voice.release();
    }
    else if (message.isAllNotesOff())
    {
        for (auto& voice : voices)
            voice.release();
    }
    else if (message.isAllSoundOff())
    {
        for (auto& voice : voices)
            voice.fadeOut();
    }
}

void SamplerPlugin::startNote (const SamplerSoundSet& set, int channel, int note, int velocity) noexcept
{
    // The same key struck again: the note that sounds goes into its release, the new one starts.
    for (auto& voice : voices)
        if (voice.plays (channel, note) && ! voice.isReleased())
            voice.release();

    // Each sound that answers the note and velocity takes its own voice, so overlapping ranges
    // layer. The counter gives each start an order that is used when stealing.
    for (const auto& sound : set.sounds)
        if (sound.answers (note, velocity))
            findVoiceToStart().start (set, sound, channel, note, velocity, currentEnvelope, ++noteCounter);
}

SamplerVoice& SamplerPlugin::findVoiceToStart() noexcept
{
    SamplerVoice* oldestReleased = nullptr;
    SamplerVoice* oldest = nullptr;

    for (auto& voice : voices)
    {
        // A free voice is taken at once.
        if (! voice.isActive())
            return voice;

        if (voice.isReleased() && (oldestReleased == nullptr || voice.getStartOrder() < oldestReleased->getStartOrder()))
            oldestReleased = &voice;

        if (oldest == nullptr || voice.getStartOrder() < oldest->getStartOrder())
            oldest = &voice;
    }

    // Every voice is busy: the one that matters least goes.
    auto& stolen = oldestReleased != nullptr ? *oldestReleased : *oldest;
    // Released voices are stolen first, the oldest of them; otherwise the oldest voice overall. It
    // is stopped before reuse, so it starts clean.
    stolen.stop();
    return stolen;
}

void SamplerPlugin::renderVoices (juce::AudioBuffer<float>& dest, int destStart, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        // Chunks never exceed 32 samples or the scratch size, so pitch bend and cutoff step every
        // 32 samples at most.
        const auto count = juce::jmin (numSamples - done, controlIntervalSamples, scratch.getNumSamples());
        renderChunk (dest, destStart + done, count);
        done += count;
    }
}

void SamplerPlugin::renderChunk (juce::AudioBuffer<float>& dest, int destStart, int numSamples) noexcept
{
    scratch.clear (0, numSamples);
    auto* left = scratch.getWritePointer (0);
    auto* right = scratch.getWritePointer (1);

    // The bend smoother advances by the whole chunk: +12 semitones gives a factor of 2.0, and -7
    // gives about 0.667.
    const auto pitchFactor = std::pow (2.0, (double) bendSemitones.skip (numSamples) / semitonesPerOctave);
    bool anyVoice = false;

    for (auto& voice : voices)
    {
        if (voice.isActive())
        {
            voice.render (left, right, numSamples, pitchFactor);
            anyVoice = true;
        }
    }

    // The filter runs while it is on or fading out; once off and settled it starts clear.
    const auto cutoffNow = cutoff.skip (numSamples);

    // Per sample, the output moves from dry towards filtered by mix, so a fade-out ends on the
    // plain signal.
    if (filterMix.getTargetValue() > 0.0f || filterMix.isSmoothing())
    {
        filter.setCutoffFrequency (cutoffNow);
        filterIsClear = false;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto mix = filterMix.getNextValue();
            const auto filteredLeft = filter.processSample (0, left[i]);
            const auto filteredRight = filter.processSample (1, right[i]);
            left[i] += mix * (filteredLeft - left[i]);
            right[i] += mix * (filteredRight - right[i]);
        }
    }
    else if (! filterIsClear)
    {
        // Resetting once the filter is fully off means its next enable starts from a silent state.
        filter.reset();
        filterIsClear = true;
    }

    // Nothing is added when there are no voices, no filter tail and steady gains; the gains are
    // skipped only when they are not smoothing, so no ramp is lost.
    if (! anyVoice && filterIsClear && ! leftGain.isSmoothing() && ! rightGain.isSmoothing())
        return;

    auto* destLeft = dest.getWritePointer (0, destStart);
    auto* destRight = dest.getNumChannels() > 1 ? dest.getWritePointer (1, destStart) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = left[i] * leftGain.getNextValue();
        const auto r = right[i] * rightGain.getNextValue();

        if (destRight != nullptr)
        {
            destLeft[i] += l;
            destRight[i] += r;
        }
        else
        {
            // A mono destination gets the average of both sides.
            destLeft[i] += 0.5f * (l + r);
        }
    }
}

} // namespace engine

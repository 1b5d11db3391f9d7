/*
 * Renders the four-oscillator synth from MIDI and parameter arrays into one or two output buffers.
 * MIDI messages start, steal, glide, sustain and release voices. render() cuts each block into
 * chunks of at most controlBlockSize samples. Each chunk smooths the parameter targets, batches
 * the sounding voices' oscillator lanes, runs all their filter lanes in one call and mixes the
 * voices into a stereo bus. It then computes global modulation, runs the effects and adds the bus
 * to the caller's buffers under a ramped master gain. Voices read Impl's smoothed values,
 * normalised values, matrix and controllers by pointer through BlockContext, whose valuesVersion
 * moves whenever those values are refreshed.
 */
#include "engine/plugins/fourosc/FourOscSynth.h"

#include "engine/plugins/fourosc/FourOscEffects.h"
#include "engine/plugins/fourosc/FourOscVoice.h"
#include "engine/plugins/fourosc/FourOscWavetables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine::fourosc
{

namespace
{
    // Voices beyond the polyphony that let stolen notes fade out while their successors start.
    constexpr int stealReserve = 8;
    constexpr int numVoiceSlots = maxPolyphony + stealReserve;
    constexpr double smoothingSeconds = 0.005;      // time constant: settled within ~20 ms
    // Floor for dbToGain: JUCE's decibelsToGain returns zero at or below this level, so the lowest
    // dB setting of a level or feedback parameter is true silence.
    constexpr float silentDb = -100.0f;
    constexpr int numControllers = 128;
    constexpr int sustainPedalController = 64;
    // Controller 64 values 64 to 127 count as pedal down and 0 to 63 as up.
    constexpr int pedalDownThreshold = 64;
    constexpr float midiMaximum = 127.0f;
    constexpr double secondsPerMinute = 60.0;
    constexpr float monoSumGain = 0.5f;

    // Every note leaves room for others: four notes at full level, summed in phase, reach full
    // scale. A fixed gain, so a note plays at the same level however many sound with it.
    constexpr float mixHeadroomDb = -12.0f;
    // -12 dB is a gain of about 0.251, so four in-phase notes at 1.0 sum to about 1.0.
    const float mixHeadroomGain = juce::Decibels::decibelsToGain (mixHeadroomDb);
}

// Holds all of the synth's audio-thread state; Synth forwards to it, and renderChunk is the one
// path that produces sound.
struct Synth::Impl
{
    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    // Fixed at construction, so note handling never allocates; mono modes use only slot 0.
    std::vector<Voice> voices = std::vector<Voice> ((size_t) numVoiceSlots);
    // targets are the latest values from setParameters, smoothed are the values voices and effects
    // read, and normalised holds 0..1 forms kept current only for modulated parameters.
    std::array<float, (size_t) numParams> targets {}, smoothed {}, normalised {};
    // Normalised offsets summed from global-scope matrix items, rebuilt each chunk in
    // computeGlobalModulation.
    std::array<float, (size_t) numParams> globalOffsets {};
    ModMatrix matrix;
    // Latest value of each MIDI controller scaled to 0..1, read by voices and by controller mod
    // sources.
    std::array<float, (size_t) numControllers> controllers {};
    std::array<Lfo, (size_t) numLfos> globalLfos;
    std::array<float, (size_t) numLfos> globalLfoValues {};
    Effects effects;

    // beat advances by each chunk's length at the current bpm and is reset by setTempo.
    double bpm = 120.0, beat = 0.0;
    // Every started note takes the next number, so a larger order means a newer note; stealing and
    // newestVoice compare these.
    uint64_t nextOrder = 1;
    bool sustainPedal = false;
    // Negative means no chunk has played since reset, so the first chunk starts its gain ramp at
    // its own level.
    float lastMasterGain = -1.0f;

    // Mono modes: the held keys in the order they went down (last = sounding).
    std::array<int, 128> heldKeys {};
    // Parallel to heldKeys; numHeld entries of each are valid.
    std::array<float, 128> heldVelocities {};
    int numHeld = 0;

    // One chunk of mixed voice output, sized for the largest chunk render() ever passes.
    float busLeft[controlBlockSize] = {}, busRight[controlBlockSize] = {};

    // A block's sounding voices and their filter channels (kept here, not made anew each block).
    std::array<Voice*, (size_t) numVoiceSlots> soundingVoices {};
    // Sized for every slot's maximum filter lanes, so one chunk's lanes always fit without
    // flushing.
    std::array<FilterLane, (size_t) (numVoiceSlots * Voice::maxFilterLanes)> filterLaneList {};
    // Oscillator copies waiting to run: enough for several voices, run whenever another might not fit.
    static constexpr int oscillatorLaneCapacity = 2 * Voice::maxOscillatorLanes;
    std::array<OscillatorLane, (size_t) oscillatorLaneCapacity> oscillatorLaneList {};

    //==============================================================================================
    float param (Param p) const noexcept            { return smoothed[(size_t) toIndex (p)]; }

    // For a modulated parameter the global offset is added in normalised space and mapped back:
    // normalised 0.4 plus an offset of 0.2 returns fromNormalised (0.6).
    float globalValue (Param p) const noexcept
    {
        const auto index = (size_t) toIndex (p);

        if (! matrix.isModulated[index])
            return smoothed[index];

        return info (p).fromNormalised (normalised[index] + globalOffsets[index]);
    }

    // Every smoothed value on its target, bit for bit: a smoothing pass would change nothing.
    bool settled = false;
    // Moves with every change the voices could read (see BlockContext::valuesVersion).
    uint64_t valuesVersion = 1;

    // Jumps every parameter to its target at once and marks the set settled, so smoothParameters
    // skips work until setParameters changes a target.
    void snapParameters() noexcept
    {
        smoothed = targets;
        updateNormalised();
        settled = true;
    }

    // The version moves even when nothing is modulated, so voices holding derived values see that
    // the plain values changed.
    void updateNormalised() noexcept
    {
        ++valuesVersion;

        if (! (matrix.anyVoice || matrix.anyGlobal))
            return;

        const auto& table = getParamTable();

        for (size_t i = 0; i < (size_t) numParams; ++i)
            if (matrix.isModulated[i])
                normalised[i] = table[i].toNormalised (smoothed[i]);
    }

    // Eases each continuous parameter towards its target by an exponential step scaled to the
    // chunk length.
    void smoothParameters (int numSamples) noexcept
    {
        if (settled)
            return;

        if (! anyVoiceActive())
        {
            // Nothing sounds: a new patch takes effect at once rather than gliding in.
            snapParameters();
            return;
        }

        // With a 5 ms constant at 44100 Hz (220.5 samples), a 32-sample chunk gives 1 - exp (-32 /
        // 220.5) ≈ 0.135, so each chunk closes about 13.5% of the remaining gap.
        const auto coefficient = (float) (1.0 - std::exp (-numSamples / (smoothingSeconds * sampleRate)));
        const auto& table = getParamTable();

        for (size_t i = 0; i < (size_t) numParams; ++i)
        {
            // Switches, choices and other stepped kinds take their target at once; easing them
            // would pass through meaningless in-between values.
            if (table[i].kind != Kind::continuous)
            {
                smoothed[i] = targets[i];
                continue;
            }

            const auto difference = targets[i] - smoothed[i];
            // Within a millionth of the parameter's range the value lands exactly on its target;
            // for a 0..1 range that is 1e-6, which lets the bitwise check below become true.
            const auto closeEnough = 1.0e-6f * (table[i].maximum - table[i].minimum);
            smoothed[i] = std::abs (difference) <= closeEnough ? targets[i] : smoothed[i] + difference * coefficient;
        }

        updateNormalised();
        // settled is set only when every smoothed value equals its target bit for bit, which the
        // snap above guarantees once all continuous values arrive.
        settled = std::memcmp (smoothed.data(), targets.data(), sizeof (smoothed)) == 0;
    }

    // Notes take the lowest free slots, so those that sound sit low: the per-block loops look no
    // further than this bound. Only Voice::start makes a voice sound (see startVoice()), and each
    // render lowers the bound to just above the highest voice still sounding.
    int slotsInUse = 0;

    // Every note start passes through here so that slotsInUse covers the slot: a voice in slot 3
    // raises the bound to at least 4.
    void startVoice (Voice& voice, int note, float velocity, float glideSeconds, bool retrigger) noexcept
    {
        voice.start (makeContext (0), note, velocity, nextOrder++, glideSeconds, retrigger);
        slotsInUse = std::max (slotsInUse, (int) (&voice - voices.data()) + 1);
    }

    // Scans only below slotsInUse, so stays cheap when few low slots sound.
    bool anyVoiceActive() const noexcept
    {
        for (int i = 0; i < slotsInUse; ++i)
            if (voices[(size_t) i].isActive())
                return true;

        return false;
    }

    int getNumActiveVoices() const noexcept
    {
        int count = 0;

        for (int i = 0; i < slotsInUse; ++i)
            count += voices[(size_t) i].isActive() ? 1 : 0;

        return count;
    }

    // The mode parameter is stored as a float and truncated to the enum's integer value.
    VoiceMode voiceMode() const noexcept            { return (VoiceMode) (int) param (Param::voiceMode); }

    //==============================================================================================
    BlockContext makeContext (int numSamples) const noexcept
    {
        // Points into Impl's own arrays, so the context must not outlive this Impl; note starts
        // pass zero samples.
        BlockContext context;
        context.sampleRate = sampleRate;
        context.values = smoothed.data();
        context.normalised = normalised.data();
        context.matrix = &matrix;
        context.controllers = controllers.data();
        context.beat = beat;
        context.numSamples = numSamples;
        context.valuesVersion = valuesVersion;
        return context;
    }

    // Mode is read from the smoothed value, so a mode change reached by snapping takes effect for
    // this very note.
    void noteOn (int note, float velocity) noexcept
    {
        // From silence, a note plays the settings as they are now, not as they glide.
        if (! anyVoiceActive())
            snapParameters();

        if (voiceMode() == VoiceMode::poly)
            polyNoteOn (note, velocity);
        else
            monoNoteOn (note, velocity);
    }

    void polyNoteOn (int note, float velocity) noexcept
    {
        // The voices parameter is clamped to 1..maxPolyphony, so a zero or out-of-range value
        // still allows one note.
        const auto polyphony = juce::jlimit (1, maxPolyphony, (int) param (Param::voices));
        int sounding = 0;

        // Dying voices are already fading out and do not count against the polyphony.
        for (auto& voice : voices)
            sounding += (voice.isActive() && ! voice.isDying()) ? 1 : 0;

        // Over the polyphony: the oldest released note goes first, else the oldest held one.
        while (sounding >= polyphony)
        {
            Voice* victim = nullptr;

            for (auto& voice : voices)
            {
                if (! voice.isActive() || voice.isDying())
                    continue;

                // A sustained note counts as held, so pedal-held notes are stolen only after notes
                // whose keys and pedal are both up.
                const auto released = ! voice.keyDown && ! voice.sustained;
                const auto victimReleased = victim != nullptr && ! victim->keyDown && ! victim->sustained;

                // Released notes beat held ones; within the same group the smaller order, the
                // older note, wins.
                if (victim == nullptr || (released && ! victimReleased)
                     || (released == victimReleased && voice.order < victim->order))
                    victim = &voice;
            }

            // With no countable voice left the loop stops rather than spinning.
            if (victim == nullptr)
                break;

            victim->kill();
            --sounding;
        }

        // The lowest free slot is taken, which keeps sounding voices packed under slotsInUse.
        Voice* chosen = nullptr;

        for (auto& voice : voices)
        {
            if (! voice.isActive())
            {
                chosen = &voice;
                break;
            }
        }

        if (chosen == nullptr)
        {
            // Every slot is busy fading: reuse the quietest.
            for (auto& voice : voices)
                if (voice.isDying() && (chosen == nullptr || voice.getAmpLevel() < chosen->getAmpLevel()))
                    chosen = &voice;

            if (chosen == nullptr)
                return;

            chosen->reset();
        }

        // Poly notes start without glide, and with false for the final retrigger flag that mono
        // restarts pass as true.
        startVoice (*chosen, note, velocity, 0.0f, false);
    }

    // Mono and legato modes play only slot 0 and keep a stack of held keys so a release can fall
    // back to the previous one.
    void monoNoteOn (int note, float velocity) noexcept
    {
        // Removing first means a repeated key moves to the top of the stack instead of appearing
        // twice.
        removeHeld (note);

        // With all 128 entries used the key is not stacked, though it still plays.
        if (numHeld < (int) heldKeys.size())
        {
            heldKeys[(size_t) numHeld] = note;
            heldVelocities[(size_t) numHeld] = velocity;
            ++numHeld;
        }

        auto& voice = voices[0];
        const auto glide = param (Param::legato);

        // Legato glides only while slot 0 sounds with a key down; from silence or after a release
        // the note restarts, with the glide time still passed in.
        if (voiceMode() == VoiceMode::legato && voice.isActive() && voice.keyDown)
            voice.glideTo (note, velocity, glide);
        else
            startVoice (voice, note, velocity, glide, true);
    }

    // Removes the first match and shifts later entries down, keeping the press order; a note that
    // is absent leaves the stack untouched.
    void removeHeld (int note) noexcept
    {
        for (int i = 0; i < numHeld; ++i)
        {
            if (heldKeys[(size_t) i] == note)
            {
                for (int j = i + 1; j < numHeld; ++j)
                {
                    heldKeys[(size_t) (j - 1)] = heldKeys[(size_t) j];
                    heldVelocities[(size_t) (j - 1)] = heldVelocities[(size_t) j];
                }

                --numHeld;
                return;
            }
        }
    }

    // A mono release changes slot 0 only if it is that note with its key still down; releasing a
    // key lower in the stack just drops it from the stack.
    void noteOff (int note) noexcept
    {
        const auto mono = voiceMode() != VoiceMode::poly;

        if (mono)
        {
            removeHeld (note);
            auto& voice = voices[0];

            if (voice.isActive() && voice.keyDown && voice.note == note)
            {
                if (numHeld > 0)
                {
                    // Back to the last key still held.
                    const auto previous = heldKeys[(size_t) (numHeld - 1)];
                    const auto previousVelocity = heldVelocities[(size_t) (numHeld - 1)];

                    if (voiceMode() == VoiceMode::legato)
                        voice.glideTo (previous, previousVelocity, param (Param::legato));
                    else
                        startVoice (voice, previous, previousVelocity, param (Param::legato), true);
                }
                else
                {
                    // The last held key is gone, so the note releases or, with the pedal down,
                    // keeps sounding as sustained.
                    releaseOrSustain (voice);
                }
            }
        }

        // Notes started in another mode still end with their key.
        for (size_t i = mono ? 1 : 0; i < voices.size(); ++i)
            if (voices[i].isActive() && voices[i].keyDown && voices[i].note == note)
                releaseOrSustain (voices[i]);
    }

    // With the pedal down the note keeps sounding but stops counting as a held key; it releases
    // when the pedal lifts.
    void releaseOrSustain (Voice& voice) noexcept
    {
        if (sustainPedal)
        {
            voice.keyDown = false;
            voice.sustained = true;
        }
        else
        {
            voice.release();
        }
    }

    // Lifting the pedal releases every sustained note at once; pressing it changes no sounding
    // note.
    void setSustainPedal (bool down) noexcept
    {
        sustainPedal = down;

        if (! down)
            for (auto& voice : voices)
                if (voice.isActive() && voice.sustained)
                    voice.release();
    }

    // Handles All Notes Off: the held-key stack and pedal are cleared, and voices already
    // releasing are left alone.
    void releaseAll() noexcept
    {
        numHeld = 0;
        sustainPedal = false;

        for (auto& voice : voices)
            if (voice.isActive() && ! voice.isReleasing())
                voice.release();
    }

    // Handles All Sound Off and silenceAllNotes: every slot is killed rather than released, and
    // the key stack and pedal are cleared.
    void killAll() noexcept
    {
        numHeld = 0;
        sustainPedal = false;

        for (auto& voice : voices)
            voice.kill();
    }

    //==============================================================================================
    const Voice* newestVoice() const noexcept
    {
        // Releasing voices count, so envelope, velocity and note sources keep following the last
        // note played after its key goes up.
        const Voice* newest = nullptr;

        for (auto& voice : voices)
            if (voice.isActive() && (newest == nullptr || voice.order > newest->order))
                newest = &voice;

        return newest;
    }

    // Runs after the voices in each chunk, so effect and master settings in this chunk use fresh
    // global offsets.
    void computeGlobalModulation (int numSamples) noexcept
    {
        for (int i = 0; i < numLfos; ++i)
        {
            // Both global LFOs advance every chunk even when nothing in the matrix reads them.
            const auto shape = (LfoShape) (int) param (lfoParam (Param::lfoWaveShape1, i));
            const auto synced = param (lfoParam (Param::lfoSync1, i)) > 0.5f;
            globalLfoValues[(size_t) i] = globalLfos[(size_t) i].advance (shape, synced, globalValue (lfoParam (Param::lfoRate1, i)),
                                                                          globalValue (lfoParam (Param::lfoBeat1, i)), beat,
                                                                          numSamples, sampleRate, matrix.anyGlobal)
                                          * globalValue (lfoParam (Param::lfoDepth1, i));
        }

        if (! matrix.anyGlobal)
            return;

        const auto* newest = newestVoice();

        // All matrix destinations are zeroed first so several items on the same destination add
        // up: offsets 0.2 and 0.3 with a source of 1 give 0.5.
        for (int i = 0; i < matrix.numItems; ++i)
            globalOffsets[(size_t) toIndex (matrix.items[(size_t) i].destination)] = 0.0f;

        for (int i = 0; i < matrix.numItems; ++i)
        {
            const auto& item = matrix.items[(size_t) i];

            // Per-voice destinations are left to the voices; only global-scope items add to
            // globalOffsets.
            if (info (item.destination).scope != Scope::global)
                continue;

            float source = 0.0f;

            switch (item.source)
            {
                case ModSource::lfo1:          source = globalLfoValues[0]; break;
                case ModSource::lfo2:          source = globalLfoValues[1]; break;
                case ModSource::env1:          source = newest != nullptr ? newest->getModEnvelope (0) : 0.0f; break;
                case ModSource::env2:          source = newest != nullptr ? newest->getModEnvelope (1) : 0.0f; break;
                case ModSource::midiVelocity:  source = newest != nullptr ? newest->velocity : 0.0f; break;
                // Note numbers are scaled to 0..1: note 64 gives 64 / 127 ≈ 0.504.
                case ModSource::midiNoteNum:   source = newest != nullptr ? (float) newest->note / midiMaximum : 0.0f; break;
                case ModSource::ccFirst:
                case ModSource::count:
                default:
                    // Any other source reads a controller, counted from ccFirst; the mask keeps
                    // the index within the 128 controllers.
                    source = controllers[(size_t) (static_cast<int> (item.source) - static_cast<int> (ModSource::ccFirst)) & 127u];
                    break;
            }

            globalOffsets[(size_t) toIndex (item.destination)] += item.offset * source;
        }
    }

    static float dbToGain (float db) noexcept       { return juce::Decibels::decibelsToGain (db, silentDb); }

    // Switches read the plain smoothed value and take more than 0.5 as on; continuous settings
    // include global modulation.
    Effects::Settings effectSettings() const noexcept
    {
        Effects::Settings s;
        s.distortionOn = param (Param::distortionOn) > 0.5f;
        s.drive = globalValue (Param::distortion);
        s.chorusOn = param (Param::chorusOn) > 0.5f;
        s.chorusSpeedHz = globalValue (Param::chorusSpeed);
        s.chorusDepthMs = globalValue (Param::chorusDepth);
        s.chorusWidth = globalValue (Param::chorusWidth);
        s.chorusMix = globalValue (Param::chorusMix);
        s.delayOn = param (Param::delayOn) > 0.5f;
        // The delay value is in beats: 0.5 beats at 120 bpm gives 0.5 × 60 / 120 = 0.25 s.
        s.delaySeconds = (float) (globalValue (Param::delay) * secondsPerMinute / bpm);
        s.delayFeedbackGain = dbToGain (globalValue (Param::delayFeedback));
        s.delayCrossfeedGain = dbToGain (globalValue (Param::delayCrossfeed));
        s.delayMix = globalValue (Param::delayMix);
        s.reverbOn = param (Param::reverbOn) > 0.5f;
        s.reverbSize = globalValue (Param::reverbSize);
        s.reverbDamping = globalValue (Param::reverbDamping);
        s.reverbWidth = globalValue (Param::reverbWidth);
        s.reverbMix = globalValue (Param::reverbMix);
        return s;
    }

    // Produces up to controlBlockSize samples and adds them to left and right; right may be null,
    // which mixes both bus channels into left.
    void renderChunk (float* left, float* right, int n) noexcept
    {
        smoothParameters (n);

        const auto context = makeContext (n);

        // The whole bus, a fixed size: a few stores rather than two calls to memset.
        std::fill (busLeft, busLeft + controlBlockSize, 0.0f);
        std::fill (busRight, busRight + controlBlockSize, 0.0f);

        // Every sounding voice's oscillators (many voices' copies side by side), then all their
        // filters at once, then their mix.
        int numSounding = 0, numLanes = 0, numOscillatorLanes = 0;

        for (int i = 0; i < slotsInUse; ++i)
        {
            auto& voice = voices[(size_t) i];

            if (voice.isActive())
            {
                // Lanes are flushed whenever the next voice might not fit, so the array, sized for
                // two voices' worth, never overflows.
                if (numOscillatorLanes + Voice::maxOscillatorLanes > oscillatorLaneCapacity)
                {
                    renderOscillatorLanes (oscillatorLaneList.data(), numOscillatorLanes, n);
                    numOscillatorLanes = 0;
                }

                numOscillatorLanes += voice.renderSource (context, oscillatorLaneList.data() + numOscillatorLanes);
                numLanes += voice.getFilterLanes (filterLaneList.data() + numLanes);
                soundingVoices[(size_t) numSounding++] = &voice;
            }
        }

        renderOscillatorLanes (oscillatorLaneList.data(), numOscillatorLanes, n);

        const auto filterShape = filterShapeOf (context);
        // All voices share one filter type and stage count, taken from the chunk's context.
        filterLanes (filterLaneList.data(), numLanes, n, filterShape.type, filterShape.twoStages);

        // Rebuilt from the voices still active after mixing; soundingVoices is in slot order, so
        // the last active one sets the bound: slots 0 and 5 sounding, with slot 5 finishing, leave
        // it at 1.
        slotsInUse = 0;

        for (int i = 0; i < numSounding; ++i)
        {
            auto& voice = *soundingVoices[(size_t) i];
            voice.mixInto (context, busLeft, busRight);

            if (voice.isActive())
                slotsInUse = (int) (&voice - voices.data()) + 1;
        }

        computeGlobalModulation (n);
        effects.process (busLeft, busRight, n, effectSettings());

        // The master level in dB, with global modulation, is turned into gain and scaled by the
        // fixed headroom.
        const auto masterGain = dbToGain (globalValue (Param::masterLevel)) * mixHeadroomGain;

        if (lastMasterGain < 0.0f)
            lastMasterGain = masterGain;

        // A sound that went wrong is dropped whole, with the state that made it. (Times zero, a
        // finite sample gives zero and any other NaN: one sum tells without a branch a sample.)
        float zeroIfFinite = 0.0f;

        for (int s = 0; s < n; ++s)
            zeroIfFinite += busLeft[s] * 0.0f + busRight[s] * 0.0f;

        const auto finite = zeroIfFinite == 0.0f;

        if (! finite)
        {
            for (auto& voice : voices)
                voice.reset();

            effects.reset();
            std::fill (busLeft, busLeft + n, 0.0f);
            std::fill (busRight, busRight + n, 0.0f);
        }

        // Gain moves linearly over the chunk and is stepped before use, so the last sample gets
        // the new gain: 0.5 to 1.0 over 4 samples gives 0.625, 0.75, 0.875, 1.0.
        const auto gainStep = (masterGain - lastMasterGain) / (float) n;
        auto gain = lastMasterGain;

        for (int s = 0; s < n; ++s)
        {
            gain += gainStep;

            if (right != nullptr)
            {
                left[s] += busLeft[s] * gain;
                right[s] += busRight[s] * gain;
            }
            else
            {
                // With no right buffer both channels are summed into left at half level.
                left[s] += (busLeft[s] + busRight[s]) * monoSumGain * gain;
            }
        }

        lastMasterGain = masterGain;
        // Advances the beat by the chunk's duration: 44100 samples at 44100 Hz and 120 bpm add 2
        // beats.
        beat += n / sampleRate * bpm / secondsPerMinute;
    }
};

//==================================================================================================
Synth::Synth() : impl (std::make_unique<Impl>())
{
    Wavetables::get();      // built here, on the message thread, never on the audio thread
}

Synth::~Synth() = default;

// Invalid rates fall back to 44100 Hz; effects are prepared for controlBlockSize because render
// never hands them a longer chunk.
void Synth::prepare (double sampleRate, int maxBlockSize)
{
    impl->sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    impl->maxBlockSize = juce::jmax (1, maxBlockSize);

    for (auto& voice : impl->voices)
        voice.prepare (impl->sampleRate);

    impl->effects.prepare (impl->sampleRate, controlBlockSize);
    reset();
}

// Also restores note numbering, so the same patch and MIDI play out the same way after each reset.
void Synth::reset()
{
    for (auto& voice : impl->voices)
        voice.reset();

    impl->effects.reset();
    impl->controllers.fill (0.0f);
    impl->numHeld = 0;
    impl->sustainPedal = false;
    impl->lastMasterGain = -1.0f;
    impl->nextOrder = 1;        // notes seed their noise, unison phases and LFOs from their order

    // Each global LFO restarts with its own argument, its index plus one.
    for (size_t i = 0; i < impl->globalLfos.size(); ++i)
        impl->globalLfos[i].restart ((uint32_t) i + 1u);

    impl->snapParameters();
}

double Synth::getSampleRate() const noexcept        { return impl->sampleRate; }

// Targets are copied only when some value differs, so resending an unchanged array keeps the
// settled state and skips smoothing; snap makes new values apply at once.
void Synth::setParameters (const float* values, bool snap) noexcept
{
    // Bit for bit: a zero of the other sign is a new target too.
    if (std::memcmp (values, impl->targets.data(), sizeof (impl->targets)) != 0)
    {
        std::copy (values, values + numParams, impl->targets.begin());
        impl->settled = false;
    }

    if (snap)
        impl->snapParameters();
}

// Stale offsets are cleared so a destination dropped from the matrix carries none; normalised
// values are refreshed for the newly modulated parameters.
void Synth::setModMatrix (const ModMatrix& matrix) noexcept
{
    impl->matrix = matrix;
    impl->globalOffsets.fill (0.0f);
    impl->updateNormalised();
}

// A non-finite or non-positive tempo falls back to 120 bpm, and a non-finite start beat to 0.
void Synth::setTempo (double bpm, double startBeat) noexcept
{
    impl->bpm = std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
    impl->beat = std::isfinite (startBeat) ? startBeat : 0.0;
}

// JUCE reports a note-on of velocity zero as a note-off, so it ends the note rather than starting
// a silent one.
void Synth::handleMidiMessage (const juce::MidiMessage& message) noexcept
{
    if (message.isNoteOn())
    {
        impl->noteOn (message.getNoteNumber(), (float) message.getVelocity() / midiMaximum);
    }
    else if (message.isNoteOff())
    {
        impl->noteOff (message.getNoteNumber());
    }
    else if (message.isAllSoundOff())
    {
        impl->killAll();
    }
    else if (message.isAllNotesOff())
    {
        impl->releaseAll();
    }
    else if (message.isController())
    {
        const auto controller = message.getControllerNumber();
        const auto value = message.getControllerValue();

        // Controller 64 is also stored, so the pedal can act as a modulation source as well as
        // sustain.
        if (controller >= 0 && controller < numControllers)
            impl->controllers[(size_t) controller] = (float) value / midiMaximum;

        if (controller == sustainPedalController)
            impl->setSustainPedal (value >= pedalDownThreshold);
    }
}

void Synth::silenceAllNotes() noexcept
{
    impl->killAll();
}

// Chunking bounds the bus and lane arrays and sets how often parameters are smoothed and global
// modulation is computed.
void Synth::render (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto n = juce::jmin (controlBlockSize, numSamples - done);
        impl->renderChunk (left + done, right != nullptr ? right + done : nullptr, n);
        done += n;
    }
}

// Counts slots below slotsInUse, releasing notes included.
int Synth::getNumActiveVoices() const noexcept      { return impl->getNumActiveVoices(); }

} // namespace engine::fourosc

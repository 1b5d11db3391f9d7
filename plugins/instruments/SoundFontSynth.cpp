/*
 * Wraps one FluidSynth synthesizer for the SoundFont player. create builds a settings object and a
 * synthesizer from it, and the destructor takes them down in the reverse order, first removing a
 * borrowed SoundFont so the shared parse outlives this synthesizer. applyChanges turns the
 * difference between two settings values into FluidSynth calls and keeps the newer value. play,
 * render and takeOverControllersOf drive the synthesizer from the render thread, while render and
 * silence both add to framesWritten, which silence uses to line FluidSynth's internal blocks up
 * with the caller's again.
 */
#include "plugins/instruments/SoundFontSynth.h"

#include "plugins/instruments/FluidSynthLog.h"

#include <fluidsynth.h>

namespace
{
constexpr int polyphony = 256;
// FluidSynth takes -1 as every effect group in the effect calls below, and as every channel in
// fluid_synth_all_sounds_off.
constexpr int allEffectGroups = -1;
constexpr int allChannels = -1;
// Standard MIDI controller numbers for channel volume and pan, which applyChanges sends as
// ordinary controller messages.
constexpr int volumeController = 7;
constexpr int panController = 10;

// Controllers worth carrying to another synthesizer: plain values. Bank selects, data entry and
// parameter numbers only mean something in sequence, and 120 up are commands, not values.
bool carriesOver (int controller) noexcept
{
    // Example: 7 falls to the default and passes since 0 < 7 < 120; 99 is listed and fails; 121
    // fails the range check.
    switch (controller)
    {
        case 0: case 6: case 32: case 38:
        case 96: case 97: case 98: case 99: case 100: case 101:
            return false;
        default:
            return controller > 0 && controller < 120;
    }
}

const juce::Identifier bankId ("bank");
const juce::Identifier programId ("program");
const juce::Identifier nameId ("name");
} // namespace

std::unique_ptr<SoundFontSynth> SoundFontSynth::create (double sampleRate, Failure& failure)
{
    routeFluidSynthLogToQueue();

    // Plain new because the constructor is private, out of reach of make_unique.
    std::unique_ptr<SoundFontSynth> made (new SoundFontSynth());
    made->settings = new_fluid_settings();

    // Returning empty destroys made, whose destructor skips null members; when only the
    // synthesizer fails, the settings made above are deleted there.
    if (made->settings == nullptr)
    {
        failure = Failure::settings;
        return {};
    }

    fluid_settings_setstr (made->settings, "audio.driver", "file");
    fluid_settings_setnum (made->settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint (made->settings, "synth.polyphony", polyphony);
    fluid_settings_setint (made->settings, "synth.midi-channels", SoundFontSettings::numChannels);

    // One thread at a time plays a synthesizer (the hand-over orders them), so FluidSynth's own
    // lock around every call would only cost the render thread.
    fluid_settings_setint (made->settings, "synth.threadsafe-api", 0);

    made->synth = new_fluid_synth (made->settings);

    if (made->synth == nullptr)
    {
        failure = Failure::synthesizer;
        return {};
    }

    failure = Failure::none;
    return made;
}

SoundFontSynth::~SoundFontSynth()
{
    if (synth != nullptr)
    {
        // The parse goes back for another synthesizer, so this one must not free it. Channels
        // without a program first: FluidSynth warns of every channel left without one.
        if (borrowed != nullptr)
        {
            for (int channel = 0; channel < SoundFontSettings::numChannels; ++channel)
                fluid_synth_unset_program (synth, channel);

            // Removal only detaches the SoundFont from this synthesizer; borrowed is a member
            // released after this body, so the parse is still alive while FluidSynth lets go of
            // it.
            fluid_synth_remove_sfont (synth, borrowed->getSoundFont());
        }

        delete_fluid_synth (synth);
    }

    if (settings != nullptr)
        delete_fluid_settings (settings);
}

//==============================================================================
bool SoundFontSynth::borrow (std::shared_ptr<ParsedSoundFonts::Parse> parse)
{
    // False, with the parse not kept, when there is none, when one is already borrowed (at most
    // one SoundFont per synthesizer), or when FluidSynth refuses it.
    if (parse == nullptr || borrowed != nullptr || fluid_synth_add_sfont (synth, parse->getSoundFont()) == FLUID_FAILED)
        return false;

    borrowed = std::move (parse);
    return true;
}

juce::Array<juce::var> SoundFontSynth::readPresets() const
{
    juce::Array<juce::var> found;

    for (int index = 0; index < fluid_synth_sfcount (synth); ++index)
    {
        auto* soundFont = fluid_synth_get_sfont (synth, (unsigned int) index);

        if (soundFont == nullptr)
            continue;

        fluid_sfont_iteration_start (soundFont);

        while (auto* preset = fluid_sfont_iteration_next (soundFont))
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty (bankId, fluid_preset_get_banknum (preset));
            entry->setProperty (programId, fluid_preset_get_num (preset));
            entry->setProperty (nameId, juce::String::fromUTF8 (fluid_preset_get_name (preset)));
            found.add (juce::var (entry));
        }
    }

    return found;
}

//==============================================================================
void SoundFontSynth::applyChanges (const SoundFontSettings& from, const SoundFontSettings& to)
{
    // A setting is sent only when the new value holds one that differs. Example: gain 0.5 to 0.5
    // sends nothing, 0.5 to 0.8 sends 0.8, and 0.5 to unset sends nothing, so the synthesizer
    // keeps 0.5.
    const auto changed = [] (const auto& before, const auto& after) { return after.has_value() && after != before; };

    if (changed (from.gain, to.gain))
        fluid_synth_set_gain (synth, *to.gain);

    if (changed (from.reverbOn, to.reverbOn))
        fluid_synth_reverb_on (synth, allEffectGroups, *to.reverbOn ? 1 : 0);

    if (changed (from.chorusOn, to.chorusOn))
        fluid_synth_chorus_on (synth, allEffectGroups, *to.chorusOn ? 1 : 0);

    if (changed (from.reverbRoomSize, to.reverbRoomSize))
        fluid_synth_set_reverb_group_roomsize (synth, allEffectGroups, *to.reverbRoomSize);

    if (changed (from.reverbDamping, to.reverbDamping))
        fluid_synth_set_reverb_group_damp (synth, allEffectGroups, *to.reverbDamping);

    if (changed (from.reverbWidth, to.reverbWidth))
        fluid_synth_set_reverb_group_width (synth, allEffectGroups, *to.reverbWidth);

    if (changed (from.reverbLevel, to.reverbLevel))
        fluid_synth_set_reverb_group_level (synth, allEffectGroups, *to.reverbLevel);

    if (changed (from.chorus, to.chorus))
    {
        fluid_synth_set_chorus_group_nr (synth, allEffectGroups, to.chorus->voiceCount);
        fluid_synth_set_chorus_group_level (synth, allEffectGroups, to.chorus->level);
        fluid_synth_set_chorus_group_speed (synth, allEffectGroups, to.chorus->speedHz);
        fluid_synth_set_chorus_group_depth (synth, allEffectGroups, to.chorus->depthMs);
        fluid_synth_set_chorus_group_type (synth, allEffectGroups, to.chorus->type);
    }

    for (int channel = 0; channel < SoundFontSettings::numChannels; ++channel)
    {
        const auto& before = from.channels[(size_t) channel];
        const auto& after = to.channels[(size_t) channel];

        // Example: selections going from 2 to 3 with bank 0 and program 5 unchanged selects 0/5
        // again, undoing a program change MIDI made meanwhile; selections still at 0 send nothing.
        if (after.selections != before.selections && after.selections > 0)
        {
            // The bank is set first so that the program change picks its preset from the new bank.
            fluid_synth_bank_select (synth, channel, after.bank);
            fluid_synth_program_change (synth, channel, after.program);
        }

        if (changed (before.volume, after.volume))
            fluid_synth_cc (synth, channel, volumeController, *after.volume);

        if (changed (before.pan, after.pan))
            fluid_synth_cc (synth, channel, panController, *after.pan);
    }

    applied = to;
}

//==============================================================================
void SoundFontSynth::play (const juce::MidiMessage& message, int channel)
{
    // The event plays on the given channel, whatever channel it carries. A note-on of velocity 0
    // is not isNoteOn under JUCE's defaults but is isNoteOff, so it releases the note; messages of
    // other kinds are ignored.
    if (message.isNoteOn())
        fluid_synth_noteon (synth, channel, message.getNoteNumber(), message.getVelocity());
    else if (message.isNoteOff())
        fluid_synth_noteoff (synth, channel, message.getNoteNumber());
    else if (message.isController())
        fluid_synth_cc (synth, channel, message.getControllerNumber(), message.getControllerValue());
    else if (message.isPitchWheel())
        fluid_synth_pitch_bend (synth, channel, message.getPitchWheelValue());
    else if (message.isProgramChange())
        fluid_synth_program_change (synth, channel, message.getProgramChangeNumber());
}

void SoundFontSynth::render (float* left, float* right, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    fluid_synth_write_float (synth, numSamples, left, startSample, 1, right, startSample, 1);
    framesWritten += numSamples;
}

void SoundFontSynth::takeOverControllersOf (SoundFontSynth& previous)
{
    for (int channel = 0; channel < SoundFontSettings::numChannels; ++channel)
    {
        for (int controller = 0; controller < 128; ++controller)
        {
            if (! carriesOver (controller))
                continue;

            // A controller is sent only when both synthesizers report it and the values differ, so
            // one the new synthesizer already holds costs no call.
            int then = 0, now = 0;

            if (fluid_synth_get_cc (previous.synth, channel, controller, &then) == FLUID_OK
                && fluid_synth_get_cc (synth, channel, controller, &now) == FLUID_OK && then != now)
                fluid_synth_cc (synth, channel, controller, then);
        }

        int bend = 0;

        if (fluid_synth_get_pitch_bend (previous.synth, channel, &bend) == FLUID_OK)
            fluid_synth_pitch_bend (synth, channel, bend);
    }
}

bool SoundFontSynth::isSounding() const noexcept
{
    return fluid_synth_get_active_voice_count (synth) > 0;
}

void SoundFontSynth::silence()
{
    fluid_synth_all_sounds_off (synth, allChannels);

    // jmax keeps the modulo below from dividing by zero should FluidSynth report no buffer size.
    const auto synthBlock = (juce::int64) juce::jmax (1, fluid_synth_get_internal_bufsize (synth));
    // Frames to the end of the current internal block, plus one whole block for the stopped voices
    // to fade. Example: block 64, framesWritten 100: 100 % 64 = 36, (64 - 36) % 64 = 28, plus 64
    // gives 92, leaving framesWritten at 192 = 3 × 64; at 128 the remainder is 0 and just one
    // block of 64 is discarded.
    auto toDiscard = (synthBlock - framesWritten % synthBlock) % synthBlock + synthBlock;

    while (toDiscard > 0)
    {
        const auto count = (int) juce::jmin<juce::int64> (toDiscard, scratchFrames);
        fluid_synth_write_float (synth, count, scratchLeft.data(), 0, 1, scratchRight.data(), 0, 1);
        framesWritten += count;
        toDiscard -= count;
    }
}

#pragma once

#include <array>
#include <optional>

// What the SoundFont player has told its synthesizer, as one value: a synthesizer built for a new
// SoundFont (or a new render) gets all of it, and the render applies what changed between two
// values at the start of a block. Settings the player never set stay unset, so the synthesizer
// keeps FluidSynth's own default for them.
struct SoundFontSettings
{
    static constexpr int numChannels = 16;

    struct Chorus
    {
        int voiceCount = 0;
        float level = 0.0f, speedHz = 0.0f, depthMs = 0.0f;
        int type = 0;

        bool operator== (const Chorus&) const = default;
    };

    struct Channel
    {
        int bank = 0, program = 0;

        // Counts the selections of bank and program: selecting the same program again selects it
        // again (MIDI may have changed the channel's program meanwhile). Zero: never selected.
        int selections = 0;
        std::optional<int> volume, pan;

        bool operator== (const Channel&) const = default;
    };

    // The channel on which every incoming MIDI event plays.
    int eventChannel = 0;

    std::optional<float> gain;
    std::optional<bool> reverbOn, chorusOn;
    std::optional<float> reverbRoomSize, reverbDamping, reverbWidth, reverbLevel;
    std::optional<Chorus> chorus;
    std::array<Channel, numChannels> channels {};

    bool operator== (const SoundFontSettings&) const = default;
};

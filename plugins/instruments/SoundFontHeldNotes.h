#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// The notes the SoundFont player's synthesizer is sounding, as the render played them: a key
// still down, or let go while the sustain pedal holds it. When the render switches to another
// synthesizer (a new SoundFont), these are struck again on it, so a note that was playing goes on
// playing. A fixed table, kept on the render thread: nothing allocates.
class SoundFontHeldNotes
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numKeys = 128;

    // Follows one MIDI event played on the given channel.
    void follow (const juce::MidiMessage& message, int channel) noexcept
    {
        if (! juce::isPositiveAndBelow (channel, numChannels))
            return;

        auto& keys = channels[(size_t) channel];

        if (message.isNoteOn())
        {
            keys.velocity[(size_t) message.getNoteNumber()] = message.getVelocity();
            keys.released[(size_t) message.getNoteNumber()] = false;
        }
        else if (message.isNoteOff())
        {
            release (keys, message.getNoteNumber());
        }
        else if (message.isSustainPedalOn())
        {
            keys.sustained = true;
        }
        else if (message.isSustainPedalOff() || message.isResetAllControllers())
        {
            keys.sustained = false;
            forgetReleased (keys);
        }
        else if (message.isAllSoundOff())
        {
            keys = {};
        }
        else if (message.isAllNotesOff())
        {
            for (int key = 0; key < numKeys; ++key)
                release (keys, key);
        }
    }

    // Every voice stopped at once.
    void clear() noexcept     { channels = {}; }

    // Calls strike (channel, key, velocity, stillDown) for every sounding note.
    template <typename Strike>
    void forEachSounding (Strike&& strike) const
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto& keys = channels[(size_t) channel];

            for (int key = 0; key < numKeys; ++key)
                if (keys.velocity[(size_t) key] > 0)
                    strike (channel, key, (int) keys.velocity[(size_t) key], ! keys.released[(size_t) key]);
        }
    }

private:
    struct Keys
    {
        std::array<std::uint8_t, numKeys> velocity {};    // 0: silent
        std::array<bool, numKeys> released {};           // let go, held by the pedal
        bool sustained = false;
    };

    static void release (Keys& keys, int key) noexcept
    {
        if (keys.velocity[(size_t) key] == 0)
            return;

        if (keys.sustained)
            keys.released[(size_t) key] = true;
        else
            keys.velocity[(size_t) key] = 0;
    }

    static void forgetReleased (Keys& keys) noexcept
    {
        for (int key = 0; key < numKeys; ++key)
        {
            if (keys.released[(size_t) key])
            {
                keys.velocity[(size_t) key] = 0;
                keys.released[(size_t) key] = false;
            }
        }
    }

    std::array<Keys, numChannels> channels {};
};

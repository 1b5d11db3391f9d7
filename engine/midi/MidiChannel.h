/*
 * Holds a MIDI channel number kept within 1 to 16. The constructor clamps, so 0 gives 1 and 20
 * gives 16, and a default channel is 1.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

// A MIDI channel, 1 to 16.
class MidiChannel
{
public:
    constexpr MidiChannel() = default;
    explicit constexpr MidiChannel (int channelNumber1to16) noexcept
        : number (channelNumber1to16 < 1 ? 1 : (channelNumber1to16 > 16 ? 16 : channelNumber1to16)) {}

    constexpr int getChannelNumber() const noexcept         { return number; }
    constexpr bool operator== (const MidiChannel&) const = default;

private:
    int number = 1;
};

} // namespace engine

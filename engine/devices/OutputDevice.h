#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

/** An output the engine can send to: the open audio output, or one of the machine's MIDI outputs. */
class OutputDevice
{
public:
    OutputDevice (juce::String deviceName, bool enabled)
        : name (std::move (deviceName)), isCurrentlyEnabled (enabled) {}

    virtual ~OutputDevice() = default;

    const juce::String& getName() const noexcept   { return name; }
    bool isEnabled() const noexcept                { return isCurrentlyEnabled; }
    virtual bool isMidi() const noexcept           { return false; }

private:
    juce::String name;
    bool isCurrentlyEnabled;

    JUCE_DECLARE_NON_COPYABLE (OutputDevice)
};

/** The audio output device the playing edit is rendered to. */
class WaveOutputDevice final : public OutputDevice
{
public:
    using OutputDevice::OutputDevice;
};

/** A MIDI output of the machine. The engine does not send clock or timecode to any of them. */
class MidiOutputDevice final : public OutputDevice
{
public:
    using OutputDevice::OutputDevice;

    bool isMidi() const noexcept override      { return true; }
    bool sendsMidiClock() const noexcept       { return false; }
    bool sendsMidiTimecode() const noexcept    { return false; }
};

} // namespace engine

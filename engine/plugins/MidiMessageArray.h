#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace engine
{

// The MIDI of one render block. Time stamps are in edit seconds. The storage is reserved ahead
// on the message thread, so adding within the reserved size never allocates on the audio thread.
class MidiMessageArray
{
public:
    MidiMessageArray() = default;

    void reserve (int numMessages)                          { messages.reserve ((size_t) numMessages); }
    int capacity() const noexcept                           { return (int) messages.capacity(); }

    void clear() noexcept                                   { messages.clear(); }
    bool isEmpty() const noexcept                           { return messages.empty(); }
    int size() const noexcept                               { return (int) messages.size(); }

    // Returns false (and drops the message) when the reserved space is full, rather than allocate.
    bool addMidiMessage (const juce::MidiMessage& m, double editTimeSeconds) noexcept
    {
        if (messages.size() >= messages.capacity())
            return false;

        messages.push_back (m);
        messages.back().setTimeStamp (editTimeSeconds);
        return true;
    }

    // Stable, so events at the same time keep the order they were added in.
    void sortByTimestamp()
    {
        std::stable_sort (messages.begin(), messages.end(),
                          [] (const juce::MidiMessage& a, const juce::MidiMessage& b) { return a.getTimeStamp() < b.getTimeStamp(); });
    }

    const juce::MidiMessage& operator[] (int i) const noexcept  { return messages[(size_t) i]; }

    auto begin() const noexcept { return messages.cbegin(); }
    auto end() const noexcept   { return messages.cend(); }

    // Set by the player when the block follows a stop, a seek or a loop wrap: instruments
    // should silence every sounding note before the block's events.
    bool isAllNotesOff = false;

private:
    std::vector<juce::MidiMessage> messages;
};

} // namespace engine

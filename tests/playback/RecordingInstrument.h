/*
 * A test instrument that records which note-on, note-off and all-notes-off events reach it and at
 * which edit sample, and counts how often it is initialised and deinitialised. While any note is
 * held, it adds a constant level to every output channel, so a render shows where notes sound.
 * applyToBuffer runs per block: it collects the block's events in a local vector and then appends
 * them under the mutex. Another thread can then read them with getEvents or reset them with
 * clearEvents. addRecordingInstrument registers the type with the engine once, then puts a new
 * instance first in a track's plugin list.
 */
#pragma once

#include "engine/EngineHeaders.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace orvanth::test
{
// A test instrument: notes what MIDI reaches it and at which edit sample, and sounds a DC level
// while any note is held (so a rendered file shows where notes sound).
class RecordingInstrument  : public engine::Plugin
{
public:
    static inline const char* xmlTypeName = "recordingInstrument";

    struct Event
    {
        enum class Kind { noteOn, noteOff, allNotesOff };
        Kind kind;
        int noteNumber;
        juce::int64 editSample;   // where in the edit it reached the instrument
    };

    explicit RecordingInstrument (engine::PluginCreationInfo info) : engine::Plugin (info) {}

    juce::String getName() const override           { return "Recording instrument"; }
    juce::String getPluginType() const override     { return xmlTypeName; }
    bool takesMidiInput() override                  { return true; }
    bool isSynth() override                         { return true; }

    void initialise (const engine::PluginInitialisationInfo& info) override
    {
        // The stored rate turns block times into edit samples in applyToBuffer; counting each call
        // lets a test see whether the plugin was prepared again.
        sampleRate = info.sampleRate;
        ++initialiseCount;
    }

    void deinitialise() override    { ++deinitialiseCount; }

    void applyToBuffer (const engine::PluginRenderContext& context) override
    {
        const auto blockStart = context.editTime.getStart().inSeconds();
        // A block starting at 0.5 s at 48000 Hz gives edit sample 24000, the base for every event
        // in this block.
        const auto firstSample = (juce::int64) std::llround (blockStart * sampleRate);
        std::vector<Event> blockEvents;   // test code: allocation is fine here
        int soundFrom = 0;

        // Sounds from the last point up to `offset` if a note is held.
        auto soundUpTo = [&] (int offset)
        {
            // Clamping keeps a timestamp outside the block from writing before or past the buffer.
            offset = juce::jlimit (0, context.bufferNumSamples, offset);

            // The level is added to what is already in the buffer rather than replacing it, and
            // only over the stretch since the previous event.
            if (heldNotes > 0 && context.destBuffer != nullptr && offset > soundFrom)
                for (int channel = 0; channel < context.destBuffer->getNumChannels(); ++channel)
                    juce::FloatVectorOperations::add (context.destBuffer->getWritePointer (channel, context.bufferStartSample + soundFrom),
                                                      soundingLevel, offset - soundFrom);

            // soundFrom only moves forward, so a message stamped earlier than the last one never
            // adds the level twice over the same samples.
            soundFrom = juce::jmax (soundFrom, offset);
        };

        if (context.bufferForMidiMessages != nullptr)
        {
            // All-notes-off is logged at the block's first sample and clears the held count before
            // this block's own messages are read.
            if (context.bufferForMidiMessages->isAllNotesOff)
            {
                blockEvents.push_back ({ Event::Kind::allNotesOff, -1, firstSample });
                heldNotes = 0;
            }

            for (auto& message : *context.bufferForMidiMessages)
            {
                // For a message at 0.501 s in a block starting at 0.5 s at 48000 Hz, the offset is
                // 48 samples.
                const auto offset = (int) std::llround ((message.getTimeStamp() - blockStart) * sampleRate);
                const auto at = firstSample + offset;

                if (message.isNoteOn())
                {
                    soundUpTo (offset);
                    blockEvents.push_back ({ Event::Kind::noteOn, message.getNoteNumber(), at });
                    // This counts note-ons, not distinct notes: the same note struck twice needs
                    // two note-offs before the level stops.
                    ++heldNotes;
                }
                else if (message.isNoteOff())
                {
                    soundUpTo (offset);
                    blockEvents.push_back ({ Event::Kind::noteOff, message.getNoteNumber(), at });
                    // The clamp keeps a note-off with no matching note-on from driving the count
                    // negative.
                    heldNotes = std::max (0, heldNotes - 1);
                }
            }
        }

        // This finishes the block: if a note is still held, the level runs to its last sample.
        soundUpTo (context.bufferNumSamples);

        // The lock is taken once per block, after all the work, so readers wait only for the
        // append.
        const std::lock_guard<std::mutex> lock (eventsLock);
        events.insert (events.end(), blockEvents.begin(), blockEvents.end());
    }

    std::vector<Event> getEvents() const
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        // A copy is returned, so the caller can read it while blocks keep appending.
        return events;
    }

    void clearEvents()
    {
        const std::lock_guard<std::mutex> lock (eventsLock);
        events.clear();
    }

    std::atomic<int> initialiseCount { 0 }, deinitialiseCount { 0 };
    // The same level is added whether one or several notes are held.
    static constexpr float soundingLevel = 0.25f;

private:
    double sampleRate = 44100.0;
    int heldNotes = 0;
    mutable std::mutex eventsLock;
    std::vector<Event> events;
};

// Puts a recording instrument at the start of the track's plugin list.
inline juce::ReferenceCountedObjectPtr<RecordingInstrument> addRecordingInstrument (engine::Edit& edit, engine::AudioTrack& track)
{
    auto& registry = edit.engine.getPluginManager();

    // The type is registered only once per engine, so repeated calls on one edit reuse the
    // registration.
    if (! registry.isTypeRegistered (RecordingInstrument::xmlTypeName))
        registry.createBuiltInType<RecordingInstrument>();

    auto plugin = edit.getPluginCache().createNewPlugin (RecordingInstrument::xmlTypeName);
    track.pluginList.insertPlugin (plugin, 0);
    // The cast yields null if the cache returned a plugin of another class.
    return dynamic_cast<RecordingInstrument*> (plugin.get());
}
} // namespace orvanth::test

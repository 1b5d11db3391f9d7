#include "engine/playback/RenderSnapshotBuilder.h"

#include "engine/clips/MidiClip.h"
#include "engine/edit/Edit.h"
#include "engine/edit/EditUtilities.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/tempo/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace engine
{

namespace
{
    // All-notes-off on every channel may join a block's events.
    constexpr int extraMidiPerBlock = 32;

    // The block buffer is reserved for every event of a track, up to this many.
    constexpr int maxReservedMidiPerBlock = 1 << 16;

    // Beats closer than this count as the same beat (loop and clip ends computed in doubles).
    constexpr double beatTolerance = 1.0e-9;

    // Loop repeats are spelled out as events, so a clip looped an absurd number of times must not
    // cost absurd memory: repeats are expanded over the first day of the timeline at most, and a
    // clip contributes at most this many note events.
    constexpr double maxExpandedSeconds = 24.0 * 60.0 * 60.0;
    constexpr double maxNoteEventsPerClip = 4.0e6;

    WaveClipPlacement placementOf (const AudioClipBase& clip)
    {
        const auto position = clip.getPosition();
        WaveClipPlacement placement;
        placement.start = position.getStart().inSeconds();
        placement.end = position.getEnd().inSeconds();
        placement.offset = position.getOffset().inSeconds();
        placement.loopLength = clip.isLooping() ? clip.getLoopLength().inSeconds() : 0.0;
        return placement;
    }

    // The order in which a track's plugins work on its sound. Its fader (the first volume-and-pan)
    // comes after every other plugin, so that it sets the level and place of what instruments and
    // effects make, and its level meter comes after the fader. The list itself keeps the order a
    // client and a file see: tracks start with these two in front, and plugins are added after
    // them, so projects saved with that order play with a working fader as well.
    void appendPluginsInSignalOrder (const AudioTrack& track, std::vector<Plugin::Ptr>& plugins)
    {
        Plugin* const fader = track.getVolumePlugin();
        Plugin* const meter = track.getLevelMeterPlugin();

        for (auto* plugin : track.pluginList)
            if (plugin != fader && plugin != meter)
                plugins.emplace_back (plugin);

        for (auto* last : { fader, meter })
            if (last != nullptr)
                plugins.emplace_back (last);
    }
}

void appendMidiClipEvents (const MidiClip& clip, const TempoMap& tempo, std::vector<TimedMidiEvent>& events)
{
    if (! clip.hasValidSequence() || clip.isMuted())
        return;

    const auto position = clip.getPosition();
    const auto clipStartBeat = tempo.toBeats (position.getStart()).inBeats();
    const auto clipEndBeat = tempo.toBeats (position.getEnd()).inBeats();

    if (clipEndBeat <= clipStartBeat)
        return;

    // The offset moves the notes earlier by that much time, measured at the clip's start tempo.
    const auto offsetBeats = position.getOffset().inSeconds() * tempo.getBpmAt (BeatPosition::fromBeats (clipStartBeat)) / 60.0;
    const auto contentStartBeat = clipStartBeat - offsetBeats;
    const auto loopLength = clip.isLooping() ? clip.getLoopLengthBeats().inBeats() : 0.0;
    const bool looping = loopLength > beatTolerance;

    auto& sequence = clip.getSequence();
    const auto channel = sequence.getMidiChannel().getChannelNumber();

    const auto addNote = [&] (int noteNumber, int velocity, double startBeat, double endBeat)
    {
        const auto onTime = tempo.toTime (BeatPosition::fromBeats (startBeat)).inSeconds();
        const auto offTime = tempo.toTime (BeatPosition::fromBeats (endBeat)).inSeconds();
        events.push_back ({ onTime, juce::MidiMessage::noteOn (channel, noteNumber, (juce::uint8) velocity) });
        events.push_back ({ offTime, juce::MidiMessage::noteOff (channel, noteNumber) });
    };

    int numIterations = 1;

    if (looping)
    {
        const auto horizonBeat = tempo.toBeats (TimePosition::fromSeconds (maxExpandedSeconds)).inBeats();
        const auto expandedEndBeat = juce::jmin (clipEndBeat, horizonBeat);
        const auto wanted = std::ceil ((expandedEndBeat - contentStartBeat) / loopLength - beatTolerance);
        const auto affordable = std::floor (maxNoteEventsPerClip / juce::jmax (1, clip.getSequence().getNumNotes()));
        numIterations = (int) juce::jlimit (0.0, juce::jmax (1.0, affordable), wanted);
    }

    for (const auto& note : sequence.getNotes())
    {
        // A velocity of 0 would read as a note-off; such a note is silent anyway.
        if (note->isMute() || note->getVelocity() <= 0)
            continue;

        const auto noteStart = note->getStartBeat().inBeats();
        const auto noteEnd = note->getEndBeat().inBeats();

        if (looping && noteStart >= loopLength - beatTolerance)
            continue;

        for (int iteration = 0; iteration < numIterations; ++iteration)
        {
            const auto iterationStart = contentStartBeat + iteration * loopLength;
            const auto iterationEnd = looping ? iterationStart + loopLength : clipEndBeat;
            const auto start = iterationStart + noteStart;
            const auto end = juce::jmin (iterationStart + noteEnd, iterationEnd, clipEndBeat);

            if (start < clipStartBeat - beatTolerance || start >= clipEndBeat - beatTolerance || end <= start)
                continue;

            addNote (note->getNoteNumber(), note->getVelocity(), start, end);
        }
    }
}

void sortMidiEvents (std::vector<TimedMidiEvent>& events)
{
    std::stable_sort (events.begin(), events.end(), [] (const TimedMidiEvent& a, const TimedMidiEvent& b)
    {
        if (a.time != b.time)
            return a.time < b.time;

        return a.message.isNoteOff() && ! b.message.isNoteOff();
    });
}

std::unique_ptr<EditRenderSnapshot> buildRenderSnapshot (Edit& edit, const AudioFileSourceOpener& openSource,
                                                         const juce::BigInteger* tracksToInclude)
{
    auto snapshot = std::make_unique<EditRenderSnapshot>();
    const auto& tempo = edit.getTempoSequence().getTempoMap();
    snapshot->tempo = tempo;
    const auto allTracks = getAllTracks (edit);

    for (int index = 0; index < allTracks.size(); ++index)
    {
        if (tracksToInclude != nullptr && ! (*tracksToInclude)[index])
            continue;

        auto* audioTrack = dynamic_cast<AudioTrack*> (allTracks.getUnchecked (index).get());

        if (audioTrack == nullptr)
            continue;

        TrackRenderSnapshot track;
        track.muted = audioTrack->isMuted (false);
        track.soloed = audioTrack->isSolo (false);

        for (const auto& clip : audioTrack->getClips())
        {
            if (auto* midiClip = dynamic_cast<MidiClip*> (clip))
            {
                appendMidiClipEvents (*midiClip, tempo, track.midiEvents);
            }
            else if (auto* audioClip = dynamic_cast<AudioClipBase*> (clip))
            {
                if (audioClip->isMuted())
                    continue;

                const auto placement = placementOf (*audioClip);

                if (placement.end <= placement.start)
                    continue;

                if (auto source = openSource (*audioClip, audioClip->getSourceFileReference().getFile()))
                    track.waveClips.emplace_back (std::move (source), placement);
            }
        }

        sortMidiEvents (track.midiEvents);
        track.blockMidi.reserve (juce::jmin (maxReservedMidiPerBlock, (int) track.midiEvents.size()) + extraMidiPerBlock);

        appendPluginsInSignalOrder (*audioTrack, track.plugins);

        snapshot->anyTrackSoloed = snapshot->anyTrackSoloed || track.soloed;
        snapshot->tracks.push_back (std::move (track));
    }

    const auto& transport = edit.getTransport();
    snapshot->looping = transport.looping.get();
    // The stored loop points may be any number (a project file holds what it holds): playback
    // loops only within the play head's reach.
    snapshot->loopStart = TransportControl::limitPosition (transport.loopPoint1.get().inSeconds());
    snapshot->loopEnd = TransportControl::limitPosition (transport.loopPoint2.get().inSeconds());

    return snapshot;
}

} // namespace engine

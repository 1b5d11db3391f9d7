#include "server/Orvanth.h"

#include "server/NoteVelocity.h"
#include "server/ServerLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

// After a load the front end knows nothing of the edit that is now current, so the whole project
// goes out as one burst from "/daw/project/state/begin" to "/daw/project/state/end". The front end
// rebuilds its view from it: message order, argument order and argument types are fixed.

namespace
{
    const juce::Identifier projectVersionProperty ("velindeVersion");
    const juce::Identifier frontendNameProperty ("frontendName");
    const juce::Identifier frontendColorProperty ("frontendColor");
    const juce::Identifier frontendTypeProperty ("frontendType");

    const juce::String unknownVersion = "unknown";
    const juce::String defaultTrackColor = "#808080";
    const juce::String defaultTrackType = "audio";

    constexpr float faderPositionWithoutVolumePlugin = 0.5f;
    constexpr float panWithoutVolumePlugin = 0.0f;
    constexpr double beatsPerBar = 4.0;
    constexpr double barLineTolerance = 1.0e-9;

    // Parsing an address costs more than sending the message that carries it: each is parsed once.
    struct StateAddresses
    {
        juce::OSCAddressPattern begin { "/daw/project/state/begin" };
        juce::OSCAddressPattern version { "/daw/project/version" };
        juce::OSCAddressPattern transport { "/daw/transport/state" };
        juce::OSCAddressPattern loop { "/daw/transport/loop/state" };
        juce::OSCAddressPattern track { "/daw/track/sync" };
        juce::OSCAddressPattern midiClip { "/daw/midi/sync" };
        juce::OSCAddressPattern note { "/daw/midi/note/sync" };
        juce::OSCAddressPattern waveClip { "/daw/clip/sync" };
        juce::OSCAddressPattern plugin { "/daw/plugin/sync" };
        juce::OSCAddressPattern pluginState { "/daw/plugin/state" };
        juce::OSCAddressPattern end { "/daw/project/state/end" };
    };

    const StateAddresses& stateAddresses()
    {
        static const StateAddresses addresses;
        return addresses;
    }

    juce::String readProperty (const juce::ValueTree& state, const juce::Identifier& property, const juce::String& fallback)
    {
        return state.getProperty (property, fallback).toString();
    }

    // Bar 1 starts at beat 0 and every bar has four beats, whatever the time signature.
    //
    // Loop points are stored in seconds: a loop set at a bar line comes back from seconds a hair
    // before it at many tempi (bar 2 at 88 bpm is beat 3.9999999999999996), and truncating that
    // would report the bar before. A position within rounding distance of a bar line counts as
    // on it. A point that no bar number can hold (not a number, astronomically far) is pinned to
    // the nearest bar an int can name rather than overflowing.
    int barNumberOf (engine::BeatPosition beats)
    {
        auto bars = beats.inBeats() / beatsPerBar;
        const auto nearestBarLine = std::round (bars);

        if (std::abs (bars - nearestBarLine) <= barLineTolerance * std::max (1.0, std::abs (bars)))
            bars = nearestBarLine;

        const auto barIndex = std::trunc (bars);

        if (std::isnan (barIndex))
            return 1;

        constexpr auto lowest = (double) std::numeric_limits<int>::min() + 1.0;
        constexpr auto highest = (double) std::numeric_limits<int>::max() - 1.0;
        return (int) juce::jlimit (lowest, highest, barIndex) + 1;
    }

    juce::String newNoteId()
    {
        return "note_" + juce::String (juce::Time::currentTimeMillis())
             + "_" + juce::String (juce::Random::getSystemRandom().nextInt());
    }

    // The type the front end knows an engine plugin by. Engine plugins are told apart by their own
    // type name, so a plugin that this build only keeps as a stand-in reports the same type as a
    // fully built one.
    juce::String frontendPluginType (const engine::Plugin& plugin)
    {
        const auto engineType = plugin.getPluginType();

        if (engineType == "vst")     return "vst";
        if (engineType == "4osc")    return "FourOsc";
        if (engineType == "sampler") return "Sampler";

        return "unknown";
    }

    bool isTrackOwnPlugin (const engine::Plugin& plugin)
    {
        return dynamic_cast<const engine::VolumeAndPanPlugin*> (&plugin) != nullptr
            || dynamic_cast<const engine::LevelMeterPlugin*> (&plugin) != nullptr;
    }
}

//==============================================================================
/*  One burst of project-state messages, with no pacing: messages leave in batches of datagrams
    as fast as they are built, one system call per batch. A send that fails does not stop the
    burst, but it is counted, so that the log tells when the front end cannot have seen the whole
    project.
*/
class Orvanth::ProjectStateBurst
{
public:
    ProjectStateBurst (Orvanth& serverToUse, engine::Edit& editToSend)
        : server (serverToUse), edit (editToSend), batch (server.startNoticeBatch())
    {
    }

    void send()
    {
        sendNotice (juce::OSCMessage (addresses.begin));
        sendVersion();
        sendTransportState();
        sendLoopState();

        for (auto* track : engine::getAllTracks (edit))
            if (auto* audioTrack = dynamic_cast<engine::AudioTrack*> (track))
                sendTrack (*audioTrack);

        sendNotice (juce::OSCMessage (addresses.end));
        batch.flush();

        if (const auto failedSends = batch.getFailedCount(); failedSends > 0)
            logLine ("Warning: " + juce::String (failedSends) + " of " + juce::String (sentMessages)
                     + " project state messages could not be sent");
    }

private:
    Orvanth& server;
    engine::Edit& edit;
    const StateAddresses& addresses = stateAddresses();
    OscDatagramBatch batch;
    juce::OSCMessage noteMessage { addresses.note, juce::String(), juce::String(), (juce::int32) 0, 0.0f, 0.0f, 0.0f };
    int sentMessages = 0;

    void sendNotice (const juce::OSCMessage& message)
    {
        ++sentMessages;
        batch.add (message);
    }

    void sendVersion()
    {
        juce::OSCMessage message (addresses.version);
        message.addString (readProperty (edit.state, projectVersionProperty, unknownVersion));
        sendNotice (message);
    }

    void sendTransportState()
    {
        auto& tempoSequence = edit.getTempoSequence();
        const auto position = edit.getTransport().getPosition();
        const auto& tempo = tempoSequence.getTempoAt (position);
        const auto& timeSignature = tempoSequence.getTimeSigAt (position);

        juce::OSCMessage message (addresses.transport);
        message.addFloat32 ((float) tempo.getBpm());
        message.addInt32 (timeSignature.numerator.get());
        message.addInt32 (timeSignature.denominator.get());
        message.addFloat32 ((float) position.inSeconds());
        message.addFloat32 ((float) tempoSequence.toBeats (position).inBeats());
        sendNotice (message);
    }

    void sendLoopState()
    {
        auto& transport = edit.getTransport();
        auto& tempoSequence = edit.getTempoSequence();

        // The points as stored, not sorted: reversed points report a start bar after the end bar.
        const auto looping = transport.looping.get();
        const auto startBar = barNumberOf (tempoSequence.timeToBeats (transport.loopPoint1.get()));
        const auto endBar = barNumberOf (tempoSequence.timeToBeats (transport.loopPoint2.get()));

        juce::OSCMessage message (addresses.loop);
        message.addInt32 (looping ? 1 : 0);
        message.addInt32 (startBar);
        message.addInt32 (endBar);
        sendNotice (message);

        logLine ("Loop state sync - Enabled: " + formatFlag (looping) + ", Bars: "
                 + juce::String (startBar) + "-" + juce::String (endBar));
    }

    //==========================================================================================
    void sendTrack (engine::AudioTrack& track)
    {
        const auto trackId = server.getFrontendId (track);

        if (trackId.isEmpty())
        {
            logLine ("Warning: Track has no frontend ID, skipping");
            return;
        }

        auto faderPosition = faderPositionWithoutVolumePlugin;
        auto pan = panWithoutVolumePlugin;

        if (auto* volumeAndPan = track.getVolumePlugin())
        {
            const auto volumeDb = volumeAndPan->getVolumeDb();
            faderPosition = engine::decibelsToVolumeFaderPosition (volumeDb);
            pan = volumeAndPan->pan.get();

            logLine ("Track " + trackId + " volume sync - FaderPos: " + formatDouble (faderPosition)
                     + ", dB: " + formatDouble (volumeDb) + ", Gain: " + formatDouble (volumeAndPan->volume.get()));
        }

        const auto name = track.getName();

        juce::OSCMessage message (addresses.track);
        message.addString (trackId);
        message.addString (name);
        message.addFloat32 (faderPosition);
        message.addFloat32 (pan);
        message.addInt32 (track.isMuted (false) ? 1 : 0);
        message.addInt32 (track.isSolo (false) ? 1 : 0);
        message.addString (readProperty (track.state, frontendNameProperty, name));
        message.addString (readProperty (track.state, frontendColorProperty, defaultTrackColor));
        message.addString (readProperty (track.state, frontendTypeProperty, defaultTrackType));
        sendNotice (message);

        for (auto* clip : track.getClips())
        {
            if (auto* midiClip = dynamic_cast<engine::MidiClip*> (clip))
                sendMidiClip (*midiClip, trackId);
            else if (auto* waveClip = dynamic_cast<engine::WaveAudioClip*> (clip))
                sendWaveClip (*waveClip, trackId);
        }

        for (auto* plugin : track.getAllPlugins())
            sendPlugin (*plugin, trackId);
    }

    void sendMidiClip (engine::MidiClip& clip, const juce::String& trackId)
    {
        const auto clipId = server.getFrontendId (clip);

        if (clipId.isEmpty())
        {
            logLine ("Warning: MIDI clip has no frontend ID, skipping");
            return;
        }

        const auto startBeat = clip.getStartBeat();

        juce::OSCMessage message (addresses.midiClip);
        message.addString (clipId);
        message.addString (trackId);
        message.addFloat32 ((float) startBeat.inBeats());
        message.addFloat32 ((float) (clip.getEndBeat() - startBeat).inBeats());
        message.addString (readProperty (clip.state, frontendNameProperty, clip.getName()));
        sendNotice (message);

        if (! clip.hasValidSequence())
            return;

        auto& sequence = clip.getSequence();
        noteMessage[0] = juce::OSCArgument (clipId);

        for (int i = 0; i < sequence.getNumNotes(); ++i)
            if (auto* note = sequence.getNote (i))
                sendNote (*note);
    }

    // The clip's id is already in place: it is the same for all of the clip's notes.
    void sendNote (engine::MidiNote& note)
    {
        auto noteId = server.GetFrontendId (note);

        // Kept on the note, so the front end can address it from now on, a later save keeps it,
        // and the next burst reports the same id.
        if (noteId.isEmpty())
        {
            noteId = newNoteId();
            server.SetFrontendId (note, noteId);
        }

        // Notes are most of a large project: one message is filled in for each of them.
        noteMessage[1] = juce::OSCArgument (noteId);
        noteMessage[2] = juce::OSCArgument ((juce::int32) note.getNoteNumber());
        noteMessage[3] = juce::OSCArgument ((float) note.getStartBeat().inBeats());
        noteMessage[4] = juce::OSCArgument ((float) note.getLengthBeats().inBeats());
        noteMessage[5] = juce::OSCArgument (NoteVelocity::toRequestValue (note.getVelocity()));
        sendNotice (noteMessage);
    }

    void sendWaveClip (engine::WaveAudioClip& clip, const juce::String& trackId)
    {
        const auto clipId = server.getFrontendId (clip);

        if (clipId.isEmpty())
        {
            logLine ("Warning: Audio clip has no frontend ID, skipping");
            return;
        }

        const auto name = clip.getName();
        const auto position = clip.getPosition();

        // Seconds, not beats, unlike the MIDI clips.
        juce::OSCMessage message (addresses.waveClip);
        message.addString (trackId);
        message.addString (clipId);
        message.addString (name);
        message.addFloat32 ((float) position.getStart().inSeconds());
        message.addFloat32 ((float) position.getLength().inSeconds());
        message.addString (clip.getSourceFileReference().getFile().getFullPathName());
        message.addString (readProperty (clip.state, frontendNameProperty, name));
        sendNotice (message);
    }

    void sendPlugin (engine::Plugin& plugin, const juce::String& trackId)
    {
        if (isTrackOwnPlugin (plugin))
            return;

        const auto pluginId = server.getFrontendId (plugin);

        if (pluginId.isEmpty())
        {
            logLine ("Warning: Plugin has no frontend ID, skipping");
            return;
        }

        juce::OSCMessage message (addresses.plugin);
        message.addString (trackId);
        message.addString (pluginId);
        message.addString (plugin.getName());
        message.addString (frontendPluginType (plugin));
        message.addInt32 (plugin.isEnabled() ? 1 : 0);
        sendNotice (message);

        // The engine plugin's own tree, as the file holds it, not the wrapper's state.
        if (auto xml = plugin.state.createXml())
        {
            juce::OSCMessage stateMessage (addresses.pluginState);
            stateMessage.addString (pluginId);
            stateMessage.addString (xml->toString());
            sendNotice (stateMessage);
        }
    }

    JUCE_DECLARE_NON_COPYABLE (ProjectStateBurst)
};

//==============================================================================
void Orvanth::sendProjectStateViaOSC()
{
    if (edit == nullptr)
    {
        logLine ("Error: Cannot send project state - no edit loaded");
        return;
    }

    logLine ("Starting project state synchronization...");

    ProjectStateBurst (*this, *edit).send();

    logLine ("Project state synchronization complete");
}

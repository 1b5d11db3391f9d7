/*
 * Serves the OSC requests that create, move, resize, duplicate, clear, remove, loop, rename, list
 * and read MIDI clips. Each handle method reads its parameters through RequestArguments, where
 * index 1 is the first value after an optional request id. It checks their types, finds the clip
 * or track by frontend id, and then either calls one of the helpers above it or edits the clip
 * itself. addTaggedMidiClip is the one place a clip is created, and both the add request and
 * duplication use it. Most replies go to the request's own "/response" address with the request
 * id; list and contents reply first and then queue per-item notices in a batch.
 */
#include "server/Orvanth.h"

#include "server/NoteVelocity.h"
#include "server/ServerLog.h"

// MIDI clips on audio tracks, addressed by their frontend id. Positions and lengths travel in
// beats and convert through the edit's tempo sequence.

namespace
{
    // Property on the clip's state that holds the name the front end gave it. Creation writes it,
    // and rename writes only this property, so the engine name keeps what the clip was created
    // with.
    const juce::Identifier frontendNameId ("frontendName");

    // Reply text for a rename that arrives while no edit is loaded.
    const juce::String noEditLoadedMessage = "No edit is currently loaded. Create a new project or load an existing one first.";

    // Shared text for the CLIP_NOT_FOUND replies from clear, remove, loop set, move and resize.
    juce::String midiClipNotFoundMessage (const juce::String& clipId)
    {
        return "MIDI clip with frontend ID " + clipId + " not found";
    }
}

//==============================================================================
engine::MidiClip::Ptr Orvanth::addTaggedMidiClip (const juce::String& trackId, const juce::String& name, double startBeats,
                                                  double endBeats, juce::String& outClipId, const juce::String& clipId)
{
    // Creates the clip, tags it and returns it, or returns null on any failure. With no edit it
    // returns without a log line, and outClipId is written only on success.
    if (edit == nullptr)
        return {};

    auto track = getTrackByFrontendId (trackId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + trackId + " not found");
        return {};
    }

    // Each end converts separately through the tempo map, so the span in seconds follows any tempo
    // change between them. At a steady 120 bpm, beats 4 to 8 become 2 s to 4 s.
    auto& tempo = edit->getTempoSequence();
    const auto start = tempo.toTime (engine::BeatPosition::fromBeats (startBeats));
    const auto end = tempo.toTime (engine::BeatPosition::fromBeats (endBeats));

    // If insertMIDIClip gives back null, the call fails after logging, and no id is assigned.
    auto clip = track->insertMIDIClip (name, engine::TimeRange (start, end), nullptr);

    if (clip == nullptr)
    {
        logLine ("Error: Failed to add MIDI clip to track with frontend ID " + trackId);
        return {};
    }

    // An empty clipId gets a fresh UUID string. A given one is used as it stands, and nothing here
    // compares it with ids already in the edit.
    const auto id = clipId.isNotEmpty() ? clipId : juce::Uuid().toString();
    setFrontendId (*clip, id);
    outClipId = id;

    // Recorded through the edit's undo manager, so an undo can take the name back off the clip.
    clip->state.setProperty (frontendNameId, name, &edit->getUndoManager());

    logLine ("Added MIDI clip to track with frontend ID " + trackId + ", clip frontend ID: " + id + ", name: " + name
             + ", start beats: " + formatDouble (startBeats) + ", end beats: " + formatDouble (endBeats));
    // Handing back the clip itself lets duplicateMidiClip fill this exact clip instead of looking
    // it up again by an id.
    return clip;
}

// Same as addTaggedMidiClip, reduced to success or failure for callers that need no clip pointer.
bool Orvanth::addMidiClipToTrackById (const juce::String& trackId, const juce::String& name, double startBeats,
                                      double endBeats, juce::String& outClipId, const juce::String& clipId)
{
    return addTaggedMidiClip (trackId, name, startBeats, endBeats, outClipId, clipId) != nullptr;
}

// Passes an empty id, so on success the new clip gets a generated UUID.
bool Orvanth::addMidiClipToTrackById (const juce::String& trackId, const juce::String& name, double startBeats,
                                      double endBeats, juce::String& outClipId)
{
    return addMidiClipToTrackById (trackId, name, startBeats, endBeats, outClipId, {});
}

// Moves the clip so it starts at startBeats. It returns false when the clip is missing or the
// engine throws, and handleMidiClipMove answers both cases with CLIP_NOT_FOUND.
bool Orvanth::moveMidiClip (const juce::String& clipId, double startBeats)
{
    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Failed to find MIDI clip with frontend ID: " + clipId);
        return false;
    }

    // The try turns an std::exception from the conversion or from setPosition into a false return,
    // so the exception does not escape into the request handler.
    try
    {
        // The clip keeps its length in seconds; an offset it had is dropped.
        const auto newStart = edit->getTempoSequence().toTime (engine::BeatPosition::fromBeats (startBeats));
        // Taken in seconds before the move. For example, a 2 s clip moved to beat 8 at a steady
        // 120 bpm spans 4 s to 6 s.
        const auto length = clip->getPosition().getLength();
        clip->setPosition ({ { newStart, newStart + length }, {} });
        logLine ("Moved MIDI clip " + clipId + " to start time: " + formatDouble (startBeats) + " beats");
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Error moving MIDI clip: " + juce::String (e.what()));
        return false;
    }
}

// Sets the clip's length while keeping its start in seconds. It has the same two failure cases as
// moveMidiClip, and handleMidiClipResize also answers both with CLIP_NOT_FOUND.
bool Orvanth::resizeMidiClip (const juce::String& clipId, double lengthBeats)
{
    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Failed to find MIDI clip with frontend ID: " + clipId);
        return false;
    }

    try
    {
        // Measured from the edit's start, not from the clip's.
        auto& tempo = edit->getTempoSequence();
        // The duration is the time from beat 0 to beat lengthBeats, so only the tempo at the
        // edit's start counts. At 120 bpm there, 4 beats give 2 s even if the clip sits where the
        // tempo is 60 bpm.
        const auto duration = tempo.toTime (engine::BeatPosition::fromBeats (lengthBeats))
                            - tempo.toTime (engine::BeatPosition::fromBeats (0.0));
        const auto start = clip->getPosition().getStart();
        clip->setPosition ({ { start, start + duration }, {} });
        logLine ("Resized MIDI clip " + clipId + " to length: " + formatDouble (lengthBeats) + " beats");
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception resizing MIDI clip: " + juce::String (e.what()));
        return false;
    }
}

// Copies a MIDI clip into a new clip on the target track at startBeats. The first three checks run
// before anything is created, so a false return from any of them leaves the edit untouched.
bool Orvanth::duplicateMidiClip (const juce::String& sourceClipId, const juce::String& targetTrackId,
                                 double startBeats, const juce::String& newClipId)
{
    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded for duplicating MIDI clip");
        return false;
    }

    auto source = getMidiClipByFrontendId (sourceClipId);

    if (source == nullptr)
    {
        logLine ("Error: Source MIDI clip not found: " + sourceClipId);
        return false;
    }

    // Checked here so a missing target gets its own log line; addTaggedMidiClip looks the track up
    // again.
    if (getTrackByFrontendId (targetTrackId) == nullptr)
    {
        logLine ("Error: Target track not found: " + targetTrackId);
        return false;
    }

    // The copy keeps the source's length in beats.
    auto& tempo = edit->getTempoSequence();
    const auto sourcePosition = source->getPosition();
    // The length comes from the source's beat positions at its own place in the tempo map. A
    // source from beat 2 to beat 6 gives 4 beats, so a copy at startBeats 8 ends at beat 12.
    const auto lengthBeats = tempo.toBeats (sourcePosition.getEnd()).inBeats() - tempo.toBeats (sourcePosition.getStart()).inBeats();
    // Built from the engine name, not the frontendName property, so a renamed source still yields
    // its created name plus " (copy)".
    const auto name = source->getName() + " (copy)";

    // The notes go into the clip made here, never into another clip that may carry the same id.
    juce::String assignedId;
    // newClipId may be empty, in which case addTaggedMidiClip writes a generated UUID into
    // assignedId.
    auto copy = addTaggedMidiClip (targetTrackId, name, startBeats, startBeats + lengthBeats, assignedId, newClipId);

    if (copy == nullptr)
    {
        logLine ("Error: Failed to create duplicate MIDI clip");
        return false;
    }

    // Kept as its own array before the copy's sequence is filled, so the loop walks a fixed list.
    const auto sourceNotes = source->getSequence().getNotes();
    auto& copySequence = copy->getSequence();

    // Only notes are copied, with pitch, start, length, velocity, colour and mute. Controller
    // events are not copied, the new notes get no frontend ids, and no undo manager is passed for
    // these additions.
    for (auto* note : sourceNotes)
    {
        auto* added = copySequence.addNote (note->getNoteNumber(), note->getStartBeat(), note->getLengthBeats(),
                                            note->getVelocity(), note->getColour(), nullptr);

        // A note the sequence refused comes back null and is skipped, while the log below still
        // counts every source note.
        if (added != nullptr)
            added->setMute (note->isMute(), nullptr);
    }

    logLine ("Successfully duplicated MIDI clip " + sourceClipId + " to " + newClipId + " with "
             + juce::String (sourceNotes.size()) + " notes");
    return true;
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handleMidiAdd (const juce::OSCMessage& message)
{
    // Adds a clip from a track id, a name, start and end beats and an optional clip id, and
    // answers with the assigned id.
    const juce::String replyAddress ("/daw/midi/add/response");
    const RequestArguments args (message);

    // Too few arguments get a bare failure reply with no error code.
    if (args.size() < 4)
    {
        logLine ("Error: Invalid add MIDI clip message format - Expected trackId, clipName, startTime, endTime, [frontendId]");
        sendOSCResponseWithRequestId (replyAddress, false, args.requestId());
        return ClosingLine::write;
    }

    logLine ("Add MIDI clip command received" + args.withRequestIdSuffix());

    // A non-string track id returns skip, whereas the other failures in this handler return write.
    if (! args.isString (1))
    {
        logLine ("Error: Frontend track ID must be a string");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected frontend track ID as string.", "INVALID_MESSAGE_FORMAT");
        return ClosingLine::skip;
    }

    const auto trackId = args.getString (1);
    logLine ("Parsed frontend track ID as string: " + trackId);

    // Looking the track up here lets the reply name TRACK_NOT_FOUND; addMidiClipToTrackById then
    // looks it up a second time.
    if (getTrackByFrontendId (trackId) == nullptr)
    {
        logLine ("Error: No track found for frontend ID: " + trackId);
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "Track not found for frontend ID: " + trackId, "TRACK_NOT_FOUND");
        return ClosingLine::skip;
    }

    logLine ("Found track via ValueTree lookup for frontend ID: " + trackId);

    // Arguments of another type read as empty or 0.
    const auto name = args.getString (2);
    const auto startBeats = args.getNumberAsFloat (3);
    const auto endBeats = args.getNumberAsFloat (4);
    const auto clipId = args.getString (5);

    logLine ("Add MIDI clip command received - Frontend Track ID: " + trackId + ", Name: " + name
             + ", Start beats: " + formatDouble (startBeats) + ", End beats: " + formatDouble (endBeats)
             + ", Frontend ID: " + clipId);

    juce::String assignedId;

    // On failure the reply can only echo the requested clip id, when one was given, because
    // assignedId was never set.
    if (! addMidiClipToTrackById (trackId, name, startBeats, endBeats, assignedId, clipId))
    {
        logLine ("Error: Failed to add MIDI clip");
        std::vector<juce::OSCArgument> values;

        if (clipId.isNotEmpty())
            values.emplace_back (clipId);

        sendOSCResponseWithRequestId (replyAddress, false, args.requestId(), values);
        return ClosingLine::write;
    }

    logLine ("MIDI clip added successfully with ID: " + assignedId + ", Frontend ID: " + clipId);

    // A request that names its id gets it back twice.
    std::vector<juce::OSCArgument> values { juce::OSCArgument (assignedId) };

    if (clipId.isNotEmpty())
        values.emplace_back (clipId);

    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), values);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiClipClear (const juce::OSCMessage& message)
{
    // Removes every note from a clip through the clip's undo manager, then replies with the clip
    // id and the number removed.
    const juce::String replyAddress ("/daw/midi/clip/clear/response");
    const RequestArguments args (message);

    if (! args.isString (1))
    {
        logLine ("Error: Invalid clear MIDI clip message format");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    logLine ("Clear MIDI clip command received - Frontend Clip ID: " + clipId + args.requestIdSuffix());

    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), midiClipNotFoundMessage (clipId), "CLIP_NOT_FOUND");
        return ClosingLine::write;
    }

    // Notes only: controller events stay.
    auto& sequence = clip->getSequence();
    const auto notes = sequence.getNotes();
    int removed = 0;

    // notes is a separate copy, so a removal does not shift the indices walked here. Only removals
    // that report success are counted: 5 notes with one refused reply 4.
    for (int i = notes.size(); --i >= 0;)
        if (sequence.removeNote (*notes.getObjectPointerUnchecked (i), clip->getUndoManager()))
            ++removed;

    logLine ("Cleared " + juce::String (removed) + " notes from MIDI clip");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (clipId), juce::OSCArgument (removed) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiRemove (const juce::OSCMessage& message)
{
    // Detaches a clip from its track, then replies with the clip id and 0.
    const juce::String replyAddress ("/daw/midi/remove/response");
    const RequestArguments args (message);

    if (args.size() < 1)
    {
        logLine ("Error: Invalid remove MIDI clip message format - Expected frontend clip ID");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format - Expected frontend clip ID after requestId", "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    logLine ("Remove MIDI clip command received" + args.withRequestIdSuffix());

    if (! args.isString (1))
    {
        logLine ("Error: Frontend clip ID must be a string");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected frontend clip ID as string.", "INVALID_MESSAGE_FORMAT");
        return ClosingLine::skip;
    }

    const auto clipId = args.getString (1);
    logLine ("Parsed frontend clip ID as string: " + clipId);

    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), midiClipNotFoundMessage (clipId), "CLIP_NOT_FOUND",
                                   { juce::OSCArgument (clipId) });
        return ClosingLine::write;
    }

    // A clip that is found by id but sits on no track is refused instead of being removed.
    if (clip->getTrack() == nullptr)
    {
        logLine ("Error: MIDI clip is not on any track");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "MIDI clip is not attached to any track", "CLIP_NOT_ON_TRACK",
                                   { juce::OSCArgument (clipId) });
        return ClosingLine::write;
    }

    clip->removeFromParent();
    logLine ("MIDI clip removed successfully - Frontend ID: " + clipId);
    // The trailing 0 is a fixed value; nothing here computes it.
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (clipId), juce::OSCArgument (0) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiClipLoopSet (const juce::OSCMessage& message)
{
    // Sets how many times a clip loops from a clip id and a count. The count is read as an int
    // from either an int or a float argument and goes to setNumberOfLoops unchanged.
    const juce::String replyAddress ("/daw/midi/clip/loop/set/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isNumber (2)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), loopCount (int)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto loopCount = args.getNumberAsInt (2);
    logLine ("Setting MIDI clip loop count - Frontend ID: " + clipId + ", Loop Count: " + juce::String (loopCount)
             + args.requestIdSuffix());

    // The edit is checked only after parsing, so a malformed request gets INVALID_MESSAGE_FORMAT
    // even when no edit is loaded.
    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "No edit loaded", "NO_EDIT");
        return ClosingLine::write;
    }

    // A miss is logged below in this request's own words, not by the lookup.
    const auto clip = findClipQuietly<engine::MidiClip> (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), midiClipNotFoundMessage (clipId), "CLIP_NOT_FOUND");
        return ClosingLine::write;
    }

    clip->setNumberOfLoops (loopCount);
    logLine ("MIDI clip loop count set successfully");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiList (const juce::OSCMessage&)
{
    // Reports every MIDI clip on the edit's audio tracks. The reply is 1 and the clip count,
    // followed by one notice per clip with its ids, name, start and length in beats, and its mute
    // flag. With no edit the reply is a single 0.
    const juce::String replyAddress ("/daw/midi/list/response");

    logLine ("List MIDI clips command received");

    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded");
        sendOSCResponse (replyAddress, juce::OSCArgument (0));
        return ClosingLine::write;
    }

    // Two passes over the same track list: the first only counts, so the reply can state the total
    // before any notice is queued.
    const auto tracks = engine::getAudioTracks (*edit);
    int count = 0;

    for (auto* track : tracks)
    {
        // Logs every audio track, including tracks that hold no MIDI clip.
        logLine ("Track Frontend ID: " + getFrontendId (*track) + " Name: " + track->getName());

        for (auto* clip : track->getClips())
            if (dynamic_cast<engine::MidiClip*> (clip) != nullptr)
                ++count;
    }

    juce::OSCMessage reply (replyAddress);
    reply.addInt32 (1);
    reply.addInt32 (count);
    sendMessage (reply);

    // Read once and used for every clip in the second pass.
    auto& tempo = edit->getTempoSequence();

    // One notice per clip, in a row: they leave in batches, after the reply.
    static const juce::OSCAddressPattern infoAddress ("/daw/midi/info");
    auto notices = startNoticeBatch();

    for (auto* track : tracks)
    {
        const auto trackId = getFrontendId (*track);

        for (auto* clip : track->getClips())
        {
            auto* midiClip = dynamic_cast<engine::MidiClip*> (clip);

            if (midiClip == nullptr)
                continue;

            const auto clipId = getFrontendId (*midiClip);
            const auto position = midiClip->getPosition();
            // Converted from seconds through the tempo map. A clip from 1 s to 3 s at a steady 120
            // bpm sends start 2 and length 4.
            const auto startBeats = tempo.toBeats (position.getStart()).inBeats();
            const auto lengthBeats = tempo.toBeats (position.getEnd()).inBeats() - startBeats;

            juce::OSCMessage info (infoAddress);
            info.addString (clipId);
            info.addString (trackId);
            // This is the engine name, so a rename through handleMidiRename does not show up in
            // the list.
            info.addString (midiClip->getName());
            // Sent as 32-bit floats, so the beat values lose precision compared with the doubles
            // computed above.
            info.addFloat32 ((float) startBeats);
            info.addFloat32 ((float) lengthBeats);
            info.addInt32 (midiClip->isMuted() ? 1 : 0);
            notices.add (info);

            logLine ("MIDI Clip info - Frontend ID: " + clipId + ", Track Frontend ID: " + trackId + ", Name: " + midiClip->getName());
        }
    }

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiRename (const juce::OSCMessage& message)
{
    // Sets the front end's name for a clip from a clip id and a new name, and replies with the
    // clip id.
    const juce::String replyAddress ("/daw/midi/rename/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isString (2)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendId (string), newName (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto name = args.getString (2);
    logLine ("MIDI section rename command - Frontend ID: " + clipId + ", New name: " + name + args.requestIdSuffix());

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        // This miss uses its own code, MIDI_SECTION_NOT_FOUND, rather than CLIP_NOT_FOUND.
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "MIDI section with frontend ID " + clipId + " not found.", "MIDI_SECTION_NOT_FOUND");
        return ClosingLine::write;
    }

    // The engine name stays: the list and the duplicate's name use it.
    clip->state.setProperty (frontendNameId, name, &edit->getUndoManager());
    logLine ("MIDI section renamed successfully - Frontend ID: " + clipId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (clipId) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiClipContents (const juce::OSCMessage& message)
{
    // Sends a clip's notes as a reply of 1, then a count notice, then one notice per note with
    // pitch, start, length, velocity and channel. Any failure is a lone reply of 0.
    const juce::String replyAddress ("/daw/midi/clip/contents/response");

    // No request id here: the very first argument is the clip id, whatever its type.
    juce::String clipId;

    if (message.size() > 0)
    {
        // A string is taken as is. An int32 or float32 becomes the decimal text of
        // RequestArguments' integer reading, so an int 42 becomes "42". Any other type leaves the
        // id empty.
        if (message[0].isString())
            clipId = message[0].getString();
        else if (message[0].isInt32() || message[0].isFloat32())
            clipId = juce::String (RequestArguments (message).getNumberAsInt (1));
    }

    // An empty string argument also ends here, the same as an unreadable one.
    if (clipId.isEmpty())
    {
        logLine ("Error: Invalid MIDI clip contents request format - Could not parse frontend clip ID");
        sendOSCResponse (replyAddress, juce::OSCArgument (0));
        return ClosingLine::write;
    }

    logLine ("MIDI clip contents request received for frontend clip ID: " + clipId);
    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        sendOSCResponse (replyAddress, juce::OSCArgument (0));
        return ClosingLine::write;
    }

    // The success reply goes out before any notice is queued.
    sendOSCResponse (replyAddress, juce::OSCArgument (1));

    // The count and one notice per note, in a row: they leave in batches, after the reply.
    static const juce::OSCAddressPattern noteCountAddress ("/daw/midi/clip/note_count");
    static const juce::OSCAddressPattern noteAddress ("/daw/midi/clip/note");
    auto notices = startNoticeBatch();

    auto& sequence = clip->getSequence();
    // Counted before the loop, so the count includes any null note that the loop skips.
    const auto numNotes = sequence.getNumNotes();
    juce::OSCMessage noteCount (noteCountAddress);
    noteCount.addInt32 (numNotes);
    notices.add (noteCount);

    // The channel belongs to the sequence, so every note notice carries the same value.
    const auto channel = sequence.getMidiChannel().getChannelNumber();

    // The notes carry no ids: the front end relates them by their order.
    for (int i = 0; i < numNotes; ++i)
    {
        auto* note = sequence.getNote (i);

        if (note == nullptr)
            continue;

        // Beats as stored in the sequence, with no tempo conversion.
        const auto start = note->getStartBeat().inBeats();
        const auto length = note->getLengthBeats().inBeats();

        juce::OSCMessage noteMessage (noteAddress);
        noteMessage.addInt32 (note->getNoteNumber());
        noteMessage.addFloat32 ((float) start);
        noteMessage.addFloat32 ((float) length);
        // Converted from the stored value by NoteVelocity::toRequestValue; note adds go the other
        // way through NoteVelocity::toStored.
        noteMessage.addFloat32 (NoteVelocity::toRequestValue (note->getVelocity()));
        noteMessage.addInt32 (channel);
        notices.add (noteMessage);

        logLine ("Note info - Number: " + juce::String (note->getNoteNumber()) + ", Start: " + formatDouble (start)
                 + ", Length: " + formatDouble (length));
    }

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiClipMove (const juce::OSCMessage& message)
{
    // Moves a clip from a clip id and a start in beats, then echoes both back, with the start as a
    // float.
    const juce::String replyAddress ("/daw/midi/clip/move/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isNumber (2)))
    {
        logLine ("Error: Invalid move MIDI clip message format - Expected frontend clip ID (string) and new start time (int/float)");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newStartTimeBeats (int/float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const double startBeats = args.getNumberAsFloat (2);
    logLine ("Move MIDI clip command received - Frontend Clip ID: " + clipId + ", New start: " + formatDouble (startBeats)
             + " beats" + args.requestIdSuffix());

    // Any false from moveMidiClip, whether a missing clip or a caught exception, is answered with
    // CLIP_NOT_FOUND.
    if (! moveMidiClip (clipId, startBeats))
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), midiClipNotFoundMessage (clipId), "CLIP_NOT_FOUND");
        return ClosingLine::write;
    }

    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(),
                                  { juce::OSCArgument (clipId), juce::OSCArgument ((float) startBeats) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiClipResize (const juce::OSCMessage& message)
{
    // Resizes a clip from a clip id and a length in beats, then echoes both back, with the length
    // as a float.
    const juce::String replyAddress ("/daw/midi/clip/resize/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isNumber (2)))
    {
        logLine ("Error: Invalid resize MIDI clip message format - Expected frontend clip ID (string) and new length (int/float)");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newLengthBeats (int/float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const double lengthBeats = args.getNumberAsFloat (2);
    logLine ("Resize MIDI clip command received - Frontend Clip ID: " + clipId + ", New length: " + formatDouble (lengthBeats)
             + " beats" + args.requestIdSuffix());

    // As with move, both failure cases of resizeMidiClip are answered with CLIP_NOT_FOUND.
    if (! resizeMidiClip (clipId, lengthBeats))
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), midiClipNotFoundMessage (clipId), "CLIP_NOT_FOUND");
        return ClosingLine::write;
    }

    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(),
                                  { juce::OSCArgument (clipId), juce::OSCArgument ((float) lengthBeats) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiClipDuplicate (const juce::OSCMessage& message)
{
    // Duplicates a clip from a source id, a target track, a start in beats and a new id, all four
    // required. On success it echoes the new id, the track and the start.
    const juce::String replyAddress ("/daw/midi/clip/duplicate/response");
    const RequestArguments args (message);

    // An empty newClipId string passes this test. duplicateMidiClip then assigns a UUID, while the
    // reply echoes newClipId exactly as received.
    if (! (args.isString (1) && args.isString (2) && args.isNumber (3) && args.isString (4)))
    {
        logLine ("Error: Invalid duplicate MIDI clip message format");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), sourceClipId (string), targetTrackId (string), "
                                   "targetStartTimeBeats (int/float), newClipId (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto sourceClipId = args.getString (1);
    const auto targetTrackId = args.getString (2);
    const auto startBeats = args.getNumberAsFloat (3);
    const auto newClipId = args.getString (4);

    logLine ("Duplicate MIDI clip command received - Source: " + sourceClipId + ", Target track: " + targetTrackId
             + ", Start: " + formatDouble (startBeats) + " beats" + ", New ID: " + newClipId + args.requestIdSuffix());

    if (! duplicateMidiClip (sourceClipId, targetTrackId, startBeats, newClipId))
    {
        logLine ("Error: Failed to duplicate MIDI clip");
        // Every failure inside duplicateMidiClip shares DUPLICATION_FAILED; the log lines written
        // there tell which check failed.
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "Failed to duplicate MIDI clip", "DUPLICATION_FAILED");
        return ClosingLine::write;
    }

    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(),
                                  { juce::OSCArgument (newClipId), juce::OSCArgument (targetTrackId), juce::OSCArgument (startBeats) });
    return ClosingLine::write;
}

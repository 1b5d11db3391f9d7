/*
 * Changes notes inside MIDI clip sequences on OSC requests: add one, add many, move, resize and
 * remove. The handlers read their parameters through RequestArguments and check types, plus ranges
 * for add. They then call addNoteToMidiClip or work on the note that getMidiNoteByFrontendId
 * returns along with its clip. The move and resize handlers repeat the lookup and clip check
 * inline rather than calling moveMidiNote and resizeMidiNote. Every change passes the clip's undo
 * manager, and only the single-note add tags a note with a frontend id.
 */
#include "server/Orvanth.h"

#include "server/NoteVelocity.h"
#include "server/ServerLog.h"

#include <cmath>

// Notes of MIDI clips, addressed by their own frontend id. Move, resize and remove also name the
// clip and refuse a note that lies in another one. Note ids need not be unique: the first note in
// track, clip and sequence order wins.

namespace
{
    // Type name for the debug log of note add; any type other than these three reads "unknown".
    juce::String argumentTypeName (const juce::OSCArgument& argument)
    {
        if (argument.isInt32())     return "int32";
        if (argument.isFloat32())   return "float32";
        if (argument.isString())    return "string";
        return "unknown";
    }

    // Shared text for the NOTE_NOT_FOUND replies from move, resize and remove.
    juce::String noteNotFoundMessage (const juce::String& noteId)
    {
        return "Note with frontend ID " + noteId + " not found";
    }
}

//==============================================================================
bool Orvanth::addNoteToMidiClip (const juce::String& clipId, int noteNumber, float velocity,
                                 double startBeats, double lengthBeats, const juce::String& noteId)
{
    // Adds one note with no range checks of its own; handleMidiNoteAdd does those first. False
    // means a missing clip, a null note from the sequence or a caught exception.
    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        return false;
    }

    try
    {
        // Velocity goes through NoteVelocity::toStored, colour is 0, and the clip's undo manager
        // records the addition.
        auto* note = clip->getSequence().addNote (noteNumber, engine::BeatPosition::fromBeats (startBeats),
                                                  engine::BeatDuration::fromBeats (lengthBeats),
                                                  NoteVelocity::toStored (velocity), 0, clip->getUndoManager());

        if (note == nullptr)
        {
            logLine ("Error: Failed to add note to MIDI clip " + clipId);
            return false;
        }

        // Tags the note with noteId as given; nothing here compares it with ids already in use.
        SetFrontendId (*note, noteId);
        logLine ("Added note to MIDI clip " + clipId + ", note: " + juce::String (noteNumber) + ", velocity: " + formatDouble (velocity)
                 + ", start: " + formatDouble (startBeats) + ", length: " + formatDouble (lengthBeats) + ", noteId: " + noteId);
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception adding note to MIDI clip: " + juce::String (e.what()));
        return false;
    }
}

// Adds notes from four parallel vectors, where index i of each describes one note. These notes get
// no frontend ids.
bool Orvanth::addNotesToMidiClip (const juce::String& clipId, const std::vector<int>& noteNumbers,
                                  const std::vector<float>& velocities, const std::vector<double>& startBeats,
                                  const std::vector<double>& lengthBeats)
{
    auto clip = getMidiClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: MIDI clip with frontend ID " + clipId + " not found");
        return false;
    }

    const auto numNotes = noteNumbers.size();

    // A size mismatch refuses the whole batch before any note is added.
    if (velocities.size() != numNotes || startBeats.size() != numNotes || lengthBeats.size() != numNotes)
    {
        logLine ("Error: Arrays for bulk note addition must have the same size");
        return false;
    }

    // An empty batch counts as success and leaves the clip untouched.
    if (numNotes == 0)
    {
        logLine ("Warning: No notes to add");
        return true;
    }

    try
    {
        auto* undoManager = clip->getUndoManager();

        // Starting a transaction groups every addition below into one undo step.
        if (undoManager != nullptr)
            undoManager->beginNewTransaction ("Add multiple MIDI notes");

        auto& sequence = clip->getSequence();
        int added = 0;

        for (size_t i = 0; i < numNotes; ++i)
            if (sequence.addNote (noteNumbers[i], engine::BeatPosition::fromBeats (startBeats[i]),
                                  engine::BeatDuration::fromBeats (lengthBeats[i]),
                                  NoteVelocity::toStored (velocities[i]), 0, undoManager) != nullptr)
                ++added;

        logLine ("Added " + juce::String (added) + " of " + juce::String ((int) numNotes) + " notes to MIDI clip " + clipId);
        // True if any note went in: with 3 requested and 1 accepted, the log reads "Added 1 of 3"
        // and the call still returns true.
        return added > 0;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception adding bulk notes to MIDI clip: " + juce::String (e.what()));
        return false;
    }
}

// Changes a note's pitch and start, keeping its length, after checking that the note lies in
// clipId.
bool Orvanth::moveMidiNote (const juce::String& clipId, const juce::String& noteId, double startBeats, int noteNumber)
{
    try
    {
        // The lookup goes by note id alone. If a duplicated id first matches a note in another
        // clip, the call fails even when clipId holds a note with that id.
        auto [clip, note] = getMidiNoteByFrontendId (noteId);

        if (clip == nullptr || note == nullptr)
        {
            logLine ("Error: Note with ID " + noteId + " not found");
            return false;
        }

        const auto foundIn = getFrontendId (*clip);

        if (foundIn != clipId)
        {
            logLine ("Error: Note " + noteId + " found in different clip than expected. Expected: " + clipId + ", Found in: " + foundIn);
            return false;
        }

        auto* undoManager = clip->getUndoManager();
        note->setNoteNumber (noteNumber, undoManager);
        // The length is read back from the note, so it stays as it was.
        note->setStartAndLength (engine::BeatPosition::fromBeats (startBeats), note->getLengthBeats(), undoManager);
        logLine ("Moved MIDI note in clip " + clipId + ", note ID: " + noteId + ", new start: " + formatDouble (startBeats)
                 + ", new pitch: " + juce::String (noteNumber));
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception moving MIDI note: " + juce::String (e.what()));
        return false;
    }
}

// Changes a note's length, keeping its start, with the same lookup and clip check as moveMidiNote.
bool Orvanth::resizeMidiNote (const juce::String& clipId, const juce::String& noteId, double lengthBeats)
{
    try
    {
        auto [clip, note] = getMidiNoteByFrontendId (noteId);

        if (clip == nullptr || note == nullptr)
        {
            logLine ("Error: Note with ID " + noteId + " not found");
            return false;
        }

        const auto foundIn = getFrontendId (*clip);

        if (foundIn != clipId)
        {
            logLine ("Error: Note " + noteId + " found in different clip than expected. Expected: " + clipId + ", Found in: " + foundIn);
            return false;
        }

        note->setStartAndLength (note->getStartBeat(), engine::BeatDuration::fromBeats (lengthBeats), clip->getUndoManager());
        logLine ("Resized MIDI note in clip " + clipId + ", note ID: " + noteId + ", new length: " + formatDouble (lengthBeats));
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception resizing MIDI note: " + juce::String (e.what()));
        return false;
    }
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handleMidiNoteAdd (const juce::OSCMessage& message)
{
    // Adds one note from a clip id, a note id, a pitch, a velocity and a start and length in
    // beats, checking ranges before the clip is touched.
    const juce::String replyAddress ("/daw/midi/note/add/response");
    const RequestArguments args (message);
    // offset is used only by the debug log lines below.
    const auto offset = args.paramOffset();

    logLine ("DEBUG: /daw/midi/note/add - Message size: " + juce::String (message.size()));
    logLine ("DEBUG: paramOffset: " + juce::String (offset));

    for (int i = 0; i < message.size(); ++i)
        logLine ("DEBUG: Arg[" + juce::String (i) + "] = " + argumentTypeName (message[i]));

    juce::StringArray expectedOffsets;

    // Six positions starting at offset: with offset 1 the log lists 1, 2, 3, 4, 5, 6.
    for (int i = 0; i < 6; ++i)
        expectedOffsets.add (juce::String (offset + i));

    logLine ("DEBUG: Expected types: [string/int32/float32, string, int32/float32, float32, float32, float32] at offsets ["
             + expectedOffsets.joinIntoString (", ") + "]");

    // Velocity, start and length must be float32, so an int32 there fails. The clip id may be a
    // string or a number, and the pitch may be either numeric type.
    if (! ((args.isString (1) || args.isNumber (1)) && args.isString (2) && args.isNumber (3)
           && args.isFloat32 (4) && args.isFloat32 (5) && args.isFloat32 (6)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), clipId (string), frontendNoteId (string), "
                                   "noteNumber (int 0-127), velocity (float 0.0-1.0), startTimeBeats (float), lengthInBeats (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    // Only this request also takes a numeric clip id, read as its integer text.
    const auto clipId = args.isString (1) ? args.getString (1) : juce::String (args.getNumberAsInt (1));
    const auto noteId = args.getString (2);
    const auto noteNumber = args.getNumberAsInt (3);
    const auto velocity = args.getFloat32 (4);
    const auto startBeats = args.getFloat32 (5);
    const auto lengthBeats = args.getFloat32 (6);

    logLine ("Add MIDI note command received - Frontend Clip ID: " + clipId + ", Note ID: " + noteId
             + ", Note: " + juce::String (noteNumber) + ", Velocity: " + formatDouble (velocity)
             + ", Start beats: " + formatDouble (startBeats) + ", Length beats: " + formatDouble (lengthBeats)
             + args.requestIdSuffix());

    // Range failures answer INVALID_PARAMETER and return skip, while the other failures in this
    // handler return write.
    auto refuse = [&] (const juce::String& text)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), text, "INVALID_PARAMETER");
        return ClosingLine::skip;
    };

    // 0 and 127 pass; -1 and 128 are refused.
    if (noteNumber < 0 || noteNumber > 127)
        return refuse ("Note number " + juce::String (noteNumber) + " is out of range. Must be between 0-127.");

    // The tests are written so that NaN fails them: such a note would have no place or loudness.
    if (! (velocity >= 0.0f && velocity <= 1.0f))
        return refuse ("Velocity " + formatJuceFloat (velocity) + " is out of range. Must be between 0.0-1.0.");

    // isfinite also refuses infinity; a start of 0 is allowed.
    if (! (startBeats >= 0.0f && std::isfinite (startBeats)))
        return refuse ("Start time " + formatJuceFloat (startBeats) + " cannot be negative.");

    // The length must be strictly positive, so 0 is refused.
    if (! (lengthBeats > 0.0f && std::isfinite (lengthBeats)))
        return refuse ("Note length " + formatJuceFloat (lengthBeats) + " must be greater than 0.");

    // Any false from addNoteToMidiClip, whether a missing clip, a refused note or an exception, is
    // answered with MIDI_CLIP_ERROR.
    if (! addNoteToMidiClip (clipId, noteNumber, velocity, startBeats, lengthBeats, noteId))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Failed to add MIDI note to clip " + clipId + ". The clip may not exist or be corrupted.",
                                   "MIDI_CLIP_ERROR");
        return ClosingLine::write;
    }

    logLine ("MIDI note added successfully with noteId: " + noteId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (noteId) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiNoteMove (const juce::OSCMessage& message)
{
    // Moves a note from a clip id, a note id, a start in beats and a pitch, with both numbers read
    // from int or float arguments.
    const juce::String replyAddress ("/daw/midi/note/move/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isString (2) && args.isNumber (3) && args.isNumber (4)))
    {
        logLine ("Error: Invalid move MIDI note message format - Expected frontend clip ID, note ID, start time, and note number");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), frontendNoteId (string), "
                                   "newStartTimeBeats (float), newNoteNumber (int)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto noteId = args.getString (2);
    const auto startBeats = args.getNumberAsFloat (3);
    const auto noteNumber = args.getNumberAsInt (4);

    logLine ("Move MIDI note command received - Frontend Clip ID: " + clipId + ", Frontend Note ID: " + noteId
             + ", New start: " + formatDouble (startBeats) + ", New pitch: " + juce::String (noteNumber) + args.requestIdSuffix());

    // Looked up by note id alone, then refused with CLIP_MISMATCH if its clip's frontend id is not
    // clipId.
    auto [clip, note] = getMidiNoteByFrontendId (noteId);

    if (clip == nullptr || note == nullptr)
    {
        logLine ("Error: Note with frontend ID " + noteId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noteNotFoundMessage (noteId), "NOTE_NOT_FOUND");
        return ClosingLine::write;
    }

    const auto foundIn = getFrontendId (*clip);

    if (foundIn != clipId)
    {
        logLine ("Error: Note found in wrong clip - Expected: " + clipId + ", Found in: " + foundIn);
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "Note found in wrong clip", "CLIP_MISMATCH");
        return ClosingLine::write;
    }

    // No range tests here: the engine keeps the stored values sane, the reply echoes the request.
    auto* undoManager = clip->getUndoManager();
    // Start is set first, then pitch; the length is read back from the note and stays as it was.
    note->setStartAndLength (engine::BeatPosition::fromBeats (startBeats), note->getLengthBeats(), undoManager);
    note->setNoteNumber (noteNumber, undoManager);

    logLine ("MIDI note moved successfully - Note ID: " + noteId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(),
                                  { juce::OSCArgument (clipId), juce::OSCArgument (noteId),
                                    juce::OSCArgument (startBeats), juce::OSCArgument (noteNumber) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiNoteResize (const juce::OSCMessage& message)
{
    // Resizes a note from a clip id, a note id and a length in beats, keeping its start and
    // echoing the request's values.
    const juce::String replyAddress ("/daw/midi/note/resize/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isString (2) && args.isNumber (3)))
    {
        logLine ("Error: Invalid resize MIDI note message format - Expected frontend clip ID, note ID, and new length");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), frontendNoteId (string), "
                                   "newLengthInBeats (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto noteId = args.getString (2);
    const auto lengthBeats = args.getNumberAsFloat (3);

    logLine ("Resize MIDI note command received - Frontend Clip ID: " + clipId + ", Frontend Note ID: " + noteId
             + ", New length: " + formatDouble (lengthBeats) + args.requestIdSuffix());

    auto [clip, note] = getMidiNoteByFrontendId (noteId);

    if (clip == nullptr || note == nullptr)
    {
        logLine ("Error: Note with frontend ID " + noteId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noteNotFoundMessage (noteId), "NOTE_NOT_FOUND");
        return ClosingLine::write;
    }

    const auto foundIn = getFrontendId (*clip);

    if (foundIn != clipId)
    {
        logLine ("Error: Note found in wrong clip - Expected: " + clipId + ", Found in: " + foundIn);
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "Note found in wrong clip", "CLIP_MISMATCH");
        return ClosingLine::write;
    }

    note->setStartAndLength (note->getStartBeat(), engine::BeatDuration::fromBeats (lengthBeats), clip->getUndoManager());

    logLine ("MIDI note resized successfully - Note ID: " + noteId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(),
                                  { juce::OSCArgument (clipId), juce::OSCArgument (noteId), juce::OSCArgument (lengthBeats) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleMidiNoteRemove (const juce::OSCMessage& message)
{
    // Removes one note after the same lookup and clip check as move and resize, replying with both
    // ids.
    const juce::String replyAddress ("/daw/midi/note/remove/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isString (2)))
    {
        logLine ("Error: Invalid remove MIDI note message format - Expected frontend clip ID and note ID");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), frontendNoteId (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto noteId = args.getString (2);

    logLine ("Remove MIDI note command received - Frontend Clip ID: " + clipId + ", Frontend Note ID: " + noteId
             + args.requestIdSuffix());

    auto [clip, note] = getMidiNoteByFrontendId (noteId);

    if (clip == nullptr || note == nullptr)
    {
        logLine ("Error: Note with frontend ID " + noteId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noteNotFoundMessage (noteId), "NOTE_NOT_FOUND");
        return ClosingLine::write;
    }

    const auto foundIn = getFrontendId (*clip);

    if (foundIn != clipId)
    {
        logLine ("Error: Note found in wrong clip - Expected: " + clipId + ", Found in: " + foundIn);
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "Note found in wrong clip", "CLIP_MISMATCH");
        return ClosingLine::write;
    }

    // The list lets go of the note as it leaves the sequence; hold it until then.
    const engine::MidiNote::Ptr heldNote (note);
    clip->getSequence().removeNote (*heldNote, clip->getUndoManager());

    logLine ("MIDI note removed successfully - Note ID: " + noteId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (clipId), juce::OSCArgument (noteId) });
    return ClosingLine::write;
}

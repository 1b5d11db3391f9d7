/*
 * Lets a front end edit audio clips in the loaded edit over OSC. Each handleClip method checks its
 * message arguments, answers on its own reply address with an error code or a success flag, and
 * passes the real work to a clip method higher up in the file. The clip methods find clips by the
 * frontend id stored on them, turn the front end's beats or seconds into edit time, and report
 * through logLine. A clip added through handleClipAdd takes its section id, or a fresh Uuid, as
 * its frontend id. That is the id that move, resize, trim, remove, rename and loop later look up.
 */
#include "server/Orvanth.h"

#include "server/ServerLog.h"

#include <cmath>

// Audio clips are wave clips on audio tracks, addressed by their frontend id. Add and list convert
// beats with the first tempo alone; move and resize go through the whole tempo sequence; trim
// takes seconds. The three are kept apart on purpose: the front end relies on each as it is.

namespace
{
    // Property key under which handleClipAdd and handleClipRename keep the front end's display
    // name on the clip state, apart from the clip's own name.
    const juce::Identifier frontendNameId ("frontendName");

    // Used by handleClipRename when no edit is loaded; the loop handler sends its own shorter text
    // instead.
    const juce::String noEditLoadedMessage = "No edit is currently loaded. Create a new project or load an existing one first.";

    // A path as the front end sends it; a relative one is taken from the working folder.
    juce::File fileFromPath (const juce::String& path)
    {
        // An empty path gives a default File, which fails existsAsFile in handleClipAdd and so
        // ends as FILE_NOT_FOUND.
        if (path.isEmpty())
            return {};

        return juce::File::isAbsolutePath (path) ? juce::File (path)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Shared by the move, resize, trim, remove and loop handlers, so all of them report a miss
    // with the same wording.
    juce::String clipNotFoundMessage (const juce::String& clipId)
    {
        return "Audio clip with frontend ID " + clipId + " not found";
    }
}

//==============================================================================
double Orvanth::getFirstTempoBpm() const
{
    // Falls back to 120 bpm when there is no edit or the tempo sequence has no first entry. With
    // that fallback, 8 beats become 8 * 60 / 120 = 4 seconds in handleClipAdd.
    auto* firstTempo = edit != nullptr ? edit->getTempoSequence().getTempo (0) : nullptr;
    // The bpm passes through float, so it carries only single precision before it is widened back
    // to double for the conversions.
    return firstTempo != nullptr ? (double) (float) firstTempo->getBpm() : 120.0;
}

// Common path for every clip addition. It logs and returns a null pointer for a missing edit, an
// unknown track or a failed insert, so callers only need to test the result.
engine::WaveAudioClip::Ptr Orvanth::placeAudioClip (const juce::String& trackId, const juce::File& file, engine::TimeRange time)
{
    if (edit == nullptr)
        return {};

    auto track = getTrackByFrontendId (trackId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + trackId + " not found");
        return {};
    }

    // The clip is named after the file without its extension. The position is the given time range
    // with an empty second part.
    auto clip = track->insertWaveClip (file.getFileNameWithoutExtension(), file, { time, {} }, false);

    if (clip == nullptr)
        logLine ("Error: Failed to add clip to track with frontend ID " + trackId);

    return clip;
}

// On failure outClipId is left untouched and nothing is tagged. Only a clip that was really
// inserted receives a frontend id.
engine::WaveAudioClip::Ptr Orvanth::addTaggedAudioClip (const juce::String& trackId, const juce::File& file, double startSeconds,
                                                        double lengthSeconds, juce::String& outClipId, const juce::String& clipId)
{
    const auto start = engine::TimePosition::fromSeconds (startSeconds);
    auto clip = placeAudioClip (trackId, file, { start, start + engine::TimeDuration::fromSeconds (lengthSeconds) });

    if (clip == nullptr)
        return {};

    // A non-empty clipId from the caller becomes the frontend id as given. A second clip added
    // with the same section id therefore carries the same id as the first.
    const auto id = clipId.isNotEmpty() ? clipId : juce::Uuid().toString();
    // The id is stored on the clip before it is handed back, so a lookup by frontend id works as
    // soon as this returns.
    setFrontendId (*clip, id);
    outClipId = id;

    logLine ("Added audio clip with frontend ID: " + id);
    logLine ("Added audio clip to track with frontend ID " + trackId + ", clip frontend ID: " + id
             + ", file: " + file.getFullPathName() + ", start time: " + formatDouble (startSeconds));
    return clip;
}

bool Orvanth::addClipToTrackById (const juce::String& trackId, const juce::File& file, double startSeconds,
                                  double lengthSeconds, juce::String& outClipId, const juce::String& clipId)
{
    // Thin wrapper that drops the clip pointer for callers that only need success and the assigned
    // id.
    return addTaggedAudioClip (trackId, file, startSeconds, lengthSeconds, outClipId, clipId) != nullptr;
}

bool Orvanth::addClipToTrack (const juce::String& trackId, const juce::File& file, double startSeconds)
{
    // Every clip added here spans 60 seconds whatever the file's real length. No frontend id is
    // set on it, unlike clips added through addTaggedAudioClip.
    static constexpr double fixedLengthSeconds = 60.0;
    const auto start = engine::TimePosition::fromSeconds (startSeconds);
    return placeAudioClip (trackId, file, { start, start + engine::TimeDuration::fromSeconds (fixedLengthSeconds) }) != nullptr;
}

bool Orvanth::moveAudioClip (const juce::String& clipId, double startBeats)
{
    // Each of the clip methods below starts with the same lookup and logs a miss before returning
    // false.
    auto clip = getAudioClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Failed to find audio clip with frontend ID: " + clipId);
        return false;
    }

    try
    {
        // The new start follows tempo changes. Only the start is recomputed; the clip keeps its
        // current length in seconds, taken from the clip before the move.
        const auto start = edit->getTempoSequence().toTime (engine::BeatPosition::fromBeats (startBeats));
        const auto length = clip->getPosition().getLength();
        // Rebuilding the position with an empty second part replaces whatever offset the clip
        // position held before.
        clip->setPosition ({ { start, start + length }, {} });
        logLine ("Moved audio clip " + clipId + " to start time: " + formatDouble (startBeats) + " beats");
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception moving audio clip: " + juce::String (e.what()));
        return false;
    }
}

bool Orvanth::resizeAudioClip (const juce::String& clipId, double lengthBeats)
{
    auto clip = getAudioClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Failed to find audio clip with frontend ID: " + clipId);
        return false;
    }

    try
    {
        // The time the edit's first lengthBeats beats take, wherever the clip stands.
        auto& tempo = edit->getTempoSequence();
        // At a steady 120 bpm, lengthBeats 4 gives 2 s minus 0 s = 2 s. After a tempo change the
        // same beat count can give a different duration.
        const auto duration = tempo.toTime (engine::BeatPosition::fromBeats (lengthBeats))
                            - tempo.toTime (engine::BeatPosition::fromBeats (0.0));
        // The start stays where it is; only the end moves.
        const auto start = clip->getPosition().getStart();
        clip->setPosition ({ { start, start + duration }, {} });
        logLine ("Resized audio clip " + clipId + " to length: " + formatDouble (lengthBeats) + " beats");
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception resizing audio clip: " + juce::String (e.what()));
        return false;
    }
}

bool Orvanth::trimAudioClip (const juce::String& clipId, double inSeconds, double outSeconds)
{
    auto clip = getAudioClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Failed to find audio clip with frontend ID: " + clipId);
        return false;
    }

    try
    {
        // Both points are in seconds of the source. With in 1.5 and out 4.0 the clip gets an
        // offset of 1.5 s and a length of 2.5 s.
        const auto newLength = outSeconds - inSeconds;

        // Written as a negated comparison so that a NaN length is refused as well as zero or
        // negative ones. The check comes before any change, so a refused trim leaves the clip as
        // it was.
        if (! (newLength > 0.0))
        {
            logLine ("Error: Invalid trim points - out point must be after in point");
            return false;
        }

        // The offset is set first and the length second. The in point moves the start inside the
        // file, while the clip keeps its place on the timeline.
        clip->setOffset (engine::TimeDuration::fromSeconds (inSeconds));
        clip->setLength (engine::TimeDuration::fromSeconds (newLength), false);
        logLine ("Trimmed audio clip " + clipId + " - In point: " + formatDouble (inSeconds) + "s"
                 + ", Out point: " + formatDouble (outSeconds) + "s" + ", New length: " + formatDouble (newLength) + "s");
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception trimming audio clip: " + juce::String (e.what()));
        return false;
    }
}

bool Orvanth::removeAudioClip (const juce::String& clipId)
{
    auto clip = getAudioClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        logLine ("Failed to find audio clip with frontend ID: " + clipId);
        return false;
    }

    try
    {
        // The clip is detached from its track. Later lookups by this frontend id then find
        // nothing.
        clip->removeFromParent();
        logLine ("Removed audio clip with frontend ID: " + clipId);
        return true;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception removing audio clip: " + juce::String (e.what()));
        return false;
    }
}

bool Orvanth::listAudioClips()
{
    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded for listing audio clips");
        return false;
    }

    // Clips are gathered first so that the header line can state the count before the per-clip
    // lines.
    juce::Array<engine::WaveAudioClip*> clips;

    // Only clips on audio tracks that cast to WaveAudioClip are listed; any other clip type is
    // skipped silently.
    for (auto* track : engine::getAudioTracks (*edit))
        for (auto* clip : track->getClips())
            if (auto* waveClip = dynamic_cast<engine::WaveAudioClip*> (clip))
                clips.add (waveClip);

    logLine ("Listing audio clips (" + juce::String (clips.size()) + " clips):");

    for (auto* clip : clips)
    {
        const auto position = clip->getPosition();
        // Positions are logged in seconds here, while handleClipList reports beats.
        logLine ("  Clip ID " + getFrontendId (*clip) + ": " + clip->getSourceFileReference().getFile().getFileName()
                 + ", start: " + formatDouble (position.getStart().inSeconds()) + "s"
                 + ", length: " + formatDouble (position.getLength().inSeconds()) + "s");
    }

    return true;
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handleClipAdd (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/clip/add/response");
    const RequestArguments args (message);

    // Arguments 1 to 5 must be present and of the listed kinds; isNumber takes either an int or a
    // float. The optional name at index 6 is read without a type check.
    if (! (args.isString (1) && args.isString (2) && args.isNumber (3) && args.isNumber (4) && args.isString (5)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), filePath (string), "
                                   "startTime (int/float), lengthBeats (int/float), sectionId (string), name (optional string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto trackId = args.getString (1);
    const auto filePath = args.getString (2);
    const auto startBeats = args.getNumberAsFloat (3);
    const auto lengthBeats = args.getNumberAsFloat (4);
    const auto sectionId = args.getString (5);
    const auto name = args.getString (6);

    logLine ("Add clip command received - Frontend Track ID: " + trackId + ", File: " + filePath
             + ", Start time: " + formatDouble (startBeats) + ", Length: " + formatDouble (lengthBeats)
             + ", Section ID: " + sectionId + (name.isNotEmpty() ? ", Name: " + name : juce::String())
             + args.requestIdSuffix());

    if (trackId.isEmpty())
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Frontend track ID cannot be empty. Please specify a valid track ID.", "INVALID_PARAMETER");
        // The empty track, bad number and missing file checks return ClosingLine::skip; every
        // other exit of this handler returns ClosingLine::write.
        return ClosingLine::skip;
    }

    // A start or length that is not a finite number would place the clip nowhere sensible and
    // would be written into the document as it is.
    if (! (startBeats >= 0.0f && std::isfinite (startBeats)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Start time " + formatJuceFloat (startBeats) + " cannot be negative.", "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    if (! (lengthBeats > 0.0f && std::isfinite (lengthBeats)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Length " + formatJuceFloat (lengthBeats) + " must be positive.", "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    const auto file = fileFromPath (filePath);

    if (! file.existsAsFile())
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Audio file not found: " + filePath + ". Please check the file path and ensure the file exists.",
                                   "FILE_NOT_FOUND");
        return ClosingLine::skip;
    }

    // The track is looked up here as well as in placeAudioClip, so an unknown track gets its own
    // TRACK_NOT_FOUND code instead of the generic add error.
    if (getTrackByFrontendId (trackId) == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Track with frontend ID " + trackId + " not found. Available tracks can be listed with /daw/track/list.",
                                   "TRACK_NOT_FOUND");
        return ClosingLine::write;
    }

    const auto bpm = getFirstTempoBpm();
    // The conversion uses the first tempo only. At 90 bpm, startBeats 6 gives 6 * 60 / 90 = 4 s
    // and lengthBeats 3 gives 2 s.
    const auto startSeconds = startBeats * 60.0 / bpm;
    const auto lengthSeconds = lengthBeats * 60.0 / bpm;

    juce::String clipId;
    // The section id is passed as the clip id. When it is non-empty it becomes the clip's frontend
    // id; when it is empty a Uuid is used.
    auto clip = addTaggedAudioClip (trackId, file, startSeconds, lengthSeconds, clipId, sectionId);

    if (clip == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Failed to add audio clip to track " + trackId + ". The audio format may be unsupported.",
                                   "CLIP_ADD_ERROR");
        return ClosingLine::write;
    }

    if (name.isNotEmpty())
    {
        // The name is set through the edit's undo manager, so the change is recorded with the
        // edit's undo history. It is set after the clip exists and only when a name was given.
        clip->state.setProperty (frontendNameId, name, &edit->getUndoManager());
        logLine ("Audio clip frontend name set to: " + name);
    }

    logLine ("Clip added successfully");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(),
                                  { juce::OSCArgument (clipId), juce::OSCArgument (sectionId) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleClipList (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    logLine ("List audio clips command received" + args.requestIdSuffix());

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId ("/daw/clip/list/response", args.requestId(),
                                   "Failed to list audio clips. No edit is currently loaded.", "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    // One entry per wave clip, filled before the reply is built. The log lines that follow reuse
    // the same values instead of reading the clips again.
    struct Record
    {
        juce::String clipId, trackId, fileName;
        float startBeats, lengthBeats;
    };

    std::vector<Record> records;

    for (auto* track : engine::getAudioTracks (*edit))
    {
        const auto trackId = getFrontendId (*track);

        for (auto* clip : track->getClips())
        {
            if (auto* waveClip = dynamic_cast<engine::WaveAudioClip*> (clip))
            {
                // Seconds become beats through the first tempo, the reverse of handleClipAdd. At
                // 120 bpm a clip starting at 3 s is reported at 3 * 120 / 60 = 6 beats.
                const auto bpm = getFirstTempoBpm();
                const auto position = waveClip->getPosition();
                // The track's frontend id is read once per track and repeated for each of its
                // clips.
                records.push_back ({ getFrontendId (*waveClip), trackId,
                                     waveClip->getSourceFileReference().getFile().getFileName(),
                                     (float) (position.getStart().inSeconds() * bpm / 60.0),
                                     (float) (position.getLength().inSeconds() * bpm / 60.0) });
            }
        }
    }

    // The one reply that carries the request id first.
    juce::OSCMessage reply ("/daw/clip/list/response");

    if (args.requestId().has_value())
        reply.addString (*args.requestId());

    // After the optional request id come a literal 1 and the clip count. Then five fields follow
    // per clip: clip id, track id, start, length and file name. This order differs from the order
    // of the Record fields.
    reply.addInt32 (1);
    reply.addInt32 ((int) records.size());

    for (const auto& record : records)
    {
        reply.addString (record.clipId);
        reply.addString (record.trackId);
        reply.addFloat32 (record.startBeats);
        reply.addFloat32 (record.lengthBeats);
        reply.addString (record.fileName);
    }

    sendMessage (reply);

    const auto count = juce::String ((int) records.size());
    logLine ("Audio clips list sent successfully (" + count + " clips found)");
    logLine ("Listing audio clips (" + count + " clips):");

    for (const auto& record : records)
        logLine ("  Clip ID " + record.clipId + ": Track=" + record.trackId + ", File=" + record.fileName
                 + ", Start=" + formatDouble (record.startBeats) + " beats" + ", Length=" + formatDouble (record.lengthBeats) + " beats");

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleClipMove (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/clip/move/response");
    const RequestArguments args (message);

    // Unlike handleClipAdd, only a float32 is accepted for the beat value; an int argument fails
    // the format check.
    if (! (args.isString (1) && args.isFloat32 (2)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newStartTimeBeats (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto startBeats = args.getFloat32 (2);
    logLine ("Move audio clip command received - Frontend Clip ID: " + clipId + ", New start time: "
             + formatDouble (startBeats) + " beats" + args.requestIdSuffix());

    // A false result, whether from a missing clip or a caught exception, is answered with the
    // not-found code and the clip id.
    if (moveAudioClip (clipId, startBeats))
        sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    else
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), clipNotFoundMessage (clipId), "CLIP_NOT_FOUND",
                                   { juce::OSCArgument (clipId) });

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleClipResize (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/clip/resize/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isFloat32 (2)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), newLengthBeats (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto lengthBeats = args.getFloat32 (2);
    logLine ("Resize audio clip command received - Frontend Clip ID: " + clipId + ", New length: "
             + formatDouble (lengthBeats) + " beats" + args.requestIdSuffix());

    // Uses the same reply pattern as move: a false result from resizeAudioClip, for any reason, is
    // sent as CLIP_NOT_FOUND.
    if (resizeAudioClip (clipId, lengthBeats))
        sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    else
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), clipNotFoundMessage (clipId), "CLIP_NOT_FOUND",
                                   { juce::OSCArgument (clipId) });

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleClipTrim (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/clip/trim/response");
    const RequestArguments args (message);

    // Both trim points must arrive as float32 seconds; no tempo conversion is applied to them.
    if (! (args.isString (1) && args.isFloat32 (2) && args.isFloat32 (3)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), "
                                   "inPointSeconds (float), outPointSeconds (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    const auto inSeconds = args.getFloat32 (2);
    const auto outSeconds = args.getFloat32 (3);
    logLine ("Trim audio clip command received - Frontend Clip ID: " + clipId + ", In point: " + formatDouble (inSeconds) + "s"
             + ", Out point: " + formatDouble (outSeconds) + "s" + args.requestIdSuffix());

    // trimAudioClip also returns false for an out point at or before the in point, and that case
    // is answered with the same not-found code.
    if (trimAudioClip (clipId, inSeconds, outSeconds))
        sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    else
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), clipNotFoundMessage (clipId), "CLIP_NOT_FOUND",
                                   { juce::OSCArgument (clipId) });

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleClipRemove (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/clip/remove/response");
    const RequestArguments args (message);

    if (! args.isString (1))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    logLine ("Remove audio clip command received - Frontend Clip ID: " + clipId + args.requestIdSuffix());

    // Removal has no undo handling of its own here; any result comes from removeFromParent.
    if (removeAudioClip (clipId))
        sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    else
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), clipNotFoundMessage (clipId), "CLIP_NOT_FOUND",
                                   { juce::OSCArgument (clipId) });

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleClipRename (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/clip/rename/response");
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
    logLine ("Audio section rename command - Frontend ID: " + clipId + ", New name: " + name + args.requestIdSuffix());

    // The edit is checked only after the arguments are parsed and logged, so a malformed message
    // gets the format error even when no edit is loaded.
    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    auto clip = getAudioClipByFrontendId (clipId);

    if (clip == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Audio section with frontend ID " + clipId + " not found.", "AUDIO_SECTION_NOT_FOUND");
        return ClosingLine::write;
    }

    // Only the frontend name property changes. The clip's frontend id and its file-based name stay
    // as they were, and the change goes through the undo manager as in handleClipAdd.
    clip->state.setProperty (frontendNameId, name, &edit->getUndoManager());
    logLine ("Audio section renamed successfully - Frontend ID: " + clipId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (clipId) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleAudioClipLoopSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/audio/clip/loop/set/response");
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isNumber (2)))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendClipId (string), loopCount (int)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto clipId = args.getString (1);
    // isNumber accepts int or float, and getNumberAsInt turns either into the int handed to the
    // clip.
    const auto loopCount = args.getNumberAsInt (2);
    logLine ("Setting audio clip loop count - Frontend ID: " + clipId + ", Loop Count: " + juce::String (loopCount)
             + args.requestIdSuffix());

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "No edit loaded", "NO_EDIT");
        return ClosingLine::write;
    }

    // A miss is logged below in this request's own words, not by the lookup.
    const auto clip = findClipQuietly<engine::WaveAudioClip> (clipId);

    if (clip == nullptr)
    {
        logLine ("Error: Audio clip with frontend ID " + clipId + " not found");
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), clipNotFoundMessage (clipId), "CLIP_NOT_FOUND");
        return ClosingLine::write;
    }

    // The count is passed through as received, with no range check in this handler.
    clip->setNumberOfLoops (loopCount);
    logLine ("Audio clip loop count set successfully");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    return ClosingLine::write;
}

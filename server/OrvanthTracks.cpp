/*
 * Handles the OSC requests about tracks (add, remove, list, rename, volume, pan, mute and solo)
 * and the track methods behind them. Each handler reads its arguments through RequestArguments,
 * starting at index 1. It checks the format and that an edit is loaded, finds the track by its
 * frontend id, then answers through sendOSCErrorWithRequestId or sendOSCResponseWithRequestId and
 * returns a ClosingLine. The setters come in two forms: the one taking an id checks the edit and
 * looks the track up, and the one taking a track does the work. This lets the mixer handlers look
 * a track up once. Every removal goes through deleteTrackWithItsWrappers, so the plugin manager
 * drops its wrappers before the track leaves the edit.
 */
#include "server/Orvanth.h"

#include "engine/edit/EditLimits.h"
#include "plugins/framework/PluginManager.h"
#include "server/ReplyMessages.h"
#include "server/ServerLog.h"

namespace
{
    // Property keys written into a track's state tree by the add and rename handlers, always
    // through the edit's undo manager. They are kept apart from the engine's own track name.
    const juce::Identifier frontendNameId ("frontendName");
    const juce::Identifier frontendColorId ("frontendColor");
    const juce::Identifier frontendTypeId ("frontendType");

    // Used only to spell flags in log lines.
    juce::String trueOrFalse (bool value)
    {
        return value ? "true" : "false";
    }
}

//==============================================================================
engine::AudioTrack::Ptr Orvanth::addTrack (const juce::String& frontendId)
{
    // A null Ptr is the one failure signal: callers treat it as "no track created", whether the
    // edit is missing or insertion or the size check failed.
    if (edit == nullptr)
        return {};

    auto& topLevelTracks = edit->getTrackList();
    // The new track goes after the last top-level track, so it lands at the end. On an empty list
    // the preceding track is null.
    auto* lastTrack = topLevelTracks.isEmpty() ? nullptr : topLevelTracks.getLast();

    auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, lastTrack), nullptr, true);

    // Insertion itself can fail; nothing is added to the edit in that case.
    if (track == nullptr)
        return {};

    // A new track brings its own volume and meter; a project past the plugin limits could not be
    // saved or loaded again.
    if (const auto problem = engine::findEditSizeProblem (edit->state); problem.isNotEmpty())
    {
        // The track is deleted again, so a refused add leaves the edit as it was. The problem text
        // from findEditSizeProblem ends the log line.
        logLine ("Error: No room for another track: with it, " + problem);
        edit->deleteTrack (track.get());
        return {};
    }

    // With an empty id no frontend id is set, so lookups by frontend id have nothing to match this
    // track against.
    if (frontendId.isNotEmpty())
    {
        setFrontendId (*track, frontendId);
        logLine ("Created track with frontend ID: " + frontendId);
    }
    else
    {
        logLine ("Created track without frontend ID");
    }

    return track;
}

// Creates a track with no frontend id.
engine::AudioTrack::Ptr Orvanth::addTrack()
{
    return addTrack (juce::String());
}

// Callers check that the edit is non-null before calling. The order matters: the wrappers are
// removed while the track reference is still valid, and deleteTrack may destroy the track.
void Orvanth::deleteTrackWithItsWrappers (engine::AudioTrack& track)
{
    // Wrappers of the track's plugins would answer for plugins that left with it, and keep a
    // pointer to a track that may be destroyed.
    pluginManager->removeAllPluginsFromTrack (&track);
    edit->deleteTrack (&track);
}

// Unlike the setters, this reports nothing to its caller. A missing edit returns silently, and an
// unknown id is only logged.
void Orvanth::removeTrack (const juce::String& frontendId)
{
    if (edit == nullptr)
        return;

    if (auto track = getTrackByFrontendId (frontendId))
    {
        deleteTrackWithItsWrappers (*track);
        logLine ("Removed track with frontend ID: " + frontendId);
    }
    else
    {
        logLine ("Failed to remove track - track not found for frontend ID: " + frontendId);
    }
}

// Id-based form: checks the edit and the lookup, logs each failure, then delegates to the track
// form.
bool Orvanth::setTrackVolumeNormalized (const juce::String& frontendId, float value)
{
    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded");
        return false;
    }

    auto track = getTrackByFrontendId (frontendId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + frontendId + " not found");
        return false;
    }

    return setTrackVolumeNormalized (*track, frontendId, value);
}

bool Orvanth::setTrackVolumeNormalized (engine::AudioTrack& track, const juce::String& frontendId, float value)
{
    value = juce::jlimit (0.0f, 1.0f, value);
    auto* volumeAndPan = track.getVolumePlugin();

    if (volumeAndPan == nullptr)
    {
        logLine ("Error: Could not find volume plugin on track " + frontendId);
        return false;
    }

    // The slider position is the normalized value. getVolumeDb then reports the dB it maps to,
    // which the log and the reply show.
    volumeAndPan->setSliderPos (value);
    logLine ("Set track " + frontendId + " volume to " + formatDouble (value) + " (normalized) / "
             + formatDouble (volumeAndPan->getVolumeDb()) + " dB");
    return true;
}

// Same edit and lookup checks as the volume setter, then delegates.
bool Orvanth::setTrackMute (const juce::String& frontendId, bool mute)
{
    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded");
        return false;
    }

    auto track = getTrackByFrontendId (frontendId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + frontendId + " not found");
        return false;
    }

    return setTrackMute (*track, frontendId, mute);
}

// This form cannot fail: it always returns true once it has a track.
bool Orvanth::setTrackMute (engine::AudioTrack& track, const juce::String& frontendId, bool mute)
{
    track.setMute (mute);
    logLine ("Set track " + frontendId + " mute to " + trueOrFalse (mute));
    return true;
}

// Same edit and lookup checks as the volume setter, then delegates.
bool Orvanth::setTrackSolo (const juce::String& frontendId, bool solo)
{
    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded");
        return false;
    }

    auto track = getTrackByFrontendId (frontendId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + frontendId + " not found");
        return false;
    }

    return setTrackSolo (*track, frontendId, solo);
}

// This form cannot fail: it always returns true once it has a track.
bool Orvanth::setTrackSolo (engine::AudioTrack& track, const juce::String& frontendId, bool solo)
{
    track.setSolo (solo);
    logLine ("Set track " + frontendId + " solo to " + trueOrFalse (solo));
    return true;
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handleTrackAdd (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/add/response");
    const RequestArguments args (message);

    // The arguments are read and logged before the edit is checked, so the log shows what was
    // asked even when the request is refused.
    logLine ("Add track command received" + args.withRequestIdSuffix());

    // The type defaults to "audio", so the type property is set unless argument 4 is an empty
    // string.
    juce::String frontendId, name, color, type ("audio");

    if (args.isString (1))
    {
        frontendId = args.getString (1);
        logLine ("Frontend ID provided as string: " + frontendId);
    }
    else if (args.isInt32 (1))
    {
        frontendId = juce::String (args.getInt32 (1));
        logLine ("Frontend ID provided as integer: " + frontendId);
    }

    if (args.isString (2))
    {
        name = args.getString (2);
        logLine ("Frontend name provided: " + name);
    }

    if (args.isString (3))
    {
        color = args.getString (3);
        logLine ("Frontend color provided: " + color);
    }

    if (args.isString (4))
    {
        type = args.getString (4);
        logLine ("Frontend type provided: " + type);
    }

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    // A null result covers both a failed insertion and the size check in addTrack; both give
    // TRACK_CREATION_ERROR.
    auto track = addTrack (frontendId);

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Failed to create new track. The edit may have reached its track limit or be corrupted.",
                                   "TRACK_CREATION_ERROR");
        return ClosingLine::write;
    }

    // The frontend properties go through the undo manager, so undo can remove them. Empty name or
    // color values are not written at all.
    auto* undoManager = &edit->getUndoManager();

    if (name.isNotEmpty())
        track->state.setProperty (frontendNameId, name, undoManager);

    if (color.isNotEmpty())
        track->state.setProperty (frontendColorId, color, undoManager);

    if (type.isNotEmpty())
        track->state.setProperty (frontendTypeId, type, undoManager);

    logLine ("Track added successfully, Frontend ID: " + frontendId + ", Name: " + name + ", Color: " + color);
    // The reply echoes the id as received, even when it is empty.
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (frontendId) });
    logLine ("Sent track add response with frontend ID: " + frontendId);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleTrackRemove (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/remove/response");
    const RequestArguments args (message);

    logLine ("Remove track command received" + args.withRequestIdSuffix());

    // Only a string id at index 1 is accepted; any other type is a format error.
    if (! args.isString (1))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), trackId (int) OR frontendId (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto frontendId = args.getString (1);
    logLine ("Remove track command received with Frontend ID: " + frontendId);

    // The lookup and its log line come before the edit check, so NO_EDIT_LOADED is sent instead of
    // TRACK_NOT_FOUND when both hold.
    auto track = getTrackByFrontendId (frontendId);

    if (track != nullptr)
        logLine ("Found track via ValueTree lookup, Frontend ID: " + frontendId);
    else
        logLine ("Error: No track found for frontend ID: " + frontendId);

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Track with frontend ID " + frontendId + " not found. Available tracks can be listed with /daw/track/list.",
                                   "TRACK_NOT_FOUND");
        return ClosingLine::write;
    }

    deleteTrackWithItsWrappers (*track);
    logLine ("Track removed successfully, Frontend ID: " + frontendId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (frontendId) });
    logLine ("Sent track remove response with frontend ID: " + frontendId);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleTrackList (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/list/response");
    const RequestArguments args (message);

    logLine ("List tracks command received" + args.withRequestIdSuffix());

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    // The reply carries only the count. The per-track details follow as separate notices, indexed
    // 0, 1, 2… in the order getAudioTracks gives.
    const auto tracks = engine::getAudioTracks (*edit);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument ((int) tracks.size()) });
    logLine ("Sending list of " + juce::String ((int) tracks.size()) + " tracks");

    // One notice per track, in a row: they leave in batches, after the reply.
    static const juce::OSCAddressPattern infoAddress ("/daw/track/info");
    auto notices = startNoticeBatch();
    int index = 0;

    for (auto* track : tracks)
    {
        // The name comes from track->getName(), not from the frontendName property that the add
        // and rename handlers set.
        const auto frontendId = getFrontendId (*track);
        const auto name = track->getName();

        juce::OSCMessage info (infoAddress);
        // Each notice carries three strings in "key: value" form, such as "track_index: 0".
        info.addString ("frontend_id: " + frontendId);
        info.addString ("track_index: " + juce::String (index));
        info.addString ("track_name: " + name);
        notices.add (info);

        logLine ("Track info - Frontend ID: " + frontendId + ", Index: " + juce::String (index) + ", Name: " + name);
        ++index;
    }

    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleTrackRename (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/rename/response");
    const RequestArguments args (message);

    // Both arguments are checked before the edit, so a malformed request gets
    // INVALID_MESSAGE_FORMAT even with no edit loaded.
    if (! args.isString (1) || ! args.isString (2))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendId (string), newName (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto frontendId = args.getString (1);
    const auto newName = args.getString (2);
    logLine ("Track rename command - Frontend ID: " + frontendId + ", New name: " + newName + args.requestIdSuffix());

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    auto track = getTrackByFrontendId (frontendId);

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Track with frontend ID " + frontendId + " not found.", "TRACK_NOT_FOUND");
        return ClosingLine::write;
    }

    // Only the frontendName property changes, with an undo entry. The track's own name, which the
    // list handler reports, stays as it was.
    track->state.setProperty (frontendNameId, newName, &edit->getUndoManager());
    logLine ("Track renamed successfully - Frontend ID: " + frontendId);
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId(), { juce::OSCArgument (frontendId) });
    return ClosingLine::write;
}

//==============================================================================
// The four mixer requests: a track id and one value; a track that is not found counts as a
// malformed request. They answer in the success shape with the outcome as the flag.

Orvanth::ClosingLine Orvanth::handleTrackVolumeSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/volume/set/response");
    const RequestArguments args (message);

    // Lookup runs only when the types match. A wrong type, a short message and an unknown id all
    // end in the same INVALID_MESSAGE_FORMAT reply. For an unknown id, findTrackForMixerRequest
    // logs it, so the log tells the cases apart.
    auto track = args.size() >= 2 && args.isString (1) && args.isFloat32 (2)
                    ? findTrackForMixerRequest (args.getString (1)) : nullptr;

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), volume (float 0.0-1.0)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto frontendId = args.getString (1);
    const auto volume = args.getFloat32 (2);
    logLine ("Set track volume command received - Frontend Track ID: " + frontendId + ", Volume: "
             + formatDouble (volume) + " (normalized)" + args.requestIdSuffix());

    // Written as a negated range test so NaN fails too: every comparison with NaN is false. Only
    // this rejection returns skip; every other path returns write.
    if (! (volume >= 0.0f && volume <= 1.0f))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Volume value " + formatJuceFloat (volume) + " is out of range. Must be between 0.0 and 1.0.",
                                   "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // The track found above: the request looks it up once.
    const auto success = setTrackVolumeNormalized (*track, frontendId, volume);
    // The reply holds the id and the volume as received. On success, the resulting dB is appended
    // as a third float, for example 1.0 normalized followed by the dB that getVolumeDb reports.
    std::vector<juce::OSCArgument> values { juce::OSCArgument (frontendId), juce::OSCArgument (volume) };

    if (success)
        if (auto* volumeAndPan = track->getVolumePlugin())
            values.emplace_back ((float) volumeAndPan->getVolumeDb());

    sendOSCResponseWithRequestId (replyAddress, success, args.requestId(), values);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleTrackPanSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/pan/set/response");
    const RequestArguments args (message);

    auto track = args.size() >= 2 && args.isString (1) && args.isFloat32 (2)
                    ? findTrackForMixerRequest (args.getString (1)) : nullptr;

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), pan (float -1.0 to 1.0)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto frontendId = args.getString (1);
    const auto pan = args.getFloat32 (2);
    logLine ("Set track pan command received - Frontend Track ID: " + frontendId + ", Pan: "
             + formatDouble (pan) + " (-1=left, 0=center, 1=right)" + args.requestIdSuffix());

    // Same negated test as the volume handler, so NaN is rejected along with values past ±1.
    if (! (pan >= -1.0f && pan <= 1.0f))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Pan value " + formatJuceFloat (pan) + " is out of range. Must be between -1.0 and 1.0.",
                                   "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // Without a volume plugin the reply still echoes the requested pan, but with the flag false.
    bool success = false;

    if (auto* volumeAndPan = track->getVolumePlugin())
    {
        // The stored value is exactly the received one: written into the state, not through the
        // plugin's setter, and without an undo entry.
        volumeAndPan->pan = pan;
        logLine ("Set pan to " + formatDouble (pan) + " for track " + frontendId);
        success = true;
    }
    else
    {
        logLine ("Warning: No VolumeAndPan plugin found for track " + frontendId);
    }

    sendOSCResponseWithRequestId (replyAddress, success, args.requestId(),
                                  { juce::OSCArgument (frontendId), juce::OSCArgument (pan) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleTrackMuteSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/mute/set/response");
    const RequestArguments args (message);

    // Any numeric type is accepted here and turned into a flag by getNumberAsFlag. The reply
    // echoes the flag as int 1 or 0, whatever type came in.
    auto track = args.size() >= 2 && args.isString (1) && args.isNumber (2)
                    ? findTrackForMixerRequest (args.getString (1)) : nullptr;

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), mute (boolean as int or float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto frontendId = args.getString (1);
    const auto mute = args.getNumberAsFlag (2);
    logLine ("Set track mute command received - Frontend Track ID: " + frontendId + ", Mute: "
             + trueOrFalse (mute) + args.requestIdSuffix());

    // The track form is used so the track found above is not looked up again; it always reports
    // success.
    const auto success = setTrackMute (*track, frontendId, mute);
    sendOSCResponseWithRequestId (replyAddress, success, args.requestId(),
                                  { juce::OSCArgument (frontendId), juce::OSCArgument (mute ? 1 : 0) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleTrackSoloSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/track/solo/set/response");
    const RequestArguments args (message);

    // Same shape as the mute request: any numeric type is accepted as the flag.
    auto track = args.size() >= 2 && args.isString (1) && args.isNumber (2)
                    ? findTrackForMixerRequest (args.getString (1)) : nullptr;

    if (track == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), solo (boolean as int or float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto frontendId = args.getString (1);
    const auto solo = args.getNumberAsFlag (2);
    logLine ("Set track solo command received - Frontend Track ID: " + frontendId + ", Solo: "
             + trueOrFalse (solo) + args.requestIdSuffix());

    const auto success = setTrackSolo (*track, frontendId, solo);
    sendOSCResponseWithRequestId (replyAddress, success, args.requestId(),
                                  { juce::OSCArgument (frontendId), juce::OSCArgument (solo ? 1 : 0) });
    return ClosingLine::write;
}

// Wraps the lookup only to log an unknown id, because the mixer handlers fold that case into a
// format error.
engine::AudioTrack::Ptr Orvanth::findTrackForMixerRequest (const juce::String& frontendId)
{
    auto track = getTrackByFrontendId (frontendId);

    if (track == nullptr)
        logLine ("Error: No track found for frontend ID: " + frontendId);

    return track;
}

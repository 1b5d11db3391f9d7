/*
 * Drives the edit's transport and tempo: making a new edit, play, stop and position, and the OSC
 * requests for init, play, pause, stop, looping, position and bpm. Bar numbers from requests
 * become beats at a fixed four per bar, then times through the edit's tempo sequence. Positions
 * from requests arrive in beats and are converted the same way. The transport methods do nothing
 * without an edit; most handlers answer with an error in that case, but init, play, pause and stop
 * always reply with success.
 */
#include "server/Orvanth.h"

#include "server/ReplyMessages.h"
#include "server/ServerLog.h"

#include <algorithm>

namespace
{
    // Inclusive bounds checked by handleBpmSet, with NaN rejected as well.
    constexpr float minimumBpm = 1.0f;
    constexpr float maximumBpm = 300.0f;
    constexpr double beatsPerBar = 4.0;

    // Bar 1 starts at beat 0 and every bar has four beats, whatever the time signature.
    engine::BeatPosition barToBeat (int bar)
    {
        // Bar 1 gives beat 0 and bar 3 gives (3 − 1) × 4 = 8 beats. Bar 0 gives -4 beats, since
        // nothing clamps the input.
        return engine::BeatPosition::fromBeats (((double) bar - 1.0) * beatsPerBar);
    }

    // Used for the log lines written before and after a tempo change.
    juce::String describeTransport (engine::TransportControl& transport)
    {
        const auto loopRange = transport.getLoopRange();
        return "Playing: " + formatFlag (transport.isPlaying())
             + ", Position: " + formatDouble (transport.getPosition().inSeconds())
             + "s, Loop range: " + formatDouble (loopRange.getStart().inSeconds())
             + "s to " + formatDouble (loopRange.getEnd().inSeconds()) + "s";
    }
}

//==============================================================================
void Orvanth::createNewEdit()
{
    logLine ("Creating new edit");

    // The old edit goes the way a load replaces it: stopped, off the audio device, and without
    // the plugin wrappers made for it, so no request can reach into an edit that is gone.
    replaceEdit (engine::loadEditFromState (engine, engine::createEmptyEdit (engine), engine::Edit::EditRole (0)));
    logLine ("Transport initialized");
}

void Orvanth::play()
{
    // Playing and stopping are no-ops without an edit; the handlers still reply with success.
    if (edit == nullptr)
        return;

    auto& transport = edit->getTransport();
    logLine ("Starting playback");
    transport.play (false);
    logLine ("Transport playing state: " + formatFlag (transport.isPlaying()));

    debugPlayback();
}

void Orvanth::stop()
{
    if (edit == nullptr)
        return;

    logLine ("Stopping playback");
    edit->getTransport().stop (false, false, true);
}

void Orvanth::setPosition (double seconds)
{
    if (edit == nullptr)
        return;

    logLine ("Setting position to " + formatDouble (seconds) + " seconds");
    edit->getTransport().setPosition (engine::TimePosition::fromSeconds (seconds));
}

double Orvanth::getPosition()
{
    // Reports 0 seconds when no edit is loaded.
    return edit != nullptr ? edit->getTransport().getPosition().inSeconds() : 0.0;
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handleInit (const juce::OSCMessage& message)
{
    const RequestArguments args (message);
    logLine ("Initializing new edit" + args.withRequestIdSuffix());
    // Any existing edit is replaced, and the reply is always a success.
    createNewEdit();
    sendOSCResponseWithRequestId ("/daw/init/response", true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePlay (const juce::OSCMessage& message)
{
    const RequestArguments args (message);
    logLine ("Play command received" + args.withRequestIdSuffix());
    play();
    sendOSCResponseWithRequestId ("/daw/play/response", true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePause (const juce::OSCMessage& message)
{
    const RequestArguments args (message);
    logLine ("Pause command received" + args.withRequestIdSuffix());
    // Pause and stop take the same path through stop(); only the reply address differs.
    stop();
    sendOSCResponseWithRequestId ("/daw/pause/response", true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleStop (const juce::OSCMessage& message)
{
    const RequestArguments args (message);
    logLine ("Stop command received" + args.withRequestIdSuffix());
    stop();
    sendOSCResponseWithRequestId ("/daw/stop/response", true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleLoopSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/transport/loop/set/response");
    const RequestArguments args (message);

    // All three arguments must be numbers. Bars are read through getNumberAsInt and the flag
    // through getNumberAsFlag, so ints and floats both work.
    if (args.size() < 3 || ! args.isNumber (1) || ! args.isNumber (2) || ! args.isNumber (3))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), enabled (int), startBar (int), endBar (int)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto enabled = args.getNumberAsFlag (1);
    const auto startBar = args.getNumberAsInt (2);
    const auto endBar = args.getNumberAsInt (3);

    logLine ("Setting loop: enabled=" + formatFlag (enabled) + ", bars " + juce::String (startBar) + "-" + juce::String (endBar));

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "No edit loaded", "NO_EDIT");
        return ClosingLine::write;
    }

    // Written straight into the stored loop points: no clamping to the edit, no ordering.
    auto& tempo = edit->getTempoSequence();
    auto& transport = edit->getTransport();
    // The loop ends at the start of endBar. At a steady 120 bpm, bars 1 to 3 give beats 0 and 8,
    // so the loop runs from 0 s to 4 s and covers bars 1 and 2 only.
    transport.loopPoint1 = tempo.toTime (barToBeat (startBar));
    transport.loopPoint2 = tempo.toTime (barToBeat (endBar));
    transport.looping = enabled;

    logLine ("Loop set successfully");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleLoopRegion (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/transport/loop/region/response");
    const RequestArguments args (message);

    // Same conversion as the loop set request, but the looping flag is left as it was.
    if (args.size() < 2 || ! args.isNumber (1) || ! args.isNumber (2))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), startBar (int), endBar (int)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto startBar = args.getNumberAsInt (1);
    const auto endBar = args.getNumberAsInt (2);

    logLine ("Setting loop region: bars " + juce::String (startBar) + "-" + juce::String (endBar));

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), "No edit loaded", "NO_EDIT");
        return ClosingLine::write;
    }

    auto& tempo = edit->getTempoSequence();
    auto& transport = edit->getTransport();
    transport.loopPoint1 = tempo.toTime (barToBeat (startBar));
    transport.loopPoint2 = tempo.toTime (barToBeat (endBar));

    logLine ("Loop region set successfully");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePositionSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/position/set/response");
    const RequestArguments args (message);

    // Failures here reply with a plain false flag and no error code, unlike the other handlers.
    if (! args.isFloat32 (1))
    {
        logLine ("Error: Invalid position message format");
        sendOSCResponseWithRequestId (replyAddress, false, args.requestId());
        return ClosingLine::write;
    }

    const auto beats = (double) args.getFloat32 (1);
    logLine ("Position command received: " + formatDouble (beats) + " beats" + args.withRequestIdSuffix());

    if (edit == nullptr)
    {
        logLine ("Error: Cannot set position - no edit loaded");
        sendOSCResponseWithRequestId (replyAddress, false, args.requestId());
        return ClosingLine::write;
    }

    // The beats go through the tempo sequence, so tempo changes count: 8 beats at a steady 120 bpm
    // is 4 s.
    const auto time = edit->getTempoSequence().toTime (engine::BeatPosition::fromBeats (beats));
    edit->getTransport().setPosition (time);

    logLine ("Set position to: " + formatDouble (time.inSeconds()) + " seconds (converted from " + formatDouble (beats) + " beats)");
    sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleBpmSet (const juce::OSCMessage& message)
{
    const juce::String replyAddress ("/daw/bpm/set/response");
    const RequestArguments args (message);

    if (! args.isFloat32 (1))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), bpm (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto bpm = args.getFloat32 (1);
    logLine ("BPM set command received: " + formatDouble (bpm) + args.withRequestIdSuffix());

    // Out-of-range or NaN values return skip; the other refusals return write.
    if (! (bpm >= minimumBpm && bpm <= maximumBpm))
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "BPM value " + formatJuceFloat (bpm) + " is out of range. Must be between 1-300 BPM.",
                                   "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(), noEditLoadedMessage, "NO_EDIT_LOADED");
        return ClosingLine::write;
    }

    auto& transport = edit->getTransport();
    auto& tempoSequence = edit->getTempoSequence();

    logLine ("Current transport state - " + describeTransport (transport));

    // One tempo for the whole edit: every change after the start goes, and the tempo at the start
    // (which the engine always keeps) takes the new bpm.
    const auto changesAfterStart = std::max (0, tempoSequence.getNumTempos() - 1);
    logLine ("Removing " + juce::String (changesAfterStart) + " existing tempo changes");

    for (int removed = 1; removed <= changesAfterStart; ++removed)
    {
        tempoSequence.removeTempo (tempoSequence.getNumTempos() - 1, false);
        logLine ("Removed tempo " + juce::String (removed) + " of " + juce::String (changesAfterStart));
    }

    if (tempoSequence.getNumTempos() > 1)
        logLine ("Warning: Could not remove all tempo changes");

    // Null only when the sequence has no tempo left at all. That ends in TEMPO_SEQUENCE_ERROR,
    // with the later changes already removed.
    auto* startTempo = tempoSequence.getTempo (0);

    if (startTempo == nullptr)
    {
        sendOSCErrorWithRequestId (replyAddress, args.requestId(),
                                   "Failed to create tempo change in the edit. The tempo sequence may be corrupted.",
                                   "TEMPO_SEQUENCE_ERROR");
        return ClosingLine::write;
    }

    startTempo->setBpm ((double) bpm);
    // Runs after the bpm change and before the new state is logged and the transport restarted.
    tempoSequence.updateTempoData();

    logLine ("BPM set to " + formatDouble (bpm));
    logLine ("New transport state - " + describeTransport (transport));

    // A transport that was playing is stopped and started again after the change; a stopped one is
    // left stopped.
    if (transport.isPlaying())
    {
        logLine ("Restarting transport after BPM change");
        transport.stop (false, false, true);
        transport.play (false);
    }

    sendOSCResponseWithRequestId (replyAddress, true, args.requestId());
    return ClosingLine::write;
}

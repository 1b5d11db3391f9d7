/*
 * Each timer tick reports the transport's place and tempo to the front end over OSC and then
 * passes queued library log lines on to the DAW logger. A notice goes out only when its value has
 * moved past a rounding threshold since the last one sent.
 */
#include "server/Orvanth.h"

#include "logging/LogLineQueue.h"
#include "server/ServerLog.h"

#include <cmath>

namespace
{
    // Smaller differences are rounding, not movement.
    constexpr double changeThreshold = 1e-6;

    bool differs (double a, double b)
    {
        // With the 1e-6 threshold, 2.0000004 against 2.0 counts as no change, while 2.00001 counts
        // as a change.
        return std::abs (a - b) > changeThreshold;
    }
}

void Orvanth::timerCallback()
{
    sendPositionUpdate();

    auto& logger = DAWLogger::getInstance();
    LogLineQueue::forLibraries().drainInto (logger);
    logger.flushEcho();
}

void Orvanth::sendPositionUpdate()
{
    if (edit == nullptr)
        return;

    auto& tempoSequence = edit->getTempoSequence();
    const auto time = edit->getTransport().getPosition();
    const auto seconds = time.inSeconds();
    const auto beats = tempoSequence.toBeats (time).inBeats();
    const auto bpm = tempoSequence.getTempoAt (time).getBpm();

    // Seconds and beats travel in one notice, so a change in either one resends both.
    const auto positionChanged = differs (seconds, lastSentPositionSeconds) || differs (beats, lastSentPositionBeats);
    const auto tempoChanged = differs (bpm, lastSentBpm);

    if (positionChanged)
    {
        juce::OSCMessage notice ("/daw/position/update");
        notice.addFloat32 ((float) seconds);
        notice.addFloat32 ((float) beats);
        sendMessage (notice);

        // The remembered values are the doubles, not the floats that were sent, so later
        // comparisons are not thrown off by float rounding.
        lastSentPositionSeconds = seconds;
        lastSentPositionBeats = beats;
        logLine ("Position update - Time: " + formatDouble (seconds) + "s, Beats: " + formatDouble (beats));
    }

    // This is checked apart from position: a tempo change with the position unchanged sends only
    // the BPM notice.
    if (tempoChanged)
    {
        juce::OSCMessage notice ("/daw/bpm/update");
        notice.addFloat32 ((float) bpm);
        sendMessage (notice);

        lastSentBpm = bpm;
        logLine ("BPM update - " + formatDouble (bpm) + " BPM");
    }
}

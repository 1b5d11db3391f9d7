/*
 * Writes a fixed sequence of log sections: transport state and position, then every output device
 * with its enabled flag, then the MIDI clips of each audio track, then a clock or timecode flag
 * for each MIDI output. debugPlayback is the entry point and prints the section headers around the
 * three checks. Each check repeats the null-edit guard, so a check called on its own logs nothing
 * when there is no edit.
 */
#include "server/Orvanth.h"

#include "server/ServerLog.h"

// A dump of what playback depends on, written to the log at every start of playback, so a silent
// edit can be diagnosed from the log alone.

void Orvanth::debugPlayback()
{
    // Without an edit nothing is logged, not even the opening header.
    if (edit == nullptr)
        return;

    auto& transport = edit->getTransport();
    logLine ("=== Starting Playback Debug ===");
    logLine ("Transport State:");
    logLine ("- Is Playing: " + formatFlag (transport.isPlaying()));
    logLine ("- Position: " + formatDouble (transport.getPosition().inSeconds()));

    logLine ("\nMIDI Setup:");
    checkMidiSetup();

    logLine ("\nMIDI Clips:");
    checkMidiClips();

    logLine ("\nMIDI Message Flow:");
    checkMidiMessageFlow();

    logLine ("=== End Playback Debug ===");
}

void Orvanth::checkMidiSetup()
{
    if (edit == nullptr)
        return;

    // Devices are walked by index; an index that yields no device is skipped without a line.
    for (int i = 0; i < deviceManager.getNumOutputDevices(); ++i)
        if (auto* device = deviceManager.getOutputDeviceAt (i))
            logLine ("MIDI Output Device: " + device->getName() + " Enabled: " + formatFlag (device->isEnabled()));
}

void Orvanth::checkMidiClips()
{
    if (edit == nullptr)
        return;

    for (auto* track : engine::getAudioTracks (*edit))
    {
        const auto description = "Track Frontend ID: " + getFrontendId (*track) + " Name: " + track->getName();

        // A track without MIDI clips gets a single line and its clip loop is skipped.
        if (! track->containsAnyMIDIClips())
        {
            logLine (description + " does not contain any MIDI clips");
            continue;
        }

        logLine (description + " contains MIDI clips");

        // On a track that has MIDI clips, its other clips fail the dynamic_cast and are passed
        // over without a line.
        for (auto* clip : track->getClips())
            if (auto* midiClip = dynamic_cast<engine::MidiClip*> (clip))
                logLine ("MIDI Clip: " + midiClip->getName() + " Muted: " + formatFlag (midiClip->isMuted())
                         + " Has valid sequence: " + formatFlag (midiClip->hasValidSequence()));
    }
}

void Orvanth::checkMidiMessageFlow()
{
    if (edit == nullptr)
        return;

    // Only output devices that are MIDI outputs are logged, and "sending messages" is true when
    // the device sends MIDI clock or MIDI timecode.
    for (int i = 0; i < deviceManager.getNumOutputDevices(); ++i)
        if (auto* midiOutput = dynamic_cast<engine::MidiOutputDevice*> (deviceManager.getOutputDeviceAt (i)))
            logLine ("MIDI Output " + midiOutput->getName() + " is sending messages: "
                     + formatFlag (midiOutput->sendsMidiClock() || midiOutput->sendsMidiTimecode()));
}

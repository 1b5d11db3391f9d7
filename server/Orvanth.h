#pragma once

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <chrono>
#include <memory>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "engine/EngineHeaders.h"
#include "engine/devices/DeviceManager.h"
#include "server/FrontendIdIndex.h"
#include "server/OscDatagramBatch.h"
#include "server/OscRequestReceiver.h"
#include "server/OscSend.h"
#include "server/RequestArguments.h"

class PluginManager;

/** The engine server: owns the engine and the current edit, receives the front end's OSC requests
    on port 9000, answers and notifies on 127.0.0.1 port 9001.

    Member functions are spread by area over OrvanthStartup.cpp, OrvanthDispatch.cpp,
    OrvanthReplies.cpp, OrvanthRoutes.cpp (the address table), OrvanthLookups.cpp,
    OrvanthTransport.cpp, OrvanthTracks.cpp and one file per further area. Each area declares its
    functions in its own block below; handlers are added to the address table in OrvanthRoutes.cpp.

    Everything runs on the message thread, one event at a time, so the members need no lock; the
    request receiver's own thread only reads and queues datagrams.
*/
class Orvanth  : public juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                 public juce::ChangeListener,
                 public juce::Timer
{
public:
    Orvanth();
    ~Orvanth() override;

    void oscMessageReceived (const juce::OSCMessage& message) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** How a handler ends: the dispatcher writes "Finished processing OSC message: …" after
        every reply except the few error replies that end a request silently.
    */
    enum class ClosingLine
    {
        write,
        skip
    };

    using RequestHandler = ClosingLine (Orvanth::*) (const juce::OSCMessage&);

    struct Route
    {
        const char* address;
        RequestHandler handler;
    };

    // The request addresses in the order the dispatcher tests them (OrvanthRoutes.cpp).
    static const std::vector<Route>& getRoutes();
    // The handler of the first route with exactly this address, without walking the table;
    // null when none has it.
    static RequestHandler findRouteHandler (const juce::String& address);

    //==============================================================================
    // Dispatch and replies (OrvanthDispatch.cpp, OrvanthReplies.cpp)

    static std::optional<juce::String> extractRequestId (const juce::OSCMessage& message);

    // int32 1 (or 0), the values, then the request id when there is one.
    void sendOSCResponseWithRequestId (const juce::String& address, bool success,
                                       const std::optional<juce::String>& requestId,
                                       const std::vector<juce::OSCArgument>& values = {});

    // int32 0, code, message, the extra values, then the request id; logs the error.
    void sendOSCErrorWithRequestId (const juce::String& address,
                                    const std::optional<juce::String>& requestId,
                                    const juce::String& message, const juce::String& code,
                                    const std::vector<juce::OSCArgument>& extraValues = {});

    // A message with one argument (the bare int32 0 of the reads that take no request id).
    void sendOSCResponse (const juce::String& address, const juce::OSCArgument& argument);

    // Any other message or notice.
    void sendMessage (const juce::OSCMessage& message);

    // For many messages in a row (lists, the project state): the same datagrams to the same
    // place as sendMessage, fewer system calls. Sends what is left when it goes.
    OscDatagramBatch startNoticeBatch();

    // Called on the message thread for a datagram that does not parse as OSC.
    void handleMalformedPacket (const char* data, int size);

    // Called on the message thread after a burst in which requests were dropped.
    void handleDroppedRequests (size_t count);

    //==============================================================================
    // Frontend ids and lookups (OrvanthLookups.cpp)

    void setFrontendId (engine::EditItem& item, const juce::String& id);
    juce::String getFrontendId (const engine::EditItem& item);
    void SetFrontendId (engine::MidiNote& note, const juce::String& id);
    juce::String GetFrontendId (const engine::MidiNote& note);

    engine::AudioTrack::Ptr getTrackByFrontendId (const juce::String& id);
    engine::MidiClip::Ptr getMidiClipByFrontendId (const juce::String& id);
    engine::WaveAudioClip::Ptr getAudioClipByFrontendId (const juce::String& id);
    std::pair<engine::MidiClip::Ptr, engine::MidiNote*> getMidiNoteByFrontendId (const juce::String& id);
    engine::Plugin::Ptr getPluginByFrontendIdValueTree (const juce::String& id);
    engine::Plugin::Ptr getPluginByFrontendId (const juce::String& id);

    // The first clip of this kind carrying the id, found without the lookups' miss line (for
    // requests that log a miss in words of their own). Defined for WaveAudioClip and MidiClip.
    template <typename ClipType>
    typename ClipType::Ptr findClipQuietly (const juce::String& id);

    //==============================================================================
    // Edit, transport, tempo and loop (OrvanthTransport.cpp, OrvanthPositionNotices.cpp,
    // OrvanthPlaybackDiagnostics.cpp)

    void createNewEdit();
    void play();
    void stop();
    void setPosition (double seconds);
    double getPosition();
    void sendPositionUpdate();
    void debugPlayback();
    void checkMidiSetup();
    void checkMidiClips();
    void checkMidiMessageFlow();

    ClosingLine handleInit (const juce::OSCMessage&);
    ClosingLine handlePlay (const juce::OSCMessage&);
    ClosingLine handlePause (const juce::OSCMessage&);
    ClosingLine handleStop (const juce::OSCMessage&);
    ClosingLine handleLoopSet (const juce::OSCMessage&);
    ClosingLine handleLoopRegion (const juce::OSCMessage&);
    ClosingLine handlePositionSet (const juce::OSCMessage&);
    ClosingLine handleBpmSet (const juce::OSCMessage&);

    //==============================================================================
    // Tracks (OrvanthTracks.cpp)

    engine::AudioTrack::Ptr addTrack (const juce::String& frontendId);
    engine::AudioTrack::Ptr addTrack();
    void removeTrack (const juce::String& frontendId);
    bool setTrackVolumeNormalized (const juce::String& frontendId, float value);
    bool setTrackMute (const juce::String& frontendId, bool mute);
    bool setTrackSolo (const juce::String& frontendId, bool solo);

    ClosingLine handleTrackAdd (const juce::OSCMessage&);
    ClosingLine handleTrackRemove (const juce::OSCMessage&);
    ClosingLine handleTrackList (const juce::OSCMessage&);
    ClosingLine handleTrackRename (const juce::OSCMessage&);
    ClosingLine handleTrackVolumeSet (const juce::OSCMessage&);
    ClosingLine handleTrackPanSet (const juce::OSCMessage&);
    ClosingLine handleTrackMuteSet (const juce::OSCMessage&);
    ClosingLine handleTrackSoloSet (const juce::OSCMessage&);
    engine::AudioTrack::Ptr findTrackForMixerRequest (const juce::String& frontendId);
    // The setters above, on a track the request has already found.
    bool setTrackVolumeNormalized (engine::AudioTrack& track, const juce::String& frontendId, float value);
    bool setTrackMute (engine::AudioTrack& track, const juce::String& frontendId, bool mute);
    bool setTrackSolo (engine::AudioTrack& track, const juce::String& frontendId, bool solo);
    // Takes the track out of the edit, and the plugin wrappers made for it out of the manager.
    void deleteTrackWithItsWrappers (engine::AudioTrack& track);

    //==============================================================================
    // Audio clips (OrvanthAudioClips.cpp)

    // Places the file from startSeconds for lengthSeconds on the track; the clip gets clipId, or a
    // generated id when clipId is empty, which is written to outClipId.
    bool addClipToTrackById (const juce::String& trackId, const juce::File& file, double startSeconds,
                             double lengthSeconds, juce::String& outClipId, const juce::String& clipId);
    // Places the file for a fixed 60 seconds, with no id.
    bool addClipToTrack (const juce::String& trackId, const juce::File& file, double startSeconds);
    bool moveAudioClip (const juce::String& clipId, double startBeats);
    bool resizeAudioClip (const juce::String& clipId, double lengthBeats);
    bool trimAudioClip (const juce::String& clipId, double inSeconds, double outSeconds);
    bool removeAudioClip (const juce::String& clipId);
    // Writes the audio clips to the log only.
    bool listAudioClips();

    ClosingLine handleClipAdd (const juce::OSCMessage&);
    ClosingLine handleClipList (const juce::OSCMessage&);
    ClosingLine handleClipMove (const juce::OSCMessage&);
    ClosingLine handleClipResize (const juce::OSCMessage&);
    ClosingLine handleClipTrim (const juce::OSCMessage&);
    ClosingLine handleClipRemove (const juce::OSCMessage&);
    ClosingLine handleClipRename (const juce::OSCMessage&);
    ClosingLine handleAudioClipLoopSet (const juce::OSCMessage&);

    //==============================================================================
    // MIDI clips (OrvanthMidiClips.cpp)

    // Inserts a MIDI clip from startBeats to endBeats (an end, not a length) and tags it with
    // clipId, or a generated id when clipId is empty, which is written to outClipId.
    bool addMidiClipToTrackById (const juce::String& trackId, const juce::String& name, double startBeats,
                                 double endBeats, juce::String& outClipId, const juce::String& clipId);
    bool addMidiClipToTrackById (const juce::String& trackId, const juce::String& name, double startBeats,
                                 double endBeats, juce::String& outClipId);
    bool moveMidiClip (const juce::String& clipId, double startBeats);
    bool resizeMidiClip (const juce::String& clipId, double lengthBeats);
    bool duplicateMidiClip (const juce::String& sourceClipId, const juce::String& targetTrackId,
                            double startBeats, const juce::String& newClipId);

    ClosingLine handleMidiAdd (const juce::OSCMessage&);
    ClosingLine handleMidiClipClear (const juce::OSCMessage&);
    ClosingLine handleMidiRemove (const juce::OSCMessage&);
    ClosingLine handleMidiClipLoopSet (const juce::OSCMessage&);
    ClosingLine handleMidiList (const juce::OSCMessage&);
    ClosingLine handleMidiRename (const juce::OSCMessage&);
    ClosingLine handleMidiClipContents (const juce::OSCMessage&);
    ClosingLine handleMidiClipMove (const juce::OSCMessage&);
    ClosingLine handleMidiClipResize (const juce::OSCMessage&);
    ClosingLine handleMidiClipDuplicate (const juce::OSCMessage&);

    //==============================================================================
    // MIDI notes (OrvanthNotes.cpp)

    // velocity 0.0 to 1.0; the note is tagged with noteId even when it is empty.
    bool addNoteToMidiClip (const juce::String& clipId, int noteNumber, float velocity,
                            double startBeats, double lengthBeats, const juce::String& noteId);
    // Many notes in one undo transaction, without ids; the four arrays have one entry per note.
    bool addNotesToMidiClip (const juce::String& clipId, const std::vector<int>& noteNumbers,
                             const std::vector<float>& velocities, const std::vector<double>& startBeats,
                             const std::vector<double>& lengthBeats);
    bool moveMidiNote (const juce::String& clipId, const juce::String& noteId, double startBeats, int noteNumber);
    bool resizeMidiNote (const juce::String& clipId, const juce::String& noteId, double lengthBeats);

    ClosingLine handleMidiNoteAdd (const juce::OSCMessage&);
    ClosingLine handleMidiNoteMove (const juce::OSCMessage&);
    ClosingLine handleMidiNoteResize (const juce::OSCMessage&);
    ClosingLine handleMidiNoteRemove (const juce::OSCMessage&);

    //==============================================================================
    // Plugins (OrvanthPlugins.cpp)

    // Puts a new plugin of a registered type on the track through the plugin manager and sends
    // its state. The sample path is not loaded: a sampler's sample comes through "param/set".
    bool addVSTPluginToTrack (const juce::String& trackId, const juce::String& pluginType,
                              const juce::String& pluginId, const juce::String& samplePath);
    // Removes the wrapper and its engine plugin through the plugin manager.
    bool removePlugin (const juce::String& pluginId);

    ClosingLine handlePluginAdd (const juce::OSCMessage&);
    ClosingLine handlePluginRemove (const juce::OSCMessage&);
    ClosingLine handlePluginEnable (const juce::OSCMessage&);
    ClosingLine handlePluginList (const juce::OSCMessage&);
    ClosingLine handlePluginPresetApply (const juce::OSCMessage&);
    ClosingLine handlePluginParamSet (const juce::OSCMessage&);
    ClosingLine handlePluginSoundFontLoad (const juce::OSCMessage&);

    // "/daw/plugin/state" with the state of the wrapper held under the id, when there is one.
    void sendWrapperState (const juce::String& pluginId);

    //==============================================================================
    // Audio devices and device-change notices (OrvanthDevices.cpp)

    void processNextDeviceChange();
    // "/daw/devices/update" with the current set-up, or "None", "None", 0, 0, 0 without a device.
    void sendDeviceConfigurationUpdate();

    void handleDeviceListRequest (const std::optional<juce::String>& requestId);
    void handleGetSettingsRequest (const std::optional<juce::String>& requestId);
    void handleSetDeviceRequest (const juce::OSCMessage&);
    void handleSetSampleRateRequest (const juce::OSCMessage&);
    void handleSetBufferSizeRequest (const juce::OSCMessage&);

    // Address-table entries: the arrival line, then the handler above.
    ClosingLine handleDevicesListRoute (const juce::OSCMessage&);
    ClosingLine handleDevicesSettingsGetRoute (const juce::OSCMessage&);
    ClosingLine handleDevicesSetRoute (const juce::OSCMessage&);
    ClosingLine handleDevicesSampleRateSetRoute (const juce::OSCMessage&);
    ClosingLine handleDevicesBufferSizeSetRoute (const juce::OSCMessage&);

    //==============================================================================
    // Export (OrvanthExport.cpp)

    // Renders the edit to a 16-bit WAV file; true when the render succeeded and left a
    // non-empty file at path.
    bool exportAudioToFile (const juce::String& path, const juce::String& format, int quality, float start, float end);

    ClosingLine handleExport (const juce::OSCMessage&);

    //==============================================================================
    // Project save and load (OrvanthProjectFiles.cpp)

    // Writes the current edit to the file; false without an edit or when the write fails.
    bool saveEdit (const juce::File& file);

    // Reads the file into a new edit and, only when that succeeded, makes it the current edit;
    // a file that does not load leaves the current edit untouched.
    bool loadEdit (const juce::File& file);

    // Makes newEdit the current edit. The old one first stops and leaves the audio device, and
    // the plugin wrappers made for it are dropped before it is destroyed.
    void replaceEdit (std::unique_ptr<engine::Edit> newEdit);

    ClosingLine handleProjectSave (const juce::OSCMessage&);
    ClosingLine handleProjectLoad (const juce::OSCMessage&);

    //==============================================================================
    // Project-state broadcast (OrvanthProjectState.cpp)

    // The whole project as one burst of notices, from "/daw/project/state/begin" to
    // "/daw/project/state/end"; gives every note without an id one, kept on the note.
    void sendProjectStateViaOSC();

    class ProjectStateBurst;

    //==============================================================================
    // For tests and tools that drive the server in-process.
    engine::Edit* getEdit() const noexcept    { return edit.get(); }
    PluginManager& getPluginManager() noexcept { return *pluginManager; }

private:
    //==============================================================================
    engine::Engine engine { "Orvanth" };
    engine::DeviceManager& deviceManager;
    // Requests arrive through our own receiver: JUCE's OSC reader never sees a datagram.
    std::unique_ptr<OscRequestReceiver> oscReceiver;
    // Every reply and notice leaves through this one socket, whether one by one through
    // oscSender or in batches (startNoticeBatch).
    juce::DatagramSocket replySocket { true };
    juce::OSCSender oscSender;
    std::unique_ptr<engine::Edit> edit;
    std::unique_ptr<PluginManager> pluginManager;
    // The lookups by frontend id go through this; it follows whichever edit is current.
    FrontendIdIndex frontendIds;
    double lastSentPositionSeconds = -1.0;
    double lastSentPositionBeats = -1.0;
    double lastSentBpm = -1.0;
    std::queue<std::chrono::steady_clock::time_point> deviceChangeQueue;
    bool isProcessingDeviceChange = false;

    // Start-up steps (OrvanthStartup.cpp).
    bool initialiseAudioDevices();
    void initialisePluginRegistry();
    void connectOsc();
    void announceToFrontend (bool deviceWasOpen);

    //==============================================================================
    // Audio clips, MIDI clips and notes: helpers (OrvanthAudioClips.cpp, OrvanthMidiClips.cpp)

    // Clip creation that hands back the clip itself: callers keep working on the clip just made,
    // never on another one that happens to carry the same id.
    engine::WaveAudioClip::Ptr placeAudioClip (const juce::String& trackId, const juce::File& file, engine::TimeRange time);
    engine::WaveAudioClip::Ptr addTaggedAudioClip (const juce::String& trackId, const juce::File& file, double startSeconds,
                                                   double lengthSeconds, juce::String& outClipId, const juce::String& clipId);
    engine::MidiClip::Ptr addTaggedMidiClip (const juce::String& trackId, const juce::String& name, double startBeats,
                                             double endBeats, juce::String& outClipId, const juce::String& clipId);

    // The bpm of the edit's first tempo setting, narrowed to single precision: audio-clip add and
    // list convert beats and seconds with it and ignore later tempo changes.
    double getFirstTempoBpm() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Orvanth)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Orvanth)
};

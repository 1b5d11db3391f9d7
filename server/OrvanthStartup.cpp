#include "server/Orvanth.h"

#include "plugins/framework/PluginManager.h"
#include "plugins/instruments/FluidSynthLog.h"
#include "plugins/instruments/FluidSynthTEPlugin.h"
#include "server/ServerLog.h"

#include <cstdlib>

namespace
{
    constexpr int requestPort = 9000;
    constexpr int replyPort = 9001;
    constexpr const char* loopbackAddress = "127.0.0.1";
    constexpr int positionTimerMilliseconds = 50;
    constexpr int requestedInputChannels = 512;
    constexpr int requestedOutputChannels = 512;

    juce::String nodeEnvOrNull()
    {
        if (const auto* value = std::getenv ("NODE_ENV"))
            return juce::String::fromUTF8 (value);

        return "null";
    }
}

Orvanth::Orvanth()
    : deviceManager (engine.getDeviceManager()),
      pluginManager (std::make_unique<PluginManager>())
{
    logLine ("Initializing Orvanth");

    const auto deviceWasOpen = initialiseAudioDevices();
    initialisePluginRegistry();
    connectOsc();

    startTimer (positionTimerMilliseconds);

    announceToFrontend (deviceWasOpen);

    // From here on requests come quickly: their lines reach the log file at once, and standard
    // output gets them in one write per timer tick instead of one per line (see timerCallback).
    DAWLogger::getInstance().setEchoDeferred (true);
}

bool Orvanth::initialiseAudioDevices()
{
    deviceManager.initialise (requestedInputChannels, requestedOutputChannels);
    logLine ("Audio device initialized");

    auto& audioDevices = deviceManager.deviceManager;
    audioDevices.addChangeListener (this);

    if (audioDevices.getCurrentAudioDevice() == nullptr)
    {
        logLine ("Warning: No audio device was selected by JUCE during initialization");
        return false;
    }

    const auto setup = audioDevices.getAudioDeviceSetup();
    logLine ("JUCE selected audio devices - Input: " + nameOrNone (setup.inputDeviceName)
             + ", Output: " + nameOrNone (setup.outputDeviceName)
             + ", Sample Rate: " + formatDouble (setup.sampleRate)
             + ", Buffer Size: " + juce::String (setup.bufferSize));
    return true;
}

void Orvanth::initialisePluginRegistry()
{
    // Before any player makes a synthesizer: none may write to standard error from the render.
    routeFluidSynthLogToQueue();

    auto& engineTypes = engine.getPluginManager();
    engineTypes.initialise();
    engineTypes.createBuiltInType<FluidSynthTEPlugin>();
    logLine ("FluidSynthTEPlugin registered as built-in type");
    logLine ("Plugin manager initialized");
}

void Orvanth::connectOsc()
{
    // Requests are accepted from this machine only: the socket is bound to the loopback address.
    OscRequestReceiver::Handlers handlers;
    handlers.message = [this] (const juce::OSCMessage& message) { oscMessageReceived (message); };
    handlers.malformed = [this] (const char* data, int size) { handleMalformedPacket (data, size); };
    handlers.dropped = [this] (size_t count) { handleDroppedRequests (count); };
    oscReceiver = std::make_unique<OscRequestReceiver> (std::move (handlers));

    if (oscReceiver->connect (requestPort, loopbackAddress))
    {
        logLine ("OSC receiver connected to port 9000");
        logLine ("OSC receive buffer: " + juce::String (oscReceiver->getReceiveBufferSize()) + " bytes");
    }
    else
        logLine ("Error: Could not connect to port 9000");

    // Any local port, as juce::OSCSender::connect would take; the socket is ours so that batches
    // of notices can leave through it too.
    if (replySocket.bindToPort (0) && oscSender.connectToSocket (replySocket, loopbackAddress, replyPort))
        logLine ("OSC sender connected to port 9001");
    else
        logLine ("Error: Could not connect OSC sender to port 9001");

    // The handlers above listen to every address and take every malformed datagram.
    logLine ("OSC listener added for all messages");
}

OscDatagramBatch Orvanth::startNoticeBatch()
{
    return OscDatagramBatch (replySocket, loopbackAddress, replyPort);
}

void Orvanth::announceToFrontend (bool deviceWasOpen)
{
    // The front end may show or open the log file: it learns of none when the lines go to
    // standard output alone (a refused folder or file), rather than of a file nothing is written to.
    auto& logger = DAWLogger::getInstance();
    const auto writesFile = logger.isWritingToFile();
    const juce::String logFilePath (writesFile ? logger.getLogFilePath() : std::string());
    const juce::String logDirectory (writesFile ? logger.getLogDirectory() : std::string());
    const auto nodeEnv = nodeEnvOrNull();

    logLine ("Log file path: " + logFilePath);
    logLine ("Log directory: " + logDirectory);
    logLine ("NODE_ENV: " + nodeEnv);

    juce::OSCMessage logInfo ("/daw/log_info");
    logInfo.addString (logFilePath);
    logInfo.addString (logDirectory);
    logInfo.addString (nodeEnv);
    sendMessage (logInfo);
    logLine ("Sent log info via OSC to frontend");

    if (deviceWasOpen)
    {
        sendDeviceConfigurationUpdate();
        logLine ("Sent device configuration update via OSC");
    }

    sendMessage (juce::OSCMessage ("/daw/ready"));
    logLine ("Sent ready message to frontend");
}

Orvanth::~Orvanth()
{
    // What is held goes out now, with one last try (never waiting) at what standard output could
    // not take before; the lines below are echoed as they come.
    DAWLogger::getInstance().setEchoDeferred (false);
    logLine ("Shutting down Orvanth");

    stopTimer();
    deviceManager.deviceManager.removeChangeListener (this);

    if (edit != nullptr)
    {
        engine::EditFileOperations fileOperations (*edit);

        // An edit that was never saved has no file to go to, and that is no failure. A file that
        // could not be written is reported: it still holds what it held before.
        if (fileOperations.save (true, true, false) || edit->getEditFile() == juce::File())
            logLine ("Edit saved");
        else
            logLine ("Error: Could not save the edit to " + edit->getEditFile().getFullPathName() + ": "
                     + fileOperations.getLastError());
    }

    engine.getTemporaryFileManager().getTempDirectory().deleteRecursively (false);
    logLine ("Temporary files cleaned up");

    // No audio callback may render the edit while the plugin wrappers that its plugins refer to
    // are destroyed below.
    if (edit != nullptr)
        edit->getTransport().stop (false, false, true);

    // Nothing more may reach this server from the receiver once its members start to go.
    oscReceiver.reset();
}

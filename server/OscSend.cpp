/*
 * Funnels every OSC send through one process-wide lock, and sends a plugin's state as its id
 * followed by the XML text of its ValueTree.
 */
#include "server/OscSend.h"

juce::CriticalSection& getOscSendLock()
{
    // A function-local static, so it is built on first use, whatever the order of static
    // initialisation.
    static juce::CriticalSection sendLock;
    return sendLock;
}

bool sendSerialised (juce::OSCSender& sender, const juce::OSCMessage& message)
{
    const juce::ScopedLock lock (getOscSendLock());
    return sender.send (message);
}

void sendPluginStateViaOSC (juce::OSCSender& sender, const juce::String& pluginId, const juce::ValueTree& state)
{
    const auto xml = state.createXml();

    if (xml == nullptr)
        return;

    juce::OSCMessage message ("/daw/plugin/state");
    message.addString (pluginId);
    message.addString (xml->toString());
    sendSerialised (sender, message);
}

#include "server/OscSend.h"

bool sendSerialised (juce::OSCSender& sender, const juce::OSCMessage& message)
{
    static juce::CriticalSection sendLock;
    const juce::ScopedLock lock (sendLock);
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

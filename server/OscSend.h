#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_osc/juce_osc.h>

// Every outgoing message of the process goes through here. The OSC receiver thread sends the
// malformed-packet notice while the message thread answers requests, and one sender's socket is
// not meant to be written from two threads at once. The result is ignored by every caller: a
// sender that is not connected simply sends nothing.
bool sendSerialised (juce::OSCSender& sender, const juce::OSCMessage& message);

// The lock held by every send of the process, whichever way it goes out.
juce::CriticalSection& getOscSendLock();

// "/daw/plugin/state" with the plugin id and the state as XML text (JUCE's default text format);
// nothing is sent for a tree that gives no XML.
void sendPluginStateViaOSC (juce::OSCSender& sender, const juce::String& pluginId, const juce::ValueTree& state);

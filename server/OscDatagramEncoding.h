#pragma once

#include <juce_osc/juce_osc.h>

#include <vector>

/** Appends the datagram of one message, byte for byte as juce::OSCSender writes it: the address
    and the type tags as zero-terminated strings padded to four bytes, then the arguments, numbers
    big-endian, strings padded like the address, blobs as their size, their bytes and padding.

    For callers that send many messages with one system call (OscDatagramBatch); what reaches the
    front end is the same either way. Returns false, and leaves `out` as it was, for an argument
    of a type that cannot be sent.
*/
bool appendOscDatagram (std::vector<char>& out, const juce::OSCMessage& message);

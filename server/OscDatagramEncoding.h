#pragma once

#include <juce_osc/juce_osc.h>

#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

/** Appends the datagram of one message, byte for byte as juce::OSCSender writes it: the address
    and the type tags as zero-terminated strings padded to four bytes, then the arguments, numbers
    big-endian, strings padded like the address, blobs as their size, their bytes and padding.

    For callers that send many messages with one system call (OscDatagramBatch); what reaches the
    front end is the same either way. Returns false, and leaves `out` as it was, for an argument
    of a type that cannot be sent.
*/
bool appendOscDatagram (std::vector<char>& out, const juce::OSCMessage& message);

/** One argument of a datagram written from bytes: an int32, or a string given as its bytes. */
using OscByteArgument = std::variant<juce::int32, std::string_view>;

/** Appends the datagram of a message whose address and string arguments are taken byte for byte,
    never read as text: for a message that repeats bytes of a datagram that arrived, which need
    not be UTF-8 (as text, an overlong form would come out shorter than its bytes). Returns false,
    and leaves `out` as it was, when the address or a string holds a zero byte, which would end
    it early.
*/
bool appendOscDatagram (std::vector<char>& out, std::string_view address, std::initializer_list<OscByteArgument> arguments);

#pragma once

#include <juce_osc/juce_osc.h>
#include <optional>

/** A request's arguments as its handler sees them.

    A leading string argument is the request id; the request's own arguments follow it. They are
    numbered from 1, as the protocol documentation counts them: argument 1 is the first one after
    the request id (or the first one at all when there is no id). The type tests are exact: an
    int32 never passes a float32 test nor the reverse. Reading an argument of another type gives
    an empty string, 0 or 0.0, never an exception.
*/
class RequestArguments
{
public:
    explicit RequestArguments (const juce::OSCMessage& message);

    const std::optional<juce::String>& requestId() const noexcept   { return id; }

    // Index in the message of the first argument after the request id (1 with an id, else 0).
    int paramOffset() const noexcept                                { return offset; }

    // Number of arguments after the request id.
    int size() const noexcept;

    bool has (int n) const noexcept;
    bool isString (int n) const noexcept;
    bool isInt32 (int n) const noexcept;
    bool isFloat32 (int n) const noexcept;
    bool isNumber (int n) const noexcept;   // int32 or float32

    juce::String getString (int n) const;
    int getInt32 (int n) const noexcept;
    float getFloat32 (int n) const noexcept;

    // An int32 or float32 argument as a float.
    float getNumberAsFloat (int n) const noexcept;
    // An int32 argument, or a float32 one truncated toward zero.
    int getNumberAsInt (int n) const noexcept;
    // True for a non-zero int32 or a float32 that is not 0.0.
    bool getNumberAsFlag (int n) const noexcept;

    // Log tails: " with request ID: <id>" and ", Request ID: <id>", each empty without an id.
    juce::String withRequestIdSuffix() const;
    juce::String requestIdSuffix() const;

private:
    const juce::OSCArgument* argument (int n) const noexcept;

    const juce::OSCMessage& message;
    std::optional<juce::String> id;
    int offset = 0;
};

// The request id: the text of argument 0 when it is a string (which may be empty), else none.
std::optional<juce::String> extractRequestIdFrom (const juce::OSCMessage& message);

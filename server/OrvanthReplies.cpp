/*
 * Builds and sends the server's OSC replies. Each reply starts with its status and then any
 * values, and the caller's request id, when there is one, is always the last argument.
 */
#include "server/Orvanth.h"

#include "server/ServerLog.h"

void Orvanth::sendMessage (const juce::OSCMessage& message)
{
    sendSerialised (oscSender, message);
}

void Orvanth::sendOSCResponseWithRequestId (const juce::String& address, bool success,
                                            const std::optional<juce::String>& requestId,
                                            const std::vector<juce::OSCArgument>& values)
{
    juce::OSCMessage reply (address);
    reply.addInt32 (success ? 1 : 0);

    for (const auto& value : values)
        reply.addArgument (value);

    if (requestId.has_value())
        reply.addString (*requestId);

    sendMessage (reply);
}

void Orvanth::sendOSCErrorWithRequestId (const juce::String& address,
                                         const std::optional<juce::String>& requestId,
                                         const juce::String& message, const juce::String& code,
                                         const std::vector<juce::OSCArgument>& extraValues)
{
    juce::OSCMessage reply (address);
    // Error replies put the code before the readable message, for example 0, "SAVE_ERROR", "Failed
    // to save project to ...", then any extra values and the request id.
    reply.addInt32 (0);
    reply.addString (code);
    reply.addString (message);

    for (const auto& value : extraValues)
        reply.addArgument (value);

    if (requestId.has_value())
        reply.addString (*requestId);

    sendMessage (reply);

    // Only errors are logged here; successful replies leave no log line.
    logLine ("Error response sent - Type: " + code + ", Message: " + message
             + (requestId.has_value() ? ", Request ID: " + *requestId : juce::String()));
}

// This reply has no status flag and no request id: it carries just the one argument.
void Orvanth::sendOSCResponse (const juce::String& address, const juce::OSCArgument& argument)
{
    juce::OSCMessage reply (address);
    reply.addArgument (argument);
    sendMessage (reply);
}

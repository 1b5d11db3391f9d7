#include "server/Orvanth.h"

#include "server/MalformedPacket.h"
#include "server/OscArrivalLine.h"
#include "server/OscDatagramEncoding.h"
#include "server/ServerLog.h"

std::optional<juce::String> Orvanth::extractRequestId (const juce::OSCMessage& message)
{
    return extractRequestIdFrom (message);
}

void Orvanth::oscMessageReceived (const juce::OSCMessage& message)
{
    // Argument checks never throw; this net catches what the engine, the framework or memory
    // exhaustion throws while a handler runs. What was sent stays sent; nothing more is answered.
    try
    {
        logLine (formatOscArrivalLine (message));

        const auto address = message.getAddressPattern().toString();
        auto closingLine = ClosingLine::write;

        if (const auto handler = findRouteHandler (address))
        {
            closingLine = (this->*handler) (message);
        }
        else
        {
            logLine ("Warning: Unknown OSC message pattern: " + address);

            juce::OSCMessage reply (address + "/error");
            reply.addInt32 (0);
            reply.addString ("Unrecognized command: " + address);
            reply.addString ("UNKNOWN_COMMAND");
            sendMessage (reply);

            logLine ("Sent error response for unknown command: " + address);
        }

        if (closingLine == ClosingLine::write)
            logLine ("Finished processing OSC message: " + address);
    }
    catch (const juce::OSCFormatError& error)
    {
        logLine ("OSC Format Error: " + error.description);
    }
    catch (const std::exception& error)
    {
        logLine ("Error processing OSC message: " + juce::String (error.what()));
    }
    catch (...)
    {
        logLine ("Unknown error processing OSC message");
    }
}

void Orvanth::handleMalformedPacket (const char* data, int size)
{
    logLine ("OSC Format Error - Raw data: " + formatRawBytes (data, size));

    // Written from the path's bytes, never through text: they may be anything but zero, and the
    // notice must stay well-formed OSC whatever they are.
    const auto path = extractMalformedPacketPath (data, size);
    const auto message = "OSC format error: malformed message received for path: " + path;

    std::vector<char> notice;
    appendOscDatagram (notice, "/osc/format/error", { 0, message, "OSC_FORMAT_ERROR", path });
    startNoticeBatch().addDatagram (notice);

    logLine ("Sent OSC format error notification to frontend for path: " + malformedPacketPathAsText (path));
}

void Orvanth::handleDroppedRequests (size_t count)
{
    logLine ("Warning: requests arrived faster than they could be handled; " + juce::String ((juce::int64) count)
             + " datagrams were dropped");
}

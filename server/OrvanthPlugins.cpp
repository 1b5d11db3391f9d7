/*
 * Answers the OSC plugin requests: each handler reads the message through RequestArguments, checks
 * argument types and then values, acts through the plugin manager or the edit's engine plugins,
 * and replies on its own response address with the request id echoed. Every handler returns a
 * ClosingLine, write or skip, chosen for each outcome. Any change that succeeds through a wrapper
 * is followed by sendWrapperState, which pushes the wrapper's full state over OSC before the
 * handler's reply. addVSTPluginToTrack checks the edit, the track and the edit limits before the
 * plugin manager is asked to add anything.
 */
#include "server/Orvanth.h"

#include "engine/edit/EditLimits.h"
#include "plugins/framework/PluginManager.h"
#include "server/ServerLog.h"

#include <cmath>

// Plugins are reached on two roads. Adding, presets, parameters and file loads go through the
// plugin manager by frontend id, so they reach only wrappers added in this run. Removing, enabling
// and listing work on the engine plugins of the current edit, found by their "frontendId", so they
// also reach the plugins of a loaded project, which have no wrapper.

namespace
{
    // Each request kind has one reply address, shared by its success and error replies.
    const juce::String addReplyAddress = "/daw/plugin/add/response";
    const juce::String removeReplyAddress = "/daw/plugin/remove/response";
    const juce::String enableReplyAddress = "/daw/plugin/enable/response";
    const juce::String listReplyAddress = "/daw/plugin/list/response";
    const juce::String presetReplyAddress = "/daw/plugin/preset/apply/response";
    const juce::String paramReplyAddress = "/daw/plugin/param/set/response";
    const juce::String soundFontReplyAddress = "/daw/plugin/soundfont/load/response";

    // Shared by the add, remove and enable handlers for an empty plugin id.
    const juce::String emptyPluginIdMessage = "Frontend plugin ID cannot be empty. Please specify a valid plugin ID.";

    // Parameter names whose value is a file path rather than a number.
    const juce::String sampleParameter = "sample";
    // Compared exactly, and case-sensitively, with the parameter name in handlePluginParamSet.
    const juce::String soundFontParameter = "soundfont";
}

//==============================================================================
bool Orvanth::addVSTPluginToTrack (const juce::String& trackId, const juce::String& pluginType,
                                   const juce::String& pluginId, const juce::String& samplePath)
{
    // No edit means no track can be found, so this fails before any lookup.
    if (edit == nullptr)
    {
        logLine ("Error: No edit loaded");
        return false;
    }

    // The track is found by its frontend id, not by its position in the edit.
    auto track = getTrackByFrontendId (trackId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + trackId + " not found");
        return false;
    }

    // A project saved with more plugins than its loader takes could never be opened again.
    if (const auto problem = engine::findProblemWithAnotherPlugin (track->state); problem.isNotEmpty())
    {
        logLine ("Error: Track " + trackId + " has no room for another plugin: with it, " + problem);
        return false;
    }

    // pluginId becomes the wrapper's key in the plugin manager; later preset, parameter and
    // file-load requests find the plugin by it.
    if (! pluginManager->addPlugin (track.get(), pluginType, pluginId))
    {
        logLine ("Failed to add " + pluginType + " plugin to track " + trackId);
        return false;
    }

    // The sample path is only noted in the log; nothing is loaded from it here.
    if (pluginType == "Sampler" && samplePath.isNotEmpty())
        logLine ("Note: Sample loading needs to be handled via preset or special parameter");

    // State goes out before the caller sends its success reply, so the frontend holds the state
    // when the reply arrives.
    sendWrapperState (pluginId);

    logLine ("Added " + pluginType + " plugin to track " + trackId + " with frontend ID " + pluginId);
    return true;
}

// Works on wrappers only, through the plugin manager, so a plugin that has no wrapper is reported
// as a failure.
bool Orvanth::removePlugin (const juce::String& pluginId)
{
    const auto removed = pluginManager->removePlugin (pluginId);
    logLine (removed ? "Removed plugin " + pluginId : "Error: Failed to remove plugin " + pluginId);
    return removed;
}

void Orvanth::sendWrapperState (const juce::String& pluginId)
{
    // An id with no wrapper sends nothing and does not fail.
    if (auto* wrapper = pluginManager->getPlugin (pluginId))
        sendPluginStateViaOSC (oscSender, pluginId, wrapper->getState());
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handlePluginAdd (const juce::OSCMessage& message)
{
    // Argument indexes follow the expected format, where the request id is listed first.
    const RequestArguments args (message);

    // Only types are checked here; a failure returns write, while the empty-value failures below
    // return skip.
    if (! (args.isString (1) && args.isString (2) && args.isString (3)))
    {
        sendOSCErrorWithRequestId (addReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendTrackId (string), pluginName (string), frontendPluginId (string), defaultSamplePath (optional string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto trackId = args.getString (1);
    const auto pluginName = args.getString (2);
    const auto pluginId = args.getString (3);
    const auto samplePath = args.getString (4);   // empty when absent or not a string

    logLine ("Received plugin add command for track " + trackId + ", plugin: " + pluginName
             + ", frontend ID: " + pluginId + args.requestIdSuffix());

    // Empty strings pass the type check, so each required value is checked for emptiness on its
    // own.
    if (trackId.isEmpty())
    {
        sendOSCErrorWithRequestId (addReplyAddress, args.requestId(),
                                   "Frontend track ID cannot be empty. Please specify a valid track ID.", "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    if (pluginName.isEmpty())
    {
        sendOSCErrorWithRequestId (addReplyAddress, args.requestId(),
                                   "Plugin name cannot be empty. Please specify a valid plugin name.", "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    if (pluginId.isEmpty())
    {
        sendOSCErrorWithRequestId (addReplyAddress, args.requestId(), emptyPluginIdMessage, "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // The reply names two possible causes; the log line written by addVSTPluginToTrack tells which
    // one it was.
    if (! addVSTPluginToTrack (trackId, pluginName, pluginId, samplePath))
    {
        sendOSCErrorWithRequestId (addReplyAddress, args.requestId(),
                                   "Failed to add plugin '" + pluginName + "' to track " + trackId
                                       + ". The plugin may not be available or the track may be full.",
                                   "PLUGIN_ADD_ERROR");
        return ClosingLine::write;
    }

    logLine ("Plugin added successfully - Frontend ID: " + pluginId);
    // The success reply carries the frontend plugin id back so the frontend can match it.
    sendOSCResponseWithRequestId (addReplyAddress, true, args.requestId(), { juce::OSCArgument (pluginId) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePluginRemove (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    if (! args.isString (1))
    {
        sendOSCErrorWithRequestId (removeReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendPluginId (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto pluginId = args.getString (1);
    logLine ("Remove plugin command received for frontend plugin ID: " + pluginId + args.requestIdSuffix());

    if (pluginId.isEmpty())
    {
        sendOSCErrorWithRequestId (removeReplyAddress, args.requestId(), emptyPluginIdMessage, "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // Looked up on the engine side, so plugins of a loaded project, which have no wrapper, can be
    // removed too.
    const auto enginePlugin = getPluginByFrontendIdValueTree (pluginId);

    if (enginePlugin == nullptr)
    {
        sendOSCErrorWithRequestId (removeReplyAddress, args.requestId(),
                                   "Plugin with frontend ID " + pluginId + " not found. Available plugins can be listed with /daw/plugin/list.",
                                   "PLUGIN_NOT_FOUND");
        return ClosingLine::write;
    }

    auto* ownerTrack = enginePlugin->getOwnerTrack();

    // A plugin found by id but not on any track is refused without being deleted.
    if (ownerTrack == nullptr)
    {
        sendOSCErrorWithRequestId (removeReplyAddress, args.requestId(), "Plugin " + pluginId + " is not on any track.",
                                   "PLUGIN_REMOVE_ERROR");
        return ClosingLine::skip;
    }

    // Taken before the plugin is deleted from its track, and used only in the log line.
    const auto trackId = getFrontendId (*ownerTrack);
    // The engine plugin leaves its track here; the wrapper check below still compares against this
    // same pointer.
    enginePlugin->deleteFromParent();

    // A wrapper of the plugin just removed would go on answering parameter and preset requests
    // for a plugin that is gone, and keep its id taken. It goes too; its engine plugin is cut off
    // from it first. A wrapper under the same id that holds another engine plugin stays.
    if (auto* wrapper = pluginManager->getPlugin (pluginId))
        if (wrapper->getJucePlugin() == enginePlugin)
            pluginManager->removePlugin (pluginId);

    logLine ("Plugin removed successfully - Frontend ID: " + pluginId + " from track " + trackId);
    sendOSCResponseWithRequestId (removeReplyAddress, true, args.requestId(), { juce::OSCArgument (pluginId) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePluginEnable (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isNumber (2)))
    {
        sendOSCErrorWithRequestId (enableReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), enabled (int 0/1)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto pluginId = args.getString (1);
    // Read as an int whatever numeric type arrived, and checked for range below.
    const auto enabled = args.getNumberAsInt (2);

    logLine ("Received plugin enable command - Frontend Plugin ID: " + pluginId
             + ", Enable: " + (enabled != 0 ? "true" : "false") + args.requestIdSuffix());

    if (pluginId.isEmpty())
    {
        sendOSCErrorWithRequestId (enableReplyAddress, args.requestId(), emptyPluginIdMessage, "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // Values such as 2 or -1 are refused; only 0 and 1 go on.
    if (enabled < 0 || enabled > 1)
    {
        sendOSCErrorWithRequestId (enableReplyAddress, args.requestId(),
                                   "Enabled state " + juce::String (enabled) + " is invalid. Must be 0 (disable) or 1 (enable).",
                                   "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // Engine-side lookup, so plugins loaded with a project can also be enabled or disabled.
    const auto enginePlugin = getPluginByFrontendIdValueTree (pluginId);

    if (enginePlugin == nullptr)
    {
        sendOSCErrorWithRequestId (enableReplyAddress, args.requestId(),
                                   "Plugin with frontend ID " + pluginId + " not found. Use /daw/plugin/list to see available plugins.",
                                   "PLUGIN_NOT_FOUND");
        return ClosingLine::write;
    }

    // After the range check, enabled is either 0 or 1, so this sets false or true.
    enginePlugin->setEnabled (enabled == 1);

    logLine ("Plugin " + pluginId + " " + (enabled == 1 ? "enabled" : "disabled") + " successfully");
    // The reply echoes the plugin id and the accepted state as an int32.
    sendOSCResponseWithRequestId (enableReplyAddress, true, args.requestId(),
                                  { juce::OSCArgument (pluginId), juce::OSCArgument ((juce::int32) enabled) });
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePluginList (const juce::OSCMessage& message)
{
    // No request id: the track id is the very first argument.
    const auto trackId = message.size() > 0 && message[0].isString() ? message[0].getString() : juce::String();

    // A missing argument, a non-string one and an empty string all get the same single int32 0
    // reply, with no request id.
    if (trackId.isEmpty())
    {
        logLine ("Error: Invalid plugin list request format - Expected frontend track ID (string)");
        sendOSCResponse (listReplyAddress, juce::OSCArgument ((juce::int32) 0));
        return ClosingLine::write;
    }

    logLine ("Plugin list request received for frontend track ID: " + trackId);

    const auto track = getTrackByFrontendId (trackId);

    if (track == nullptr)
    {
        logLine ("Error: Track with frontend ID " + trackId + " not found");
        // An unknown track gets the same 0 reply as a malformed request, so the two are not told
        // apart.
        sendOSCResponse (listReplyAddress, juce::OSCArgument ((juce::int32) 0));
        return ClosingLine::write;
    }

    // The track's engine plugin list, not the plugin manager, so plugins without a wrapper are
    // listed too.
    auto& plugins = track->pluginList;
    const auto count = plugins.size();

    // The head is 1 for success, the track id, then the plugin count; a track with three plugins
    // sends [1, trackId, 3] followed by notices for indexes 0, 1 and 2.
    juce::OSCMessage head (listReplyAddress);
    head.addInt32 (1);
    head.addString (trackId);
    head.addInt32 (count);
    sendMessage (head);
    logLine ("Sending list of " + juce::String (count) + " plugins");

    // One notice per plugin, in a row: they leave in batches, after the reply.
    static const juce::OSCAddressPattern infoAddress ("/daw/plugin/info");
    auto notices = startNoticeBatch();

    // Every engine plugin of the track, the track's own volume and meter plugins included (they
    // carry no id).
    for (int i = 0; i < plugins.size(); ++i)
    {
        auto* plugin = plugins[i];

        // A null entry is skipped, so fewer notices can follow than the count in the head.
        if (plugin == nullptr)
            continue;

        const auto id = getFrontendId (*plugin);
        const auto name = plugin->getName();
        const auto type = plugin->getPluginType();

        juce::OSCMessage info (infoAddress);
        info.addString (id);
        info.addString (name);
        info.addString (type);
        // The index is the plugin's position in the track's list, counting plugins that carry no
        // id.
        info.addInt32 (i);
        info.addInt32 (plugin->isEnabled() ? 1 : 0);
        notices.add (info);

        logLine ("Plugin info - Frontend ID: " + id + ", Name: " + name + ", Type: " + type);
    }

    // No request id and no separate success reply: the head message already sent is the answer.
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePluginPresetApply (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isString (2)))
    {
        logLine ("Error: Invalid preset apply message format - Expected frontendPluginId, presetName");
        sendOSCErrorWithRequestId (presetReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), presetName (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto pluginId = args.getString (1);
    const auto presetName = args.getString (2);

    logLine ("Apply preset command received - Frontend Plugin ID: " + pluginId + ", Preset: " + presetName);

    // Presets reach only wrappers, so a plugin from a loaded project cannot take one.
    if (pluginManager->applyPluginPreset (pluginId, presetName))
    {
        sendWrapperState (pluginId);
        logLine ("Applied preset '" + presetName + "' to plugin " + pluginId);
        sendOSCResponseWithRequestId (presetReplyAddress, true, args.requestId());
        return ClosingLine::write;
    }

    // After a failure, whether a wrapper exists tells a bad preset from an unknown plugin; both
    // return skip.
    if (pluginManager->getPlugin (pluginId) != nullptr)
    {
        const auto text = "Preset '" + presetName + "' not found or could not be applied";
        logLine ("Error: " + text);
        sendOSCErrorWithRequestId (presetReplyAddress, args.requestId(), text, "PRESET_NOT_FOUND");
        return ClosingLine::skip;
    }

    const auto text = "Plugin with frontend ID " + pluginId + " not found";
    logLine ("Error: " + text);
    sendOSCErrorWithRequestId (presetReplyAddress, args.requestId(), text, "PLUGIN_NOT_FOUND");
    return ClosingLine::skip;
}

Orvanth::ClosingLine Orvanth::handlePluginParamSet (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    // has(4) requires a value of any type to be present before the type checks further down.
    if (! (args.has (4) && args.isString (1) && args.isString (2) && args.isString (3)))
    {
        logLine ("Error: Invalid plugin parameter set message format - Expected frontendPluginId, category, paramName, value");
        sendOSCErrorWithRequestId (paramReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), category (string), paramName (string), value (float/string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto pluginId = args.getString (1);
    const auto category = args.getString (2);
    const auto paramName = args.getString (3);

    logLine ("Set plugin parameter command received - Frontend Plugin ID: " + pluginId
             + ", Category: " + category + ", Param: " + paramName);

    // Wrapper-only lookup: an engine plugin without a wrapper is reported as not found.
    if (pluginManager->getPlugin (pluginId) == nullptr)
    {
        const auto text = "Plugin with frontend ID " + pluginId + " not found";
        logLine ("Error: " + text);
        sendOSCErrorWithRequestId (paramReplyAddress, args.requestId(), text, "PLUGIN_NOT_FOUND");
        return ClosingLine::skip;
    }

    // The name, not the category, tells a file from a number.
    const auto takesFilePath = paramName == sampleParameter || paramName == soundFontParameter;

    // For example, name "sample" with a float 0.5 is refused here as INVALID_VALUE_TYPE.
    if (takesFilePath && ! args.isString (4))
    {
        logLine ("Error: String parameter '" + paramName + "' requires string value");
        sendOSCErrorWithRequestId (paramReplyAddress, args.requestId(), "String parameter requires string value", "INVALID_VALUE_TYPE");
        return ClosingLine::skip;
    }

    // Any other name needs a float32 value; for example, name "cutoff" with a string value is
    // refused here.
    if (! takesFilePath && ! args.isFloat32 (4))
    {
        logLine ("Error: Parameter '" + paramName + "' requires float value");
        sendOSCErrorWithRequestId (paramReplyAddress, args.requestId(), "Parameter requires float value", "INVALID_VALUE_TYPE");
        return ClosingLine::skip;
    }

    bool outcome = false;

    if (paramName == sampleParameter)
    {
        const auto path = args.getString (4);
        // The category is ignored for both file-path parameters.
        outcome = pluginManager->loadSamplerSample (pluginId, path);
        logLine ((outcome ? "Loaded sample: " : "Failed to load sample: ") + path);
    }
    else if (paramName == soundFontParameter)
    {
        const auto path = args.getString (4);
        outcome = pluginManager->loadFluidSynthSoundFont (pluginId, path);
        logLine ((outcome ? "Loaded soundfont: " : "Failed to load soundfont: ") + path);
    }
    else
    {
        // Category "filter" and name "cutoff" give "filter.cutoff"; an empty category leaves plain
        // "cutoff".
        const auto fullName = category.isEmpty() ? paramName : category + "." + paramName;
        const auto value = args.getFloat32 (4);

        // Not a number, or infinite: no parameter can hold it, and once stored it would be saved
        // with the project and could reach the audio. Refused like a name the plugin does not know.
        if (! std::isfinite (value))
        {
            logLine ("Error: Parameter '" + paramName + "' value is not a finite number");
            outcome = false;
        }
        else
        {
            outcome = pluginManager->setPluginParameter (pluginId, fullName, value);
        }

        // The log shows the joined name, which is the key actually passed to the plugin manager.
        logLine (outcome ? "Set plugin parameter " + fullName + " to " + formatDouble (value)
                         : "Error: Failed to set plugin parameter " + fullName);
    }

    // State is sent only after a change that succeeded, and before the reply.
    if (outcome)
        sendWrapperState (pluginId);

    // A failed set or load replies with success false and no error code, unlike the refusals
    // above, and the handler still returns write.
    sendOSCResponseWithRequestId (paramReplyAddress, outcome, args.requestId());
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handlePluginSoundFontLoad (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    if (! (args.isString (1) && args.isString (2)))
    {
        logLine ("Error: Invalid soundfont load message format");
        sendOSCErrorWithRequestId (soundFontReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), frontendPluginId (string), soundFontPath (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto pluginId = args.getString (1);
    // An empty path is not refused here; the plugin manager decides what it does with it.
    const auto path = args.getString (2);

    logLine ("Load soundfont command received - Frontend Plugin ID: " + pluginId + ", Path: " + path);

    // An id that no wrapper holds is not told apart from a failed load.
    const auto outcome = pluginManager->loadFluidSynthSoundFont (pluginId, path);

    if (outcome)
    {
        logLine ("Successfully loaded soundfont: " + path);
        // A successful load changes the wrapper, so its state is sent before the reply.
        sendWrapperState (pluginId);
    }
    else
    {
        logLine ("Failed to load soundfont: " + path);
    }

    // The reply carries only the outcome flag, with no error text on failure.
    sendOSCResponseWithRequestId (soundFontReplyAddress, outcome, args.requestId());
    return ClosingLine::write;
}

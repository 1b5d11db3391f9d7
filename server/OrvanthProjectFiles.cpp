#include "server/Orvanth.h"

#include "plugins/framework/PluginManager.h"
#include "server/ServerLog.h"

namespace
{
    const juce::String saveReplyAddress = "/daw/project/save/response";
    const juce::String loadReplyAddress = "/daw/project/load/response";

    const juce::Identifier projectVersionProperty ("velindeVersion");

    // Paths come from another process: a relative one is taken from the current folder, as an
    // export's is, and an empty one names no file at all.
    juce::File fileFromRequestPath (const juce::String& path)
    {
        if (path.isEmpty())
            return {};

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
}

//==============================================================================
bool Orvanth::saveEdit (const juce::File& file)
{
    if (edit == nullptr)
        return false;

    engine::EditFileOperations fileOperations (*edit);

    if (fileOperations.saveAs (file, false))
        return true;

    // The front end only learns that the save failed; the reason is kept here.
    logLine ("Error: Could not save the edit to " + file.getFullPathName() + ": " + fileOperations.getLastError());
    return false;
}

bool Orvanth::loadEdit (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    // The file is read into an edit of its own first: one that does not load (not an edit file,
    // or more than an edit may hold) leaves the current edit, and whatever unsaved work it holds,
    // as it was.
    juce::String whyNot;
    auto loadedEdit = engine::loadEditFromFile (engine, file, engine::Edit::forEditing, &whyNot);

    if (loadedEdit == nullptr)
    {
        // The front end only learns that the load failed; the reason is kept here.
        logLine ("Error: Could not load the edit from " + file.getFullPathName() + ": " + whyNot);
        return false;
    }

    replaceEdit (std::move (loadedEdit));
    return true;
}

void Orvanth::replaceEdit (std::unique_ptr<engine::Edit> newEdit)
{
    jassert (newEdit != nullptr);

    if (edit != nullptr)
    {
        // The old edit stops and leaves the audio device before anything of it goes, so no audio
        // callback can reach it or its plugins while they are destroyed.
        auto& oldTransport = edit->getTransport();
        oldTransport.removeChangeListener (this);
        oldTransport.stop (false, false, true);
        deviceManager.destroyPlaybackContext (*edit);

        // Wrappers made for the old edit hold its engine plugins; they go while that edit still
        // exists, and a request naming one of their ids now finds nothing.
        pluginManager->clearAll();
    }

    edit = std::move (newEdit);
    edit->getTransport().addChangeListener (this);
}

//==============================================================================
Orvanth::ClosingLine Orvanth::handleProjectSave (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    if (! args.isString (1))
    {
        sendOSCErrorWithRequestId (saveReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), filePath (string), version (string, optional)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto path = args.getString (1);
    const auto file = fileFromRequestPath (path);
    juce::String version;

    if (args.isString (2))
    {
        version = args.getString (2);
        logLine ("Project version: " + version);
    }

    logLine ("Save project command received - Path: " + path + args.requestIdSuffix()
             + (version.isNotEmpty() ? ", Version: " + version : juce::String()));

    // An empty version keeps the one the project already has.
    if (edit != nullptr && version.isNotEmpty())
        edit->state.setProperty (projectVersionProperty, version, nullptr);

    // A missing folder (and its missing parents) is made even when there is nothing to save; a
    // folder that cannot be made shows as the save's failure.
    file.getParentDirectory().createDirectory();

    if (! saveEdit (file))
    {
        sendOSCErrorWithRequestId (saveReplyAddress, args.requestId(), "Failed to save project to " + path, "SAVE_ERROR");
        return ClosingLine::write;
    }

    sendOSCResponseWithRequestId (saveReplyAddress, true, args.requestId(), { juce::OSCArgument (path) });
    logLine ("Project saved successfully to: " + path);
    return ClosingLine::write;
}

Orvanth::ClosingLine Orvanth::handleProjectLoad (const juce::OSCMessage& message)
{
    const RequestArguments args (message);

    if (! args.isString (1))
    {
        sendOSCErrorWithRequestId (loadReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), filePath (string)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto path = args.getString (1);
    const auto file = fileFromRequestPath (path);

    logLine ("Load project command received - Path: " + path + args.requestIdSuffix());

    if (! file.existsAsFile())
    {
        sendOSCErrorWithRequestId (loadReplyAddress, args.requestId(), "File not found: " + path, "FILE_NOT_FOUND");
        return ClosingLine::skip;
    }

    if (! loadEdit (file))
    {
        sendOSCErrorWithRequestId (loadReplyAddress, args.requestId(), "Failed to load project from " + path, "LOAD_ERROR");
        return ClosingLine::write;
    }

    // The reply goes first: the front end knows the load succeeded before the state arrives.
    sendOSCResponseWithRequestId (loadReplyAddress, true, args.requestId(), { juce::OSCArgument (path) });
    logLine ("Project loaded successfully from: " + path);

    sendProjectStateViaOSC();
    return ClosingLine::write;
}

/*
 * Handles the export request: it checks the argument types, that an edit is loaded, the format and
 * the start time, then renders the edit to a WAV file. handleExport validates the request and
 * sends the reply. exportAudioToFile fills the renderer's parameters, runs the render task to
 * completion on the calling thread and reports success only when there is no error and a non-empty
 * file exists. The quality argument doubles as the sample rate, with small values mapped to a
 * default.
 */
#include "server/Orvanth.h"

#include "engine/render/Renderer.h"
#include "server/ServerLog.h"

#include <cmath>

namespace
{
    const juce::String exportAddress = "/daw/export";
    const juce::String exportReplyAddress = "/daw/export/response";

    // Qualities at or below this are not taken as a rate: 320 renders at 44100 Hz, while 48000
    // renders at 48000 Hz.
    constexpr int lowestQualityTakenAsRate = 1000;
    constexpr double defaultExportSampleRate = 44100.0;
    constexpr int exportBitDepth = 16;
    constexpr int exportBlockSize = 512;

    // Above this a "quality" would render gigabytes per second of music: refused.
    constexpr int highestExportSampleRate = 384000;

    // Lets wav, mp3 and flac past the request check, but exportAudioToFile renders only wav. An
    // mp3 or flac request therefore fails later with EXPORT_ERROR instead of INVALID_FORMAT.
    bool isAcceptedFormat (const juce::String& format)
    {
        return format == "wav" || format == "mp3" || format == "flac";
    }
}

Orvanth::ClosingLine Orvanth::handleExport (const juce::OSCMessage& message)
{
    const RequestArguments args (message);
    logLine ("Export audio command received" + args.withRequestIdSuffix());

    // After the optional id, five arguments are expected in order: path and format as strings,
    // then quality, start and end as numbers.
    if (args.size() < 5 || ! args.isString (1) || ! args.isString (2)
         || ! args.isNumber (3) || ! args.isNumber (4) || ! args.isNumber (5))
    {
        sendOSCErrorWithRequestId (exportReplyAddress, args.requestId(),
                                   "Invalid message format. Expected: [requestId (optional), filePath (string), format (string), quality (int), startTime (float), endTime (float)]",
                                   "INVALID_MESSAGE_FORMAT");
        return ClosingLine::write;
    }

    const auto filePath = args.getString (1);
    const auto format = args.getString (2);
    const auto quality = args.getNumberAsInt (3);
    const auto start = args.getNumberAsFloat (4);
    const auto end = args.getNumberAsFloat (5);

    logLine ("Export parameters - Path: " + filePath + ", Format: " + format + ", Quality: " + juce::String (quality)
             + ", Start: " + formatDouble (start) + ", End: " + formatDouble (end));

    if (edit == nullptr)
    {
        sendOSCErrorWithRequestId (exportReplyAddress, args.requestId(),
                                   "No edit is currently loaded. Create a new project or load an existing one first.",
                                   "NO_EDIT_LOADED");
        // Refusals after the parameter log return skip, so the dispatcher does not write its
        // closing line for them.
        return ClosingLine::skip;
    }

    if (! isAcceptedFormat (format))
    {
        sendOSCErrorWithRequestId (exportReplyAddress, args.requestId(),
                                   "Unsupported format '" + format + "'. Supported formats: wav, mp3, flac",
                                   "INVALID_FORMAT");
        return ClosingLine::skip;
    }

    // A start that is not a number is no more a place in the edit than a negative one.
    if (start < 0.0f || std::isnan (start))
    {
        sendOSCErrorWithRequestId (exportReplyAddress, args.requestId(),
                                   "Start time cannot be negative: " + formatJuceFloat (start),
                                   "INVALID_PARAMETER");
        return ClosingLine::skip;
    }

    // Every render failure is answered as EXPORT_ERROR with only the path; the cause appears only
    // in the log.
    if (! exportAudioToFile (filePath, format, quality, start, end))
    {
        sendOSCErrorWithRequestId (exportReplyAddress, args.requestId(), "Failed to export audio to " + filePath, "EXPORT_ERROR");
        return ClosingLine::write;
    }

    sendOSCResponseWithRequestId (exportReplyAddress, true, args.requestId(), { juce::OSCArgument (filePath) });
    logLine ("Export completed successfully to: " + filePath);
    return ClosingLine::write;
}

bool Orvanth::exportAudioToFile (const juce::String& path, const juce::String& format, int quality, float start, float end)
{
    try
    {
        if (edit == nullptr)
        {
            logLine ("Error: No edit loaded for export");
            return false;
        }

        logLine ("Starting audio export to: " + path);

        const engine::Edit::ScopedRenderStatus renderStatus (*edit, true);
        engine::Renderer::Parameters parameters (*edit);
        // A relative path is resolved against the process's working directory.
        parameters.destFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);

        const auto folder = parameters.destFile.getParentDirectory();

        // The folder is created before the format and rate checks, so a refused export can still
        // leave a new empty folder behind.
        if (! folder.exists() && ! folder.createDirectory())
        {
            logLine ("Error: Could not create output directory");
            return false;
        }

        if (format != "wav")
        {
            logLine ("Error: Only WAV format is currently supported");
            return false;
        }

        // 384000 is accepted; 384001 is refused.
        if (quality > highestExportSampleRate)
        {
            logLine ("Error: Sample rate " + juce::String (quality) + " is above the highest supported rate of "
                     + juce::String (highestExportSampleRate));
            return false;
        }

        parameters.audioFormat = engine.getAudioFileFormatManager().getWavFormat();
        // The bit depth and block size are fixed whatever the request asks.
        parameters.sampleRateForAudio = quality <= lowestQualityTakenAsRate ? defaultExportSampleRate : (double) quality;
        parameters.bitDepth = exportBitDepth;

        // An end that is negative, beyond the edit or not a number means the edit's end.
        const auto length = edit->getLength().inSeconds();
        // With a 120-second edit, an end of -1 or 200 renders to 120, and an end of 60 renders to
        // 60.
        const auto endSeconds = (end < 0.0f || end > length || ! std::isfinite (end)) ? length : (double) end;
        // A start after the end leaves nothing to render (rather than the stretch between them
        // backwards): the render then fails and says so.
        parameters.time = engine::TimeRange (engine::TimePosition::fromSeconds (start),
                                             engine::TimePosition::fromSeconds (juce::jmax ((double) start, endSeconds)));
        parameters.blockSizeForAudio = exportBlockSize;
        parameters.usePlugins = true;

        parameters.tracksToDo.clear();
        // Marks every track in the edit by index, from 0 to the track count minus one.
        parameters.tracksToDo.setRange (0, engine::getAllTracks (*edit).size(), true);

        juce::String error;
        bool succeeded = false;

        if (auto task = engine::render_utils::createRenderTask (parameters, "Audio Export", nullptr, nullptr))
        {
            logLine ("Render task created successfully");

            // Runs the render on this thread until the job reports it is done, so the OSC reply is
            // sent only after the file is written.
            while (task->runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain)
            {
            }

            // A task error is kept even if a file exists, so it decides the result on its own.
            if (task->errorMessage.isNotEmpty())
            {
                error = task->errorMessage;
                logLine ("Render task error: " + error);
            }

            // A file left from an earlier export does not make a failed render a success.
            const auto& file = parameters.destFile;

            if (error.isEmpty() && file.existsAsFile() && file.getSize() > 0)
            {
                logLine ("Render completed successfully - file size: " + juce::String (file.getSize()) + " bytes");
                succeeded = true;
            }
            else if (error.isEmpty())
            {
                logLine ("Render completed but no file created");
                error = "Render completed but no output file was created";
            }
        }
        else
        {
            error = "Failed to create render task";
            logLine ("ERROR: " + error);
        }

        if (succeeded)
        {
            logLine ("Audio exported successfully to: " + path);
            return true;
        }

        logLine ("Audio export failed: " + error);
        return false;
    }
    catch (const std::exception& e)
    {
        logLine ("Exception during audio export: " + juce::String (e.what()));
        return false;
    }
    catch (...)
    {
        logLine ("Unknown exception during audio export");
        return false;
    }
}

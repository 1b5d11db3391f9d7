/*
 * Sets the process up and takes it down in reverse order: initialise installs the quit signals and
 * a log forwarder, in headless mode makes the start-up thread the message thread, and then creates
 * the server with a new edit; shutdown destroys the server before releasing the forwarder and
 * uninstalling the signals.
 */
#include "server/Application.h"

#include "logging/JuceLogForwarder.h"
#include "logging/LogLineQueue.h"

#include "server/DockIcon.h"
#include "server/Orvanth.h"
#include "server/QuitSignals.h"
#include "server/ServerLog.h"

Application::Application() = default;
Application::~Application() = default;

const juce::String Application::getApplicationName()
{
    return "Orvanth";
}

const juce::String Application::getApplicationVersion()
{
    return "1.0.0";
}

bool Application::isHeadlessCommandLine (const juce::String& commandLine)
{
    return commandLine.contains ("--headless") || commandLine.contains ("--no-ui");
}

void Application::initialise (const juce::String& commandLine)
{
    QuitSignals::install();
    juceLog = std::make_unique<JuceLogForwarder>();

    const auto headless = isHeadlessCommandLine (commandLine);

    if (headless)
    {
        // Done before the server is created, so the server is built on the thread JUCE now treats
        // as the message thread.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        hideDockIcon();
        juce::Desktop::getInstance().setOrientationsEnabled (juce::Desktop::upright);
    }

    server = std::make_unique<Orvanth>();
    server->createNewEdit();

    logLine (headless ? "Orvanth started in headless mode" : "Orvanth started in GUI mode");
}

void Application::shutdown()
{
    logLine ("Orvanth shutting down");
    server.reset();

    // What the players' synthesizers said while they were taken down.
    LogLineQueue::forLibraries().drainInto (DAWLogger::getInstance());
    juceLog.reset();
    QuitSignals::uninstall();
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class JuceLogForwarder;
class Orvanth;

/** The process's application object: creates the server at start-up and destroys it at shutdown.
    There is no window in either mode; headless mode only makes the start-up thread the message
    thread and hides the dock icon.
*/
class Application  : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    // "--headless" or "--no-ui" anywhere in the command line, case-sensitive.
    static bool isHeadlessCommandLine (const juce::String& commandLine);

private:
    std::unique_ptr<JuceLogForwarder> juceLog;
    std::unique_ptr<Orvanth> server;
};

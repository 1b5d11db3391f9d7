#pragma once

#include <juce_core/juce_core.h>

/** Sends what JUCE and the engine write with juce::Logger::writeToLog to the process's log
    instead of standard error, which a front end that reads only OSC never drains: a full pipe
    there would stop the message thread at its next warning, the save at quit among them.
    Installed for as long as the object lives.
*/
class JuceLogForwarder final : public juce::Logger
{
public:
    JuceLogForwarder();
    ~JuceLogForwarder() override;

private:
    void logMessage (const juce::String& message) override;

    JUCE_DECLARE_NON_COPYABLE (JuceLogForwarder)
};

/*
 * Routes juce::Logger output to the process-wide DAWLogger for as long as this object is
 * installed.
 */
#include "logging/JuceLogForwarder.h"

#include "logging/DAWLogger.h"

JuceLogForwarder::JuceLogForwarder()
{
    juce::Logger::setCurrentLogger (this);
}

JuceLogForwarder::~JuceLogForwarder()
{
    // Clears the hook only if no other logger has replaced this one.
    if (juce::Logger::getCurrentLogger() == this)
        juce::Logger::setCurrentLogger (nullptr);
}

void JuceLogForwarder::logMessage (const juce::String& message)
{
    DAWLogger::getInstance().log (message.toStdString());
}

#pragma once

#include <juce_events/juce_events.h>

namespace engine
{

/** The background thread that fills the buffered readers of real-time playback.

    One per process: take it with juce::SharedResourcePointer<AudioFileReadThread>.
*/
class AudioFileReadThread  : public juce::TimeSliceThread
{
public:
    AudioFileReadThread()  : juce::TimeSliceThread ("Audio file reading")
    {
        startThread (juce::Thread::Priority::high);
    }

    ~AudioFileReadThread() override
    {
        stopThread (2000);
    }
};

} // namespace engine

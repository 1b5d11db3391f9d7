#pragma once

/** FluidSynth writes its messages to standard error from whichever thread calls it, the render
    among them, where a reader that has stopped reading would stall the audio. This routes every
    level into the library log queue (LogLineQueue::forLibraries), which the message thread
    writes to the log. The setting is process-wide; it is made once, however often this is
    called, and must be made before any synthesizer exists.
*/
void routeFluidSynthLogToQueue();

/*
 * Sends FluidSynth's log messages of every level into the library log queue, each tagged with its
 * level's prefix, in place of standard error. The routing is installed once per process.
 */
#include "plugins/instruments/FluidSynthLog.h"

#include "logging/LogLineQueue.h"

#include <fluidsynth.h>

namespace
{
const char* prefixFor (int level) noexcept
{
    switch (level)
    {
        case FLUID_PANIC: return "FluidSynth panic: ";
        case FLUID_ERR:   return "FluidSynth error: ";
        case FLUID_WARN:  return "FluidSynth warning: ";
        case FLUID_INFO:  return "FluidSynth info: ";
        default:          return "FluidSynth debug: ";
    }
}

void queueLine (int level, const char* message, void*)
{
    if (message == nullptr)
        return;

    LogLineQueue::forLibraries().push (prefixFor (level), message);
}
} // namespace

void routeFluidSynthLogToQueue()
{
    // C++ runs a function-local static initializer once, even under concurrent first calls, so the
    // handlers are set only once.
    static const bool routed = []
    {
        // Made here, on the calling thread, not first on the render.
        LogLineQueue::forLibraries();

        for (const int level : { FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG })
            fluid_set_log_function (level, queueLine, nullptr);

        return true;
    }();

    (void) routed;
}

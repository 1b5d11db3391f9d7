/*
 * The signal handler writes one byte into a pipe whose read end the Linux event loop watches, and
 * the callback there drains the pipe and requests the quit on the message thread. Both ends stay
 * at -1 while nothing is installed.
 */
#include "server/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    int quitPipe[2] = { -1, -1 };

    void onQuitSignal (int)
    {
        // write may change errno, and the interrupted code must find errno as it left it.
        const auto savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
        errno = savedErrno;
    }

    void drainPipe (int fd)
    {
        char buffer[64];

        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {
        }
    }

    void setHandler (void (*handler) (int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGTERM, &action, nullptr);
        sigaction (SIGINT, &action, nullptr);
    }
}

void QuitSignals::install()
{
    if (quitPipe[0] >= 0)
        return;

    if (::pipe (quitPipe) != 0)
        return;

    // Both ends are non-blocking, so the handler never waits on a full pipe and drainPipe stops
    // once the pipe is empty.
    for (auto fd : quitPipe)
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [] (int fd)
    {
        drainPipe (fd);

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    setHandler (onQuitSignal);
}

void QuitSignals::uninstall()
{
    if (quitPipe[0] < 0)
        return;

    // Default handling is restored first, so no signal writes to a pipe that is about to be
    // closed.
    setHandler (SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
    ::close (quitPipe[0]);
    ::close (quitPipe[1]);
    quitPipe[0] = quitPipe[1] = -1;
}

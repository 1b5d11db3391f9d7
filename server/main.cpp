#include "server/Application.h"

#include <csignal>

namespace
{
// A reader of our standard output or error that goes away costs the log its echo, never the
// process its life: with SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE.
// Set before every other initialiser of the program, since the first log lines are written while
// plugin types register themselves, before main.
[[gnu::constructor (101)]] void ignoreBrokenPipes()
{
    std::signal (SIGPIPE, SIG_IGN);
}
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new Application();
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}

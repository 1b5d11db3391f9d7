#include "tests/support/JackDummyServer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace orvanth::test
{
namespace
{
std::atomic<int> instanceCounter { 0 };

std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        if (! line.empty())
            lines.push_back (line);
    return lines;
}
} // namespace

JackDummyServer::JackDummyServer (Options optionsToUse) : options (std::move (optionsToUse))
{
    if (options.name.empty())
        options.name = "orvanth-test-" + std::to_string (::getpid()) + "-" + std::to_string (++instanceCounter);
}

JackDummyServer::~JackDummyServer()
{
    stop();
}

std::vector<std::pair<std::string, std::string>> JackDummyServer::clientEnvironment() const
{
    return { { "JACK_DEFAULT_SERVER", options.name }, { "JACK_NO_START_SERVER", "1" } };
}

void JackDummyServer::exportToThisProcess() const
{
    for (const auto& [key, value] : clientEnvironment())
        ::setenv (key.c_str(), value.c_str(), 1);
}

bool JackDummyServer::start (Milliseconds timeout)
{
    // The dummy driver sleeps this long between cycles; it must match the period or its clock
    // runs at the wrong speed.
    const auto cycleMicroseconds = std::lround (options.period * 1.0e6 / options.sampleRate);

    // A test that crashes never stops its server; setpriv makes the server die with it, or left
    // over servers pile up until JACK refuses to start another.
    std::vector<std::string> arguments;

    if (::access ("/usr/bin/setpriv", X_OK) == 0)
        arguments = { "/usr/bin/setpriv", "--pdeathsig", "TERM" };

    arguments.insert (arguments.end(), {
        "jackd", options.realtime ? "--realtime" : "--no-realtime", "--name", options.name, "--timeout", std::to_string (options.clientTimeoutMs),
    });

    if (options.portMax > 0)
        arguments.insert (arguments.end(), { "--port-max", std::to_string (options.portMax) });

    arguments.insert (arguments.end(), {
        "-d", "dummy", "-r", std::to_string (options.sampleRate), "-p", std::to_string (options.period),
        "-w", std::to_string (cycleMicroseconds)
    });

    if (! process.start (arguments, ChildProcess::environmentWith (clientEnvironment())))
    {
        lastError = process.getLastError() + " (is the jackd2 package installed?)";
        return false;
    }

    // jackd announces nothing when it is ready: its socket appears first, then a client can
    // list the driver's ports. Polled further apart as time goes on, so that on a busy machine
    // the polling adds little load; a client turned away for want of time is simply tried again.
    const auto socketsFolder = std::filesystem::path ("/dev/shm");
    const auto socket = socketsFolder / ("jack_" + options.name + "_" + std::to_string (::geteuid()) + "_0");
    const auto promiscuousSocket = socketsFolder / ("jack_" + options.name + "_0"); // JACK_PROMISCUOUS_SERVER
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = Milliseconds (10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (! process.isRunning())
        {
            lastError = "jackd ended early: " + getServerOutput();
            return false;
        }
        std::error_code error;
        const bool listening = std::filesystem::exists (socket, error) || std::filesystem::exists (promiscuousSocket, error);
        if (listening && acceptsClients())
            return true;
        std::this_thread::sleep_for (pause);
        pause = std::min (pause * 2, Milliseconds (200));
    }

    lastError = "jackd did not accept clients in time: " + getServerOutput();
    stop();
    return false;
}

bool JackDummyServer::acceptsClients() const
{
    // The driver's own ports: they exist once the server runs its cycle.
    for (const auto& port : listPorts())
        if (port.rfind ("system:", 0) == 0)
            return true;
    return false;
}

std::vector<std::string> JackDummyServer::listPorts() const
{
    const auto result = runCommand ({ "jack_lsp", "--server", options.name },
                                    ChildProcess::environmentWith (clientEnvironment()), Milliseconds (10000));
    if (! result.succeeded())
        return {};
    return linesOf (result.output);
}

ExitStatus JackDummyServer::stop (Milliseconds timeout)
{
    if (process.getPid() <= 0)
        return {};

    const auto status = process.stop (timeout);
    if (status.killedAfterTimeout)
        removeSharedMemoryLeftovers();
    return status;
}

ExitStatus JackDummyServer::kill (int signalNumber, Milliseconds timeout)
{
    if (process.getPid() <= 0)
        return {};

    process.sendSignal (signalNumber);
    auto status = process.waitForExit (timeout);

    if (! status)
        status = process.stop (timeout);

    removeSharedMemoryLeftovers();
    return *status;
}

void JackDummyServer::sendSignal (int signalNumber) const
{
    if (const auto pid = process.getPid(); pid > 0)
        ::kill (pid, signalNumber);
}

bool JackDummyServer::changePeriod (int frames)
{
    const auto result = runCommand ({ "jack_bufsize", std::to_string (frames) },
                                    ChildProcess::environmentWith (clientEnvironment()), Milliseconds (10000));
    if (! result.succeeded())
    {
        lastError = "jack_bufsize failed: " + result.output + result.error;
        return false;
    }
    options.period = frames;
    return true;
}

void JackDummyServer::removeSharedMemoryLeftovers() const
{
    // A killed jackd leaves its sockets and semaphores named after the server in /dev/shm.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/dev/shm", error))
    {
        const auto name = entry.path().filename().string();
        const bool ours = name.rfind ("jack_" + options.name + "_", 0) == 0
                          || (name.rfind ("jack_sem.", 0) == 0 && name.find ("_" + options.name + "_") != std::string::npos);
        if (ours)
            std::filesystem::remove (entry.path(), error);
    }
}
} // namespace orvanth::test

#include "tests/support/ProcessMemory.h"

#include <fstream>
#include <string>

namespace orvanth::test
{
std::optional<double> peakResidentMb (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return std::nullopt;
}

bool restartPeak (pid_t pid)
{
    std::ofstream clear ("/proc/" + std::to_string (pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}
} // namespace orvanth::test

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <stdlib.h>

// The tests read what this process's logger wrote, so the logger must write into a folder of
// this process's own. It comes into being during static initialisation (the test wrappers
// register themselves and log), so TMPDIR is set by a constructor that runs before every
// ordinary static initialiser of the program.
namespace
{
char privateFolder[64] = {};

void removePrivateFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all (privateFolder, ignored);
}

__attribute__ ((constructor (101))) void usePrivateLogFolder()
{
    char pattern[] = "/tmp/orvanth-plugin-tests-XXXXXX";

    if (mkdtemp (pattern) == nullptr)
        return;

    std::snprintf (privateFolder, sizeof (privateFolder), "%s", pattern);
    setenv ("TMPDIR", privateFolder, 1);
    unsetenv ("NODE_ENV");

    // Registered first, so it runs last: after the logger has gone.
    std::atexit (removePrivateFolder);
}
} // namespace

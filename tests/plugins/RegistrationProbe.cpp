#include "plugins/framework/PluginFactory.h"

#include <iostream>

// Linked with wrapper units exactly as the server is: their registrars run before main, and the
// logger echoes each registration on standard output. Then it lists what the registry holds.
int main()
{
    for (const auto& name : PluginFactory::getAvailablePluginTypes())
        std::cout << "registry: " << name << std::endl;

    return 0;
}

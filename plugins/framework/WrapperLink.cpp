#include "plugins/framework/WrapperLink.h"

#include <thread>

WrapperLink::WrapperLink (BasePlugin& wrapper) noexcept
    : target (&wrapper)
{
}

WrapperLink::~WrapperLink()
{
    jassert (accessesInProgress.load() == 0);
}

// Both sides use sequentially consistent operations: an Access either registers itself before
// sever() clears the target (and is then waited for) or reads the cleared target.
WrapperLink::Access::Access (const WrapperLink* linkToUse) noexcept
    : link (linkToUse)
{
    if (link == nullptr)
        return;

    link->accessesInProgress.fetch_add (1);
    wrapper = link->target.load();

    // Found nothing: nothing to hold, so nothing for sever() to wait for.
    if (wrapper == nullptr)
    {
        link->accessesInProgress.fetch_sub (1);
        link = nullptr;
    }
}

WrapperLink::Access::~Access()
{
    if (link != nullptr)
        link->accessesInProgress.fetch_sub (1);
}

void WrapperLink::sever() noexcept
{
    target.store (nullptr);

    // A render that is already inside the wrapper finishes its block first; blocks are short.
    while (accessesInProgress.load() != 0)
        std::this_thread::yield();
}

bool WrapperLink::isLinked() const noexcept
{
    return target.load() != nullptr;
}

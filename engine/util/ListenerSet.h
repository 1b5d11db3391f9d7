#pragma once

#include <algorithm>
#include <vector>

namespace engine
{

// Listeners told synchronously on the message thread. A listener may add or remove listeners
// (itself included) from inside a callback; one removed during a call is not called afterwards.
template <typename ListenerType>
class ListenerSet
{
public:
    void add (ListenerType* l)
    {
        if (l != nullptr && ! contains (l))
            listeners.push_back (l);
    }

    void remove (ListenerType* l)
    {
        listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
    }

    bool contains (ListenerType* l) const
    {
        return std::find (listeners.begin(), listeners.end(), l) != listeners.end();
    }

    template <typename Callback>
    void call (Callback&& callback)
    {
        if (listeners.empty())
            return;

        auto snapshot = listeners;

        for (auto* l : snapshot)
            if (contains (l))
                callback (*l);
    }

private:
    std::vector<ListenerType*> listeners;
};

} // namespace engine

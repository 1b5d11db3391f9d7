#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class BasePlugin;

// The one safe road from an engine plugin back to the wrapper that created it.
//
// An engine plugin may outlive its wrapper (the track's list and the playback graph hold their own
// references), so it must never keep a plain wrapper pointer. It keeps this counted link instead
// and enters the wrapper only through an Access. Severing the link (done before any wrapper is
// destroyed) makes later accesses find nothing and waits for the accesses already inside.
//
// Lock-free on the reading side: an audio callback never blocks here.
class WrapperLink : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WrapperLink>;

    explicit WrapperLink (BasePlugin& wrapper) noexcept;
    ~WrapperLink() override;

    // While it holds the wrapper, the wrapper cannot be destroyed; empty once the link is severed.
    // Usable from any thread; keep it no longer than one callback.
    class Access
    {
    public:
        explicit Access (const WrapperLink* link) noexcept;
        ~Access();

        Access (const Access&) = delete;
        Access& operator= (const Access&) = delete;

        BasePlugin* get() const noexcept { return wrapper; }
        explicit operator bool() const noexcept { return wrapper != nullptr; }

        // The wrapper as its concrete class, or null when severed or of another class.
        template <typename WrapperType>
        WrapperType* as() const noexcept { return dynamic_cast<WrapperType*> (wrapper); }

    private:
        const WrapperLink* link = nullptr;
        BasePlugin* wrapper = nullptr;
    };

    // From now on no Access finds the wrapper; returns once every Access that found it has ended.
    // Must not be called while this thread holds an Access, nor while holding a lock that a
    // render inside the wrapper takes.
    void sever() noexcept;

    bool isLinked() const noexcept;

private:
    std::atomic<BasePlugin*> target;
    mutable std::atomic<int> accessesInProgress { 0 };

    JUCE_DECLARE_NON_COPYABLE (WrapperLink)
};

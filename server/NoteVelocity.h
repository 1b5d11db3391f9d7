#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Requests carry a note's velocity from 0.0 to 1.0; the document stores MIDI's 0 to 127. The
// stored value is the request's value times 127 in single precision, truncated (1.0 gives 127,
// 0.5 gives 63); readers report the stored value divided by 127.
namespace NoteVelocity
{
    static constexpr float maximumStored = 127.0f;

    // Values outside 0.0 to 1.0 (and NaN) are held to the stored range, so the conversion to an
    // integer is always defined.
    inline int toStored (float requestValue) noexcept
    {
        const auto scaled = requestValue * maximumStored;

        if (! (scaled > 0.0f))
            return 0;

        return (int) juce::jmin (scaled, maximumStored);
    }

    inline float toRequestValue (int storedVelocity) noexcept
    {
        return (float) storedVelocity / maximumStored;
    }
}

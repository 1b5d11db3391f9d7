/*
 * Resolves 1-based argument numbers against the message through one offset fixed at construction.
 * Every type test and getter goes through argument(), which gives null for any number out of
 * range.
 */
#include "server/RequestArguments.h"

#include <cmath>
#include <limits>

std::optional<juce::String> extractRequestIdFrom (const juce::OSCMessage& message)
{
    // An empty string still counts as an id and shifts every argument by one.
    if (message.size() > 0 && message[0].isString())
        return message[0].getString();

    return std::nullopt;
}

RequestArguments::RequestArguments (const juce::OSCMessage& messageToRead)
    : message (messageToRead),
      id (extractRequestIdFrom (messageToRead)),
      offset (id.has_value() ? 1 : 0)
{
}

int RequestArguments::size() const noexcept
{
    // Without an id this is the full count; an empty message gives 0.
    return message.size() - offset;
}

const juce::OSCArgument* RequestArguments::argument (int n) const noexcept
{
    // With an id, argument 1 is message[1]; without one, it is message[0]. An n of 0 or less is
    // refused before indexing.
    const auto index = offset + n - 1;

    if (n < 1 || index >= message.size())
        return nullptr;

    return &message[index];
}

bool RequestArguments::has (int n) const noexcept
{
    return argument (n) != nullptr;
}

bool RequestArguments::isString (int n) const noexcept
{
    auto* arg = argument (n);
    return arg != nullptr && arg->isString();
}

bool RequestArguments::isInt32 (int n) const noexcept
{
    auto* arg = argument (n);
    return arg != nullptr && arg->isInt32();
}

bool RequestArguments::isFloat32 (int n) const noexcept
{
    auto* arg = argument (n);
    return arg != nullptr && arg->isFloat32();
}

bool RequestArguments::isNumber (int n) const noexcept
{
    return isInt32 (n) || isFloat32 (n);
}

juce::String RequestArguments::getString (int n) const
{
    return isString (n) ? argument (n)->getString() : juce::String();
}

int RequestArguments::getInt32 (int n) const noexcept
{
    return isInt32 (n) ? argument (n)->getInt32() : 0;
}

float RequestArguments::getFloat32 (int n) const noexcept
{
    return isFloat32 (n) ? argument (n)->getFloat32() : 0.0f;
}

float RequestArguments::getNumberAsFloat (int n) const noexcept
{
    return isInt32 (n) ? (float) getInt32 (n) : getFloat32 (n);
}

int RequestArguments::getNumberAsInt (int n) const noexcept
{
    if (isInt32 (n))
        return getInt32 (n);

    // A float beyond the int range (or NaN) would make the conversion undefined.
    const auto value = getFloat32 (n);

    if (std::isnan (value))
        return 0;

    // The upper bound is the largest float below 2^31, because the float nearest INT_MAX rounds up
    // to 2^31, which does not fit an int. The lower bound, -2^31, is exact as a float.
    return (int) juce::jlimit ((float) std::numeric_limits<int>::min(), 2147483520.0f, value);
}

bool RequestArguments::getNumberAsFlag (int n) const noexcept
{
    // A missing or non-number argument falls through to getFloat32's 0.0 and gives false.
    return isInt32 (n) ? getInt32 (n) != 0 : getFloat32 (n) != 0.0f;
}

juce::String RequestArguments::withRequestIdSuffix() const
{
    return id.has_value() ? " with request ID: " + *id : juce::String();
}

juce::String RequestArguments::requestIdSuffix() const
{
    return id.has_value() ? ", Request ID: " + *id : juce::String();
}

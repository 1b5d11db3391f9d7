#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace orvanth::test
{
using OscBlob = std::vector<std::uint8_t>;

// One OSC 1.0 argument: int32 ('i'), float32 ('f'), string ('s') or blob ('b').
using OscArgument = std::variant<std::int32_t, float, std::string, OscBlob>;

struct OscMessage
{
    std::string address;
    std::vector<OscArgument> arguments;

    OscMessage() = default;
    OscMessage (std::string addressToUse, std::vector<OscArgument> args = {})
        : address (std::move (addressToUse)), arguments (std::move (args)) {}

    // "ifsb"-style tags, without the leading comma.
    std::string typeTags() const;
    size_t size() const { return arguments.size(); }

    bool isInt (size_t index) const;
    bool isFloat (size_t index) const;
    bool isString (size_t index) const;
    bool isBlob (size_t index) const;

    // Read an argument of the expected type; nullopt when absent or of another type.
    std::optional<std::int32_t> intAt (size_t index) const;
    std::optional<float> floatAt (size_t index) const;
    std::optional<std::string> stringAt (size_t index) const;
    std::optional<OscBlob> blobAt (size_t index) const;

    // Readable form for failure messages: /addr ,ifs 1 0.5 "text" blob[3]
    std::string toString() const;

    bool operator== (const OscMessage&) const = default;
};

void PrintTo (const OscMessage& message, std::ostream* os);

// Wire format (OSC 1.0): big-endian numbers, strings and blobs padded to four bytes.
std::vector<std::uint8_t> encodeOscMessage (const OscMessage& message);

// Decodes one message; nullopt for anything malformed, a bundle, or an unknown type tag.
std::optional<OscMessage> decodeOscMessage (const std::uint8_t* data, size_t size);
inline std::optional<OscMessage> decodeOscMessage (const std::vector<std::uint8_t>& bytes)
{
    return decodeOscMessage (bytes.data(), bytes.size());
}

// Decodes a message or a bundle (flattened, nested bundles included); empty when malformed.
std::vector<OscMessage> decodeOscPacket (const std::uint8_t* data, size_t size);
} // namespace orvanth::test

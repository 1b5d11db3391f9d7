/*
 * Turns property text read from a document back into the kind the engine stores. A table picks
 * integer, real, flag or text by tree type and property, and each kind's parser returns a value
 * only when writing that value would give back the exact text. storedValueFromText does this
 * directly; StoredKindRestorer does the same for one document, remembers its answers for decimal
 * texts and copies every resulting string out of the parser's storage.
 */
#include "engine/edit/StoredPropertyKinds.h"

#include "engine/EngineIds.h"

#include <charconv>

namespace engine
{

namespace
{
    enum class Kind
    {
        text,
        integer,
        real,
        flag
    };

    // What the engine's own setters write (MidiNote, the clips, MidiList, Track, TransportControl).
    Kind kindOf (const juce::Identifier& type, const juce::Identifier& property) noexcept
    {
        // One property name can have a different kind under a different type: "mute" is a flag on
        // clips and tracks, and "p" under anything but a NOTE stays text.
        if (type == IDs::NOTE)
        {
            if (property == IDs::b || property == IDs::l)
                return Kind::real;

            if (property == IDs::p || property == IDs::v || property == IDs::c || property == IDs::m)
                return Kind::integer;
        }
        else if (type == IDs::MIDICLIP || type == IDs::WAVECLIP)
        {
            if (property == IDs::start || property == IDs::length || property == IDs::offset
                || property == IDs::loopLength || property == IDs::loopLengthBeats)
                return Kind::real;

            if (property == IDs::loops)
                return Kind::integer;

            if (property == IDs::mute)
                return Kind::flag;
        }
        else if (type == IDs::SEQUENCE)
        {
            if (property == IDs::channel)
                return Kind::integer;
        }
        else if (type == IDs::TRACK)
        {
            if (property == IDs::mute || property == IDs::solo)
                return Kind::flag;
        }
        else if (type == IDs::TRANSPORT)
        {
            if (property == IDs::position || property == IDs::loopPoint1 || property == IDs::loopPoint2)
                return Kind::real;

            if (property == IDs::looping)
                return Kind::flag;
        }

        // Any pair not listed falls to text, so an unknown property keeps the text it was read as.
        return Kind::text;
    }

    // The view covers the string's UTF-8 bytes without the terminator and is valid only while the
    // string lives.
    std::string_view bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // The int when the text is exactly how juce::String writes it (no sign but '-', no leading
    // zeros, no spaces, in range).
    juce::var integerFromText (const juce::String& text)
    {
        const auto bytes = bytesOf (text);
        int value = 0;
        // from_chars rejects a leading '+', a space or an out-of-range number, and the end check
        // refuses trailing text such as "5x".
        const auto [end, error] = std::from_chars (bytes.data(), bytes.data() + bytes.size(), value);

        if (error != std::errc() || end != bytes.data() + bytes.size())
            return text;

        char written[16];
        const auto result = std::to_chars (written, written + sizeof (written), value);

        // Writing the value again catches what from_chars accepts but juce::String would never
        // write: "07" parses as 7 but writes as "7", so it stays text.
        if (std::string_view (written, (size_t) (result.ptr - written)) != bytes)
            return text;

        return value;
    }

    // The double when writing it gives the text back (juce::var writes doubles as properties are
    // saved).
    std::optional<double> exactReal (const juce::String& text)
    {
        const juce::var value (text.getDoubleValue());

        if (value.toString() != text)
            return std::nullopt;

        return static_cast<double> (value);
    }

    juce::var flagFromText (const juce::String& text)
    {
        // Only "1" and "0", as setMute writes them, become flags; "true" stays text.
        if (text == "1")    return true;
        if (text == "0")    return false;
        return text;
    }
}

juce::var storedValueFromText (const juce::Identifier& treeType, const juce::Identifier& property, const juce::String& text)
{
    switch (kindOf (treeType, property))
    {
        case Kind::integer:     return integerFromText (text);
        case Kind::flag:        return flagFromText (text);
        case Kind::real:
            if (auto value = exactReal (text))
                return *value;

            return text;

        case Kind::text:
            break;
    }

    return text;
}

juce::var StoredKindRestorer::realFromText (const juce::String& text)
{
    const auto bytes = bytesOf (text);
    std::optional<double> value;

    if (auto known = realTexts.find (bytes); known != realTexts.end())
    {
        value = known->second;
    }
    else
    {
        value = exactReal (text);

        // Failures are remembered too, as an empty optional. Once the bound is reached, new texts
        // are still checked but no longer stored.
        if (realTexts.size() < maximumRememberedTexts)
            realTexts.emplace (bytes, value);
    }

    if (value)
        return *value;

    return text;
}

juce::var StoredKindRestorer::valueFor (const juce::Identifier& treeType, const juce::Identifier& property, const juce::String& text)
{
    switch (kindOf (treeType, property))
    {
        // Unlike storedValueFromText, every result here passes through keptApart, so no string the
        // parser made is kept.
        case Kind::integer:     return keptApart (integerFromText (text));
        case Kind::real:        return keptApart (realFromText (text));
        case Kind::flag:        return keptApart (flagFromText (text));
        case Kind::text:        break;
    }

    return keptApart (text);
}

juce::var StoredKindRestorer::keptApart (juce::var value)
{
    // A string the parser made sits among the document's own allocations: kept, it would pin
    // their pages after the document is gone. A copy is made beside the tree.
    if (value.isString())
        return juce::String (value.toString().getCharPointer());

    // Numbers and flags hold no reference to the parser's memory, so they are returned as they
    // are.
    return value;
}

} // namespace engine

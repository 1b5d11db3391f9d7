#include "engine/edit/StoredPropertyKinds.h"

#include "engine/EngineIds.h"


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

        return Kind::text;
    }

    juce::var valueOfKind (Kind kind, const juce::String& text)
    {
        switch (kind)
        {
            case Kind::integer:
            {
                const auto value = text.getIntValue();
                return juce::String (value) == text ? juce::var (value) : juce::var (text);
            }

            case Kind::real:
            {
                const juce::var value (text.getDoubleValue());
                return value.toString() == text ? value : juce::var (text);
            }

            case Kind::flag:
                if (text == "1")    return true;
                if (text == "0")    return false;
                return text;

            case Kind::text:
                break;
        }

        return text;
    }
}

juce::var storedValueFromText (const juce::Identifier& treeType, const juce::Identifier& property, const juce::String& text)
{
    return valueOfKind (kindOf (treeType, property), text);
}

void restoreStoredKinds (juce::ValueTree& tree)
{
    const auto type = tree.getType();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto kind = kindOf (type, name);

        if (kind == Kind::text)
            continue;

        const auto& current = tree[name];

        if (! current.isString())
            continue;

        auto value = valueOfKind (kind, current.toString());

        if (! value.isString())
            tree.setProperty (name, value, nullptr);
    }
}

} // namespace engine

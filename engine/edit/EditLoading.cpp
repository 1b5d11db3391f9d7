#include "engine/edit/EditLoading.h"

#include "engine/EngineIds.h"

#include <cstring>

namespace engine
{

namespace
{
    // Edit files are a few levels deep; anything much deeper is not an edit, and would only
    // exhaust the stack of the recursive XML reader.
    constexpr int maximumElementDepth = 256;

    // Edit files beyond this are refused rather than read into memory.
    constexpr juce::int64 maximumFileSize = (juce::int64) 1 << 31;

    // An upper estimate of how deeply the elements of XML text nest, without parsing it.
    int estimateElementDepth (const juce::String& text)
    {
        auto* s = text.toRawUTF8();
        auto* const end = s + text.getNumBytesAsUTF8();
        int depth = 0, deepest = 0;

        auto skipPast = [&] (const char* terminator)
        {
            auto length = std::strlen (terminator);

            while (s < end && std::strncmp (s, terminator, length) != 0)
                ++s;

            s = std::min (end, s + length);
        };

        while (s < end)
        {
            if (*s != '<')
            {
                ++s;
                continue;
            }

            if (std::strncmp (s, "<!--", 4) == 0)               { skipPast ("-->"); continue; }
            if (std::strncmp (s, "<![CDATA[", 9) == 0)          { skipPast ("]]>"); continue; }
            if (s + 1 < end && (s[1] == '?' || s[1] == '!'))    { skipPast (">"); continue; }

            if (s + 1 < end && s[1] == '/')
            {
                depth = std::max (0, depth - 1);
                skipPast (">");
                continue;
            }

            // An opening tag: find its end, stepping over quoted attribute values.
            char quote = 0;
            const char* last = s;

            for (++s; s < end; ++s)
            {
                if (quote != 0)
                {
                    if (*s == quote)
                        quote = 0;
                }
                else if (*s == '"' || *s == '\'')
                {
                    quote = *s;
                }
                else if (*s == '>')
                {
                    break;
                }

                last = s;
            }

            bool selfClosing = s < end && *last == '/';
            ++s;

            if (! selfClosing)
                deepest = std::max (deepest, ++depth);
        }

        return deepest;
    }
}

juce::ValueTree createEmptyEdit (Engine&)
{
    return Edit::createEmptyState();
}

juce::ValueTree readEditStateFromText (const juce::String& xmlText)
{
    try
    {
        if (xmlText.trim().isEmpty() || estimateElementDepth (xmlText) > maximumElementDepth)
            return {};

        juce::XmlDocument document (xmlText);
        auto xml = document.getDocumentElement();

        if (xml == nullptr || document.getLastParseError().isNotEmpty() || ! xml->hasTagName (IDs::EDIT.toString()))
            return {};

        return juce::ValueTree::fromXml (*xml);
    }
    catch (...)
    {
        return {};
    }
}

juce::ValueTree readEditStateFromFile (const juce::File& file)
{
    try
    {
        if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > maximumFileSize)
            return {};

        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.isEmpty())
            return {};

        // Edit files are UTF-8; anything else (binary garbage, another encoding) is not ours.
        if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data.getData()), (int) data.getSize()))
            return {};

        return readEditStateFromText (juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()));
    }
    catch (...)
    {
        return {};
    }
}

std::unique_ptr<Edit> loadEditFromState (Engine& engine, const juce::ValueTree& editState, Edit::EditRole role)
{
    if (! editState.hasType (IDs::EDIT))
        return {};

    try
    {
        return std::make_unique<Edit> (engine, editState, role);
    }
    catch (...)
    {
        return {};
    }
}

std::unique_ptr<Edit> loadEditFromFile (Engine& engine, const juce::File& file, Edit::EditRole role)
{
    auto editState = readEditStateFromFile (file);

    if (! editState.isValid())
        return {};

    auto edit = loadEditFromState (engine, editState, role);

    if (edit != nullptr)
    {
        edit->setEditFile (file);
        edit->markAsSaved();
    }

    return edit;
}

} // namespace engine

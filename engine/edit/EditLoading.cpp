#include "engine/edit/EditLoading.h"

#include "engine/EngineIds.h"
#include "engine/edit/StorableName.h"
#include "engine/edit/StoredPropertyKinds.h"
#include "engine/util/RegularFile.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace engine
{

namespace
{
    bool isNameChar (char c) noexcept
    {
        return c != 0 && ! std::isspace ((unsigned char) c) && c != '/' && c != '>' && c != '<' && c != '=';
    }

    // The reader takes unclosed or mismatched elements in its stride, which would turn a file cut
    // short into half a project. This checks the outline first: one root element, every element
    // closed by its own name, nothing but comments after the root, and a sane nesting depth.
    bool hasWellFormedOutline (const juce::String& text)
    {
        auto* s = text.toRawUTF8();
        auto* const end = s + text.getNumBytesAsUTF8();
        std::vector<std::string_view> open;
        bool rootSeen = false, rootClosed = false;

        auto skipPast = [&] (const char* terminator) -> bool
        {
            auto length = std::strlen (terminator);

            while (s + length <= end && std::strncmp (s, terminator, length) != 0)
                ++s;

            if (s + length > end)
                return false;

            s += length;
            return true;
        };

        while (s < end)
        {
            if (*s != '<')
            {
                // Text is allowed inside elements only.
                if (open.empty() && ! std::isspace ((unsigned char) *s))
                    return false;

                ++s;
                continue;
            }

            if (std::strncmp (s, "<!--", 4) == 0)
            {
                if (! skipPast ("-->")) return false;
                continue;
            }

            if (std::strncmp (s, "<![CDATA[", 9) == 0)
            {
                if (open.empty() || ! skipPast ("]]>")) return false;
                continue;
            }

            if (s + 1 < end && (s[1] == '?' || s[1] == '!'))
            {
                if (rootSeen || ! skipPast (">")) return false;
                continue;
            }

            if (s + 1 < end && s[1] == '/')
            {
                s += 2;
                auto* nameStart = s;

                while (s < end && isNameChar (*s))
                    ++s;

                std::string_view name (nameStart, (size_t) (s - nameStart));

                while (s < end && std::isspace ((unsigned char) *s))
                    ++s;

                if (s >= end || *s != '>' || open.empty() || open.back() != name)
                    return false;

                ++s;
                open.pop_back();
                rootClosed = open.empty();
                continue;
            }

            // An opening tag: its name, then attributes up to '>' (quoted values may hold '>').
            if (rootClosed)
                return false;

            ++s;
            auto* nameStart = s;

            while (s < end && isNameChar (*s))
                ++s;

            std::string_view name (nameStart, (size_t) (s - nameStart));

            if (name.empty())
                return false;

            char quote = 0;
            char previous = 0;

            for (; s < end; ++s)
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
                else if (*s == '>' || *s == '<')
                {
                    break;
                }

                previous = *s;
            }

            if (s >= end || *s != '>')
                return false;

            ++s;
            rootSeen = true;

            if (previous == '/')
            {
                rootClosed = open.empty();
                continue;
            }

            open.push_back (name);

            if ((int) open.size() > maxEditElementDepth)
                return false;
        }

        return rootSeen && rootClosed && open.empty();
    }

    // Reading a large edit frees far more than the edit keeps (its text and XML are several times
    // the size of its trees), spread between the trees in pages that are only partly used. The
    // allocator keeps such pages until told: without this, a loaded edit stays as large in memory
    // as its XML was.
    void returnFreedMemoryToTheSystem()
    {
       #if defined (__GLIBC__)
        ::malloc_trim (0);
       #endif
    }

    // Edit files are UTF-8; anything else (binary garbage, another encoding) is not ours.
    std::optional<juce::String> textOfEditData (const void* data, size_t numBytes)
    {
        if (data == nullptr || numBytes == 0 || numBytes > (size_t) maxEditFileBytes)
            return std::nullopt;

        auto* text = static_cast<const char*> (data);

        if (! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
            return std::nullopt;

        return juce::String::fromUTF8 (text, (int) numBytes);
    }

    // Thrown for a name that an edit cannot hold (isStorableName): the whole file is refused.
    struct UnreadableName {};

    juce::Identifier storableIdentifier (const juce::String& name)
    {
        if (! isStorableName (name))
            throw UnreadableName {};

        return juce::Identifier (name);
    }

    // The parser's tag and attribute names are the string pool's own texts, one per name: such a
    // name's identifier is found by the text's address, without the pool's locked search each
    // time. (The identifiers kept here hold those texts, so no address is reused meanwhile.)
    // Each new name is checked once.
    class IdentifiersOfNames
    {
    public:
        juce::Identifier of (const juce::String& name)
        {
            const void* address = name.getCharPointer().getAddress();

            if (auto known = identifiers.find (address); known != identifiers.end())
                return known->second;

            auto identifier = storableIdentifier (name);

            if (identifier.getCharPointer().getAddress() == address)
                identifiers.emplace (address, identifier);

            return identifier;
        }

    private:
        std::unordered_map<const void*, juce::Identifier> identifiers;
    };

    struct DocumentReading
    {
        StoredKindRestorer kinds;
        IdentifiersOfNames names;
    };

    // One element's own tree (no children), its properties as juce::ValueTree::fromXml reads
    // them ("base64:" attributes as binary data), with the stored kinds of the engine's own.
    juce::ValueTree treeOfElement (const juce::XmlElement& xml, DocumentReading& reading)
    {
        auto& kinds = reading.kinds;
        juce::ValueTree tree (reading.names.of (xml.getTagName()));
        const auto type = tree.getType();
        const auto numAttributes = xml.getNumAttributes();

        for (int i = 0; i < numAttributes; ++i)
        {
            const auto& name = xml.getAttributeName (i);
            const auto& text = xml.getAttributeValue (i);

            if (name.startsWith (binaryPropertyPrefix))
            {
                juce::MemoryBlock data;

                if (data.fromBase64Encoding (text))
                {
                    tree.setProperty (storableIdentifier (name.substring (binaryPropertyPrefixLength)),
                                      juce::var (data), nullptr);
                    continue;
                }
            }

            const auto property = reading.names.of (name);
            tree.setProperty (property, kinds.valueFor (type, property, text), nullptr);
        }

        return tree;
    }

    // A subtree's trees, all made while its XML is there.
    juce::ValueTree wholeTreeFromXml (const juce::XmlElement& xml, DocumentReading& reading)
    {
        auto tree = treeOfElement (xml, reading);

        for (auto* child : xml.getChildIterator())
            if (! child->isTextElement())
                tree.appendChild (wholeTreeFromXml (*child, reading), nullptr);

        return tree;
    }

    // The depth of the clips, plugins and the like: the subtrees that hold a large edit's bulk.
    constexpr int depthBuiltWhole = 2;

    // The document's tree, taken from the XML so that the XML's memory can all go back to the
    // system afterwards. Near the root (the edit, its tracks) element by element, each element's
    // XML going as soon as its own tree is made; from depthBuiltWhole down, a subtree's trees are
    // made whole and then its XML goes in one piece. What a subtree's XML leaves free is then
    // whole pages, which the trees of the next subtrees fill or the allocator gives back. (Made
    // element by element all the way down, trees and freed XML interleave, and many of the XML's
    // pages stay resident, each held by a few small trees.) At its peak a load holds the XML and
    // the trees of one subtree.
    juce::ValueTree treeFromXml (std::unique_ptr<juce::XmlElement> xml, DocumentReading& reading, int depth)
    {
        if (depth >= depthBuiltWhole)
            return wholeTreeFromXml (*xml, reading);

        std::vector<std::unique_ptr<juce::XmlElement>> children;
        children.reserve ((size_t) xml->getNumChildElements());

        while (auto* child = xml->getFirstChildElement())
        {
            xml->removeChildElement (child, false);

            // Trees have no text; text between elements is dropped, as fromXml drops it.
            if (child->isTextElement())
                delete child;
            else
                children.emplace_back (child);
        }

        auto tree = treeOfElement (*xml, reading);
        xml.reset();

        for (auto& child : children)
            tree.appendChild (treeFromXml (std::move (child), reading, depth + 1), nullptr);

        return tree;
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
        if (! xmlText.containsNonWhitespaceChars() || ! hasWellFormedOutline (xmlText))
            return {};

        juce::XmlDocument document (xmlText);
        auto xml = document.getDocumentElement();

        if (xml == nullptr || document.getLastParseError().isNotEmpty() || ! xml->hasTagName (IDs::EDIT.toString()))
            return {};

        DocumentReading reading;
        return treeFromXml (std::move (xml), reading, 0);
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
        // Only a regular file is read: a FIFO or a device under the name would block or never end.
        const auto opened = RegularFile::open (file, maxEditFileBytes);
        auto stream = opened.createInputStream();

        if (stream == nullptr)
            return {};

        juce::ValueTree state;

        {
            juce::String text;

            {
                // The file's bytes go before the document is parsed: a large edit's are tens of MB.
                // No more than the size checked is read, should the file grow meanwhile.
                juce::MemoryBlock data;

                if (stream->readIntoMemoryBlock (data, opened.getSize()) <= 0)
                    return {};

                stream.reset();

                auto decoded = textOfEditData (data.getData(), data.getSize());

                if (! decoded)
                    return {};

                text = std::move (*decoded);
            }

            state = readEditStateFromText (text);
        }

        returnFreedMemoryToTheSystem();
        return state;
    }
    catch (...)
    {
        return {};
    }
}

juce::ValueTree readEditStateFromData (const void* data, size_t numBytes)
{
    auto text = textOfEditData (data, numBytes);
    return text ? readEditStateFromText (*text) : juce::ValueTree();
}

std::unique_ptr<Edit> loadEditFromState (Engine& engine, const juce::ValueTree& editState, Edit::EditRole role,
                                         juce::String* whyNot)
{
    auto refuse = [whyNot] (const juce::String& reason) -> std::unique_ptr<Edit>
    {
        if (whyNot != nullptr)
            *whyNot = reason;

        return {};
    };

    if (! editState.hasType (IDs::EDIT))
        return refuse ("it is not an edit");

    if (const auto problem = findEditSizeProblem (editState); problem.isNotEmpty())
        return refuse (problem);

    try
    {
        return std::make_unique<Edit> (engine, editState, role);
    }
    catch (const std::exception& error)
    {
        return refuse (error.what());
    }
    catch (...)
    {
        return refuse ("the edit could not be built");
    }
}

std::unique_ptr<Edit> loadEditFromFile (Engine& engine, const juce::File& file, Edit::EditRole role, juce::String* whyNot)
{
    auto editState = readEditStateFromFile (file);

    if (! editState.isValid())
    {
        if (whyNot != nullptr)
            *whyNot = "it is not a readable edit file";

        return {};
    }

    auto edit = loadEditFromState (engine, editState, role, whyNot);

    if (edit != nullptr)
    {
        edit->setEditFile (file);
        edit->markAsSaved();
    }

    return edit;
}

} // namespace engine

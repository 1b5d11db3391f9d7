/*
 * Writes a ValueTree as an indented XML document straight to a stream, one element at a time,
 * recursing into children. Names that isStorableName rejects, nesting deeper than
 * maxEditElementDepth and output beyond maxEditFileBytes are refused, which are the limits the
 * reader applies. Binary properties get binaryPropertyPrefix and a base64 value. A failure returns
 * at once, and whatever was written up to then stays in the stream.
 */
#include "engine/edit/EditXmlWriter.h"

#include "engine/edit/EditLimits.h"
#include "engine/edit/StorableName.h"

namespace engine
{

namespace
{
    constexpr const char* newLine = "\r\n";
    constexpr int lineWrapLength = 60;
    constexpr int indentStep = 2;

    // The characters that XML text may hold as they are; every other one is written as an entity.
    constexpr bool isWrittenAsItIs (juce::juce_wchar c) noexcept
    {
        // Double quotes, '&', '<', '>', line breaks and other control characters, and anything
        // beyond ASCII are left out, so they reach the escaping switch.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '-' || c == '(' || c == ')'
            || c == '_' || c == '+' || c == '=' || c == '?' || c == '!' || c == '$' || c == '#' || c == '@'
            || c == '[' || c == ']' || c == '/' || c == '|' || c == '*' || c == '%' || c == '~' || c == '{'
            || c == '}' || c == '\'' || c == '\\';
    }

    // An attribute value: runs of plain characters in one write, the rest as named or numeric
    // entities (line breaks and every character beyond ASCII included).
    void writeEscaped (juce::OutputStream& out, const juce::String& text)
    {
        auto t = text.getCharPointer();
        auto* runStart = t.getAddress();

        for (;;)
        {
            auto* here = t.getAddress();
            const auto c = t.getAndAdvance();
            // A zero character ends the string, and it is never plain.
            const bool plain = c != 0 && isWrittenAsItIs (c);

            // A plain character joins the run when it is its own single byte (a malformed
            // sequence can decode to one: the character is written, not the bytes).
            if (plain && t.getAddress() == here + 1)
                continue;

            // Writes the pending run before the character that ended it: for "a<b", "a" goes out,
            // then "&lt;", and a new run starts at "b".
            if (here > runStart)
                out.write (runStart, (size_t) (here - runStart));

            if (c == 0)
                return;

            switch (c)
            {
                case '&':   out.write ("&amp;", 5); break;
                case '"':   out.write ("&quot;", 6); break;
                case '>':   out.write ("&gt;", 4); break;
                case '<':   out.write ("&lt;", 4); break;
                default:
                    // A plain character only gets here when it was decoded from more than one
                    // byte, so its single-byte form is written.
                    if (plain)
                        out.writeByte ((char) c);
                    else
                        out << "&#" << (int) c << ';';
                    break;
            }

            runStart = t.getAddress();
        }
    }

    void writeSpaces (juce::OutputStream& out, int count)
    {
        out.writeRepeatedByte (' ', (size_t) count);
    }

    void writeString (juce::OutputStream& out, const juce::String& text)
    {
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    juce::Result refuseName (const juce::String& kind, const juce::String& name)
    {
        return juce::Result::fail ("An edit file cannot hold the " + kind + " name \"" + name + "\"");
    }

    // The document being written, for what the reader checks of it as a whole.
    struct Document
    {
        juce::OutputStream& out;
        juce::int64 start;

        juce::Result checkSize() const
        {
            // Counted from the document's start, so bytes the stream held before the document are
            // not charged against it.
            if (out.getPosition() - start > maxEditFileBytes)
                return juce::Result::fail ("An edit file cannot be larger than " + juce::String (maxEditFileBytes) + " bytes");

            return juce::Result::ok();
        }
    };

    // `depth` counts the element itself and its ancestors.
    juce::Result writeElement (const juce::ValueTree& tree, const Document& document, int depth, int indentation)
    {
        auto& out = document.out;
        const auto tagName = tree.getType().toString();

        if (! isStorableName (tagName))
            return refuseName ("element", tagName);

        const auto numChildren = tree.getNumChildren();

        // Only an element with children is refused. A childless element at depth
        // maxEditElementDepth + 1 is written, because the reader never counts a self-closing tag
        // as open.
        if (numChildren > 0 && depth > maxEditElementDepth)
            return juce::Result::fail ("An edit file cannot hold elements nested more than " + juce::String (maxEditElementDepth) + " deep");

        writeSpaces (out, indentation);
        out.writeByte ('<');
        writeString (out, tagName);

        // Attributes continue on a new line, below the first, once a line has grown past the
        // wrap length.
        const auto attributeIndentation = indentation + tagName.length() + 1;
        int lineLength = 0;

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            // The check runs before each attribute, so the first attribute never wraps. Only
            // attribute bytes are counted, so a line can pass the wrap length by one attribute.
            if (lineLength > lineWrapLength)
            {
                out << newLine;
                writeSpaces (out, attributeIndentation);
                lineLength = 0;
            }

            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);

            if (! isStorableName (name))
                return refuseName ("property", name.toString());
            const auto startPosition = out.getPosition();

            out.writeByte (' ');

            // Binary data is written as the prefixed name with a base64 value, which the reader
            // decodes back into binary.
            if (auto* data = value.getBinaryData())
            {
                out.write (binaryPropertyPrefix, (size_t) binaryPropertyPrefixLength);
                writeString (out, name.toString());
                out.write ("=\"", 2);
                writeEscaped (out, data->toBase64Encoding());
            }
            else
            {
                writeString (out, name.toString());
                out.write ("=\"", 2);
                writeEscaped (out, value.toString());
            }

            out.writeByte ('"');
            // Measured in bytes, including the leading space, the name and both quotes.
            lineLength += (int) (out.getPosition() - startPosition);
        }

        if (numChildren == 0)
        {
            out.write ("/>", 2);
            return document.checkSize();
        }

        out.writeByte ('>');

        // Checked before recursing, so an oversized tree stops early instead of writing all of its
        // children first.
        if (auto size = document.checkSize(); size.failed())
            return size;

        for (int i = 0; i < numChildren; ++i)
        {
            out << newLine;

            // The first failing child ends the write of this element and of every ancestor.
            if (auto written = writeElement (tree.getChild (i), document, depth + 1, indentation + indentStep); written.failed())
                return written;
        }

        out << newLine;
        writeSpaces (out, indentation);
        out.write ("</", 2);
        writeString (out, tagName);
        out.writeByte ('>');
        return juce::Result::ok();
    }
}

juce::Result writeTreeAsXmlDocument (const juce::ValueTree& tree, juce::OutputStream& out)
{
    // The start is taken before the declaration, so the declaration counts toward the size limit.
    const Document document { out, out.getPosition() };
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << newLine << newLine;

    // The root counts as depth 1 and starts at indentation 0.
    if (auto written = writeElement (tree, document, 1, 0); written.failed())
        return written;

    out << newLine;
    // The final check also covers closing tags written after the last element's check.
    return document.checkSize();
}

} // namespace engine

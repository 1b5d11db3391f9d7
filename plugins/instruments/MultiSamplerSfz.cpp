// SFZ text of the multi-sampler: the zones written as regions, and regions read back as zones.
// A read file is outside input: numbers are checked and bounded, samples must lie in the SFZ
// file's folder or below it (links followed), and reading takes time linear in the file's size.

#include "plugins/instruments/MultiSamplerPlugin.h"

#include "logging/DAWLogger.h"
#include "engine/util/RegularFile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

constexpr float sfzPercent = 100.0f;   // SFZ writes pan and sustain in percent

// What a read value may hold; beyond these a zone would be meaningless.
constexpr int lowestMidiValue = 0, highestMidiValue = 127;
constexpr float lowestGainDb = -100.0f, highestGainDb = 24.0f;
constexpr float longestEnvelopeSeconds = 100.0f;

constexpr std::string_view regionHeader ("<region>");

namespace fs = std::filesystem;

// The path with every link in it resolved, as far as it exists; empty when that fails.
fs::path resolvedPath (const juce::String& path)
{
    std::error_code error;
    auto resolved = fs::weakly_canonical (fs::path (path.toStdString()), error);
    return error ? fs::path() : resolved;
}

// The folder whose samples a file may name: the folder as given, and with its links resolved.
struct SampleFolder
{
    explicit SampleFolder (const juce::File& folderToUse)
        : folder (folderToUse), resolved (resolvedPath (folderToUse.getFullPathName())) {}

    juce::File folder;
    fs::path resolved;
};

// The path below the folder, relative to it, when `path` (resolved) lies strictly below it.
std::optional<fs::path> pathBelow (const fs::path& path, const fs::path& folder)
{
    auto inner = path.begin();

    for (const auto& part : folder)
    {
        // A trailing separator leaves an empty last part, which stands for no folder of its own.
        if (part.empty())
            continue;

        if (inner == path.end() || *inner != part)
            return std::nullopt;

        ++inner;
    }

    fs::path below;

    for (; inner != path.end(); ++inner)
        below /= *inner;

    if (below.empty())
        return std::nullopt;

    return below;
}

// The sample the name means, with its links resolved, when it lies below the folder; else none.
// A link is followed to where it leads, so a link (to a file or to a folder) that leads out is
// refused like "../" is; a link that leads nowhere now is refused too, since it could be
// pointed anywhere later.
std::optional<juce::String> sampleBelowFolder (const juce::String& name, const SampleFolder& folder)
{
    const auto named = folder.folder.getChildFile (name);

    // A ".." anywhere could climb out: only leading ones are resolved when the path is built.
    if (juce::StringArray::fromTokens (name, "/", "").contains ("..") || ! named.isAChildOf (folder.folder))
        return std::nullopt;

    if (folder.resolved.empty())
        return std::nullopt;

    const auto resolved = resolvedPath (named.getFullPathName());

    if (resolved.empty())
        return std::nullopt;

    const auto below = pathBelow (resolved, folder.resolved);

    if (! below)
        return std::nullopt;

    // What is left unresolved does not exist; none of it may be a link either.
    auto step = folder.resolved;

    for (const auto& part : *below)
    {
        step /= part;
        std::error_code error;
        const auto status = fs::symlink_status (step, error);

        if (error || status.type() == fs::file_type::not_found)
            break;

        if (status.type() == fs::file_type::symlink)
            return std::nullopt;
    }

    return juce::String::fromUTF8 (resolved.string().c_str());
}

bool isWordCharacter (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Visits every "opcode=value" of a region from left to right: a run of word characters, "=",
// then everything up to the next blank. Written out by hand so that a very long value cannot
// exhaust the stack as a backtracking pattern matcher would.
template <typename Visitor>
void forEachOpcode (std::string_view text, Visitor&& visit)
{
    size_t i = 0;

    while (i < text.size())
    {
        if (! isWordCharacter (text[i]))
        {
            ++i;
            continue;
        }

        auto end = i;

        while (end < text.size() && isWordCharacter (text[end]))
            ++end;

        if (end + 1 < text.size() && text[end] == '=' && ! isBlank (text[end + 1]))
        {
            auto valueEnd = end + 1;

            while (valueEnd < text.size() && ! isBlank (text[valueEnd]))
                ++valueEnd;

            visit (text.substr (i, end - i), text.substr (end + 1, valueEnd - end - 1));
            i = valueEnd;
        }
        else
        {
            i = end + 1;
        }
    }
}

// A decimal integer from the start of the value (sign, digits; the rest ignored), bounded.
std::optional<int> readInteger (std::string_view value, int min, int max)
{
    size_t i = 0;
    const auto negative = i < value.size() && value[i] == '-';

    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        ++i;

    if (i >= value.size() || value[i] < '0' || value[i] > '9')
        return std::nullopt;

    juce::int64 magnitude = 0;

    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        magnitude = juce::jmin ((juce::int64) 1 << 40, magnitude * 10 + (value[i] - '0'));

    return (int) juce::jlimit ((juce::int64) min, (juce::int64) max, negative ? -magnitude : magnitude);
}

// A decimal number from the start of the value, bounded; none for text, infinities and NaN.
std::optional<float> readNumber (std::string_view value, float min, float max)
{
    const std::string text (value);

    // strtod also reads hexadecimal and "inf"/"nan": only a plain decimal start is a number.
    size_t first = (! text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;

    if (first >= text.size() || ! ((text[first] >= '0' && text[first] <= '9') || text[first] == '.'))
        return std::nullopt;

    if (text.size() > first + 1 && text[first] == '0' && (text[first + 1] == 'x' || text[first + 1] == 'X'))
        return std::nullopt;

    char* end = nullptr;
    const auto parsed = std::strtod (text.c_str(), &end);

    if (end == text.c_str() || ! std::isfinite (parsed))
        return std::nullopt;

    return (float) juce::jlimit ((double) min, (double) max, parsed);
}

// The zone one region describes (below, after the text writer).
MultiSamplerPlugin::SampleZone readRegion (std::string_view regionText, const SampleFolder& folder);
} // namespace

//==============================================================================
juce::String MultiSamplerPlugin::generateSFZContent() const
{
    juce::String text;
    text << "// MultiSampler SFZ Export\n"
         << "// Generated by Velinde DAW\n"
         << "\n";

    for (const auto& [id, zone] : zones)
    {
        juce::ignoreUnused (id);

        text << "<region>\n"
             << "sample=" << juce::File::createFileWithoutCheckingPath (zone.samplePath).getFileName() << "\n"
             << "pitch_keycenter=" << zone.rootNote << "\n"
             << "lokey=" << zone.lowNote << "\n"
             << "hikey=" << zone.highNote << "\n"
             << "lovel=" << zone.lowVelocity << "\n"
             << "hivel=" << zone.highVelocity << "\n";

        if (zone.gain != 0.0f)
            text << "volume=" << juce::String (zone.gain) << "\n";

        if (zone.pan != 0.0f)
            text << "pan=" << juce::String (zone.pan * sfzPercent) << "\n";

        text << "ampeg_attack=" << juce::String (zone.attack) << "\n"
             << "ampeg_decay=" << juce::String (zone.decay) << "\n"
             << "ampeg_sustain=" << juce::String (zone.sustain * sfzPercent) << "\n"
             << "ampeg_release=" << juce::String (zone.release) << "\n"
             << "\n";
    }

    return text;
}

bool MultiSamplerPlugin::saveSFZ (const juce::String& path) const
{
    const auto ok = juce::File::isAbsolutePath (path)
                    && juce::File (path).replaceWithText (generateSFZContent(), false, false, "\r\n");

    logLine ((ok ? "MultiSamplerPlugin: Saved SFZ file: " : "MultiSamplerPlugin: Failed to save SFZ file: ") + path);
    return ok;
}

bool MultiSamplerPlugin::loadSFZ (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
    {
        logLine ("MultiSamplerPlugin: SFZ file not found: " + path);
        return false;
    }

    return parseSFZFile (juce::File (path));
}

bool MultiSamplerPlugin::parseSFZFile (const juce::File& file)
{
    // Refused before anything changes: the zones stay as they were. Opened only as a regular
    // file, so a FIFO or a device under the name cannot hold the thread.
    const auto opened = engine::RegularFile::open (file, maxSfzFileBytes);
    std::string text;

    if (opened.isOpen())
    {
        if (auto stream = opened.createInputStream())
            text = stream->readEntireStreamAsString().toStdString();
    }
    else if (opened.getRefusal() == engine::RegularFile::Refusal::tooLarge)
    {
        logLine ("MultiSamplerPlugin: SFZ file too large: " + file.getFullPathName());
        return false;
    }
    else if (opened.getRefusal() != engine::RegularFile::Refusal::empty)
    {
        logLine ("MultiSamplerPlugin: " + opened.describeRefusal());
        return false;
    }
    const SampleFolder folder (file.getParentDirectory());

    clearAllZones();

    // The text before the first header and after each header up to the next are the regions,
    // each looked at once. A piece without a sample (the file's own header lines, say) adds nothing.
    std::vector<SampleZone> read;
    const std::string_view all (text);
    size_t start = 0;

    for (;;)
    {
        const auto header = all.find (regionHeader, start);
        const auto zone = readRegion (all.substr (start, header == std::string_view::npos ? std::string_view::npos : header - start), folder);

        if (zone.samplePath.isNotEmpty())
            read.push_back (zone);

        if (header == std::string_view::npos)
            break;

        start = header + regionHeader.size();
    }

    addSampleZones (read);

    logLine ("MultiSamplerPlugin: Loaded " + juce::String ((int) zones.size()) + " zones from SFZ file");
    return ! zones.empty();
}

MultiSamplerPlugin::SampleZone MultiSamplerPlugin::parseSFZRegion (const juce::String& regionText, const juce::File& folder)
{
    return readRegion (regionText.toStdString(), SampleFolder (folder));
}

namespace
{
MultiSamplerPlugin::SampleZone readRegion (std::string_view utf8, const SampleFolder& folder)
{
    MultiSamplerPlugin::SampleZone zone;

    auto integer = [] (std::string_view value) { return readInteger (value, lowestMidiValue, highestMidiValue); };

    forEachOpcode (utf8, [&] (std::string_view opcode, std::string_view value)
    {
        auto setInteger = [&] (int& field)
        {
            if (auto read = integer (value))
                field = *read;
            else
                logLine ("MultiSamplerPlugin: Ignored " + juce::String (std::string (opcode)) + " with value " + juce::String (std::string (value)));
        };

        auto setNumber = [&] (float& field, float min, float max, float scale)
        {
            if (auto read = readNumber (value, min * scale, max * scale))
                field = *read / scale;
            else
                logLine ("MultiSamplerPlugin: Ignored " + juce::String (std::string (opcode)) + " with value " + juce::String (std::string (value)));
        };

        if (opcode == "sample")
        {
            // SFZ files written elsewhere separate folders with backslashes.
            const auto name = juce::String::fromUTF8 (value.data(), (int) value.size()).replaceCharacter ('\\', '/');

            if (const auto sample = sampleBelowFolder (name, folder))
            {
                zone.samplePath = *sample;
            }
            else
            {
                zone.samplePath = {};
                logLine ("MultiSamplerPlugin: Skipped sample outside the SFZ folder: " + name);
            }
        }
        else if (opcode == "pitch_keycenter" || opcode == "key")  setInteger (zone.rootNote);
        else if (opcode == "lokey")                               setInteger (zone.lowNote);
        else if (opcode == "hikey")                               setInteger (zone.highNote);
        else if (opcode == "lovel")                               setInteger (zone.lowVelocity);
        else if (opcode == "hivel")                               setInteger (zone.highVelocity);
        else if (opcode == "volume")                              setNumber (zone.gain, lowestGainDb, highestGainDb, 1.0f);
        else if (opcode == "pan")                                 setNumber (zone.pan, -1.0f, 1.0f, sfzPercent);
        else if (opcode == "ampeg_attack")                        setNumber (zone.attack, 0.0f, longestEnvelopeSeconds, 1.0f);
        else if (opcode == "ampeg_decay")                         setNumber (zone.decay, 0.0f, longestEnvelopeSeconds, 1.0f);
        else if (opcode == "ampeg_sustain")                       setNumber (zone.sustain, 0.0f, 1.0f, sfzPercent);
        else if (opcode == "ampeg_release")                       setNumber (zone.release, 0.0f, longestEnvelopeSeconds, 1.0f);
    });

    return zone;
}
} // namespace

#include "plugins/instruments/ParsedSoundFonts.h"

#include "plugins/instruments/FluidSynthLog.h"
#include "plugins/instruments/SoundFontFileAccess.h"

#include <fluidsynth.h>

#include <array>
#include <cstring>
#include <map>
#include <utility>

namespace
{
// A SoundFont is a RIFF file of the form "sfbk" (as FluidSynth itself tells one), read through
// the opened file rather than by its name.
bool looksLikeSoundFont (const engine::RegularFile& file)
{
    std::array<char, 12> header {};

    return file.readAt (0, header.data(), header.size()) == (juce::int64) header.size()
        && std::memcmp (header.data(), "RIFF", 4) == 0 && std::memcmp (header.data() + 8, "sfbk", 4) == 0;
}

// The parses of every file that some player holds, by what the file is rather than its name:
// held weakly, so they go with the file's last player. Never destroyed, so parses let go during
// the process's exit still find it. Message thread only.
std::map<engine::RegularFile::Identity, std::weak_ptr<ParsedSoundFonts>>& parsesByFile()
{
    static auto& known = *new std::map<engine::RegularFile::Identity, std::weak_ptr<ParsedSoundFonts>>();
    return known;
}
} // namespace

std::unique_ptr<ParsedSoundFonts::Parse> ParsedSoundFonts::Parse::read (const std::shared_ptr<const engine::RegularFile>& file)
{
    if (file == nullptr || ! file->isOpen() || ! looksLikeSoundFont (*file))
        return {};

    routeFluidSynthLogToQueue();

    std::unique_ptr<Parse> made (new Parse());
    made->settings = new_fluid_settings();

    if (made->settings == nullptr)
        return {};

    // The holder never plays: one voice will do.
    fluid_settings_setint (made->settings, "synth.polyphony", 1);
    fluid_settings_setint (made->settings, "synth.threadsafe-api", 0);
    made->holder = new_fluid_synth (made->settings);

    if (made->holder == nullptr)
        return {};

    auto* loader = soundfont::createLentFileLoader (made->settings);

    if (loader == nullptr)
        return {};

    // Tried before FluidSynth's own loaders, which open names.
    fluid_synth_add_sfloader (made->holder, loader);

    // FluidSynth reads the file that was checked, through its descriptor, under a name that
    // every reader of the same file shares: they share its samples too.
    const soundfont::FileLoan loan (file);
    const auto id = fluid_synth_sfload (made->holder, loan.getName().c_str(), 0);

    if (id == FLUID_FAILED)
        return {};

    made->soundFont = fluid_synth_get_sfont_by_id (made->holder, id);
    return made->soundFont != nullptr ? std::move (made) : nullptr;
}

ParsedSoundFonts::Parse::~Parse()
{
    // The holder frees the parse with itself.
    if (holder != nullptr)
        delete_fluid_synth (holder);

    if (settings != nullptr)
        delete_fluid_settings (settings);
}

//==============================================================================
ParsedSoundFonts::ParsedSoundFonts (std::shared_ptr<const engine::RegularFile> fileToRead)
    : file (std::move (fileToRead))
{
}

ParsedSoundFonts::~ParsedSoundFonts()
{
    auto& known = parsesByFile();

    if (const auto entry = known.find (file->getIdentity()); entry != known.end() && entry->second.expired())
        known.erase (entry);
}

std::shared_ptr<ParsedSoundFonts> ParsedSoundFonts::read (std::shared_ptr<const engine::RegularFile> fileToRead)
{
    if (fileToRead == nullptr || ! fileToRead->isOpen())
        return {};

    auto& known = parsesByFile();
    const auto identity = fileToRead->getIdentity();

    if (const auto entry = known.find (identity); entry != known.end())
        if (auto shared = entry->second.lock())
            return shared;

    std::shared_ptr<ParsedSoundFonts> parses (new ParsedSoundFonts (std::move (fileToRead)));
    auto first = parses->readOne();

    if (first == nullptr)
        return {};

    parses->waiting.push_back (std::move (first));
    known.insert_or_assign (identity, parses);
    return parses;
}

std::unique_ptr<ParsedSoundFonts::Parse> ParsedSoundFonts::readOne()
{
    ++parsesRead;
    auto parse = Parse::read (file);

    if (parse != nullptr)
        parse->owner = weak_from_this();

    return parse;
}

bool ParsedSoundFonts::owns (const Parse& parse) const noexcept
{
    const auto self = weak_from_this();
    return ! parse.owner.owner_before (self) && ! self.owner_before (parse.owner) && ! self.expired();
}

std::shared_ptr<ParsedSoundFonts::Parse> ParsedSoundFonts::take()
{
    std::unique_ptr<Parse> parse;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! waiting.empty())
        {
            parse = std::move (waiting.back());
            waiting.pop_back();
        }
    }

    if (parse == nullptr)
        return {};

    // Back to these parses when its synthesizer is freed, or freed with it once these are gone
    // (every player of the file loaded another).
    return std::shared_ptr<Parse> (parse.release(), [owner = weak_from_this()] (Parse* returned)
    {
        if (auto parses = owner.lock())
            parses->giveBack (returned);
        else
            delete returned;
    });
}

void ParsedSoundFonts::keepOneReady()
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! waiting.empty())
            return;
    }

    if (auto parse = readOne())
        giveBack (parse.release());
}

void ParsedSoundFonts::giveBack (Parse* returned)
{
    std::unique_ptr<Parse> parse (returned);

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (waiting.size() < maxWaiting)
        {
            waiting.push_back (std::move (parse));
            return;
        }
    }

    // More parses than a player needs: this one goes (outside the lock, it takes a while).
    parse.reset();
}

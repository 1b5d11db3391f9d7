#pragma once

#include "engine/util/RegularFile.h"

#include <fluidsynth/types.h>

#include <memory>
#include <mutex>
#include <vector>

// A SoundFont's structure (presets, instruments, zones, sample headers) as FluidSynth parsed it,
// kept for the synthesizers that play the file. Every render starts on a fresh synthesizer, and
// parsing a General MIDI SoundFont costs far more than exporting a short piece; a synthesizer
// that borrows a kept parse starts at once.
//
// A parse is held by a synthesizer of its own that never plays; a playing synthesizer borrows
// it (see SoundFontSynth::borrow) and gives it back when it is freed. One parse serves one
// synthesizer at a time: FluidSynth counts the users of a SoundFont and of each of its samples
// in plain integers, which the render thread of one synthesizer and the message thread freeing
// another must not change at once.
//
// What is kept is the file that was opened and checked, as it was parsed; its samples come from
// FluidSynth's sample cache, as for any load of the file. The players of one file (one identity,
// whatever its name) share its parses, so the spare is kept once per file, not once per player;
// they go when the last player lets them go. Message thread only.
//
// Only a load reads the file. A render never does: the file may have been rewritten or cut since
// the load, and what a player plays must stay what it loaded. A render's synthesizer takes over
// the parse of the player's idle synthesizer, or else the spare; see FluidSynthPlugin.
class ParsedSoundFonts  : public std::enable_shared_from_this<ParsedSoundFonts>
{
public:
    class Parse;

    // The parses of this opened file: those of another player of the same file when there are
    // any (nothing is read), else new ones with one parse made now. Null when FluidSynth cannot
    // read the file as a SoundFont.
    static std::shared_ptr<ParsedSoundFonts> read (std::shared_ptr<const engine::RegularFile>);

    // A kept parse that no synthesizer uses, or null when none is waiting: nothing is read.
    // Given back when the last holder lets it go.
    std::shared_ptr<Parse> take();

    // For a load only: reads one more parse now unless one is waiting, so that take() finds one.
    void keepOneReady();

    // Whether the parse is one of these (so of this file as it was loaded).
    bool owns (const Parse& parse) const noexcept;

    // How many times these parses have read the file, so what a load costs can be told.
    int getNumParsesRead() const noexcept           { return parsesRead; }

    ~ParsedSoundFonts();

private:
    explicit ParsedSoundFonts (std::shared_ptr<const engine::RegularFile>);

    void giveBack (Parse*);
    std::unique_ptr<Parse> readOne();

    // Parses waiting for a synthesizer. One is enough: a render's synthesizer takes over the
    // parse of the player's idle one, so the spare serves only a render that starts while the
    // player still plays (and goes back once that one is freed), and a player of the file that
    // loads it takes the one waiting and reads the next.
    static constexpr size_t maxWaiting = 1;

    std::shared_ptr<const engine::RegularFile> file;
    std::mutex lock;
    std::vector<std::unique_ptr<Parse>> waiting;
    int parsesRead = 0;

    ParsedSoundFonts (const ParsedSoundFonts&) = delete;
    ParsedSoundFonts& operator= (const ParsedSoundFonts&) = delete;
};

class ParsedSoundFonts::Parse
{
public:
    // The file read into a synthesizer of its own; null when FluidSynth cannot read it.
    static std::unique_ptr<Parse> read (const std::shared_ptr<const engine::RegularFile>&);
    ~Parse();

    fluid_sfont_t* getSoundFont() const noexcept    { return soundFont; }

private:
    friend class ParsedSoundFonts;
    Parse() = default;

    // Weak, so a parse that outlives its file's parses never passes for one of later ones.
    std::weak_ptr<const ParsedSoundFonts> owner;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* holder = nullptr;
    fluid_sfont_t* soundFont = nullptr;

    Parse (const Parse&) = delete;
    Parse& operator= (const Parse&) = delete;
};

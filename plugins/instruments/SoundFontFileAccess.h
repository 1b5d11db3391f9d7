#pragma once

#include "engine/util/RegularFile.h"

#include <fluidsynth/types.h>

#include <memory>
#include <string>

// How FluidSynth reads a SoundFont here: only through a file that is already open and was
// checked (an engine::RegularFile), never by opening a name, so a name swapped for a FIFO or a
// device between the check and the read cannot block the message thread, and no /proc is needed.
//
// FluidSynth asks its loader to open a file by name. The name it gets is a loan's: it stands for
// the held file, and every file of the same identity (device, inode, size, times) gets the same
// name. FluidSynth's sample cache keys the samples it read on that name, so players of one file
// share its samples instead of each holding a copy.
namespace soundfont
{

// A SoundFont loader for a synthesizer of these settings that opens lent files only; added to a
// synthesizer with fluid_synth_add_sfloader, which then owns it.
fluid_sfloader_t* createLentFileLoader (fluid_settings_t*);

// While a loan lives, the loader opens its file under getName().
class FileLoan
{
public:
    explicit FileLoan (std::shared_ptr<const engine::RegularFile>);
    ~FileLoan();

    const std::string& getName() const noexcept    { return name; }

private:
    std::shared_ptr<const engine::RegularFile> file;
    std::string name;

    FileLoan (const FileLoan&) = delete;
    FileLoan& operator= (const FileLoan&) = delete;
};

} // namespace soundfont

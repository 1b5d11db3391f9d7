#include "plugins/instruments/SoundFontFileAccess.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace soundfont
{

namespace
{
    // Names that no open can follow (/dev/null is no folder): FluidSynth tries its other loaders
    // in turn when ours fails, and those open names themselves; with such a name they find nothing.
    constexpr const char* namePrefix = "/dev/null/soundfont-";

    struct Loans
    {
        std::mutex lock;
        std::vector<std::pair<engine::RegularFile::Identity, int>> namesByIdentity;
        std::vector<std::pair<std::string, std::shared_ptr<const engine::RegularFile>>> lent;
    };

    Loans& loans()
    {
        static Loans instance;
        return instance;
    }

    // FluidSynth reads a SoundFont's structure a few bytes at a time (tens of thousands of
    // reads for a General MIDI font); each of those from a window of the file read at once
    // costs no call into the kernel.
    constexpr fluid_long_long_t windowBytes = 256 * 1024;

    // One of FluidSynth's open files: the held file, where its reader stands, and the window of
    // the file read last (for this open only: a later open reads the file again).
    struct OpenFile
    {
        std::shared_ptr<const engine::RegularFile> file;
        fluid_long_long_t position = 0;
        std::vector<char> window;
        fluid_long_long_t windowStart = 0;
        fluid_long_long_t windowLength = 0;
    };

    // Reads exactly count bytes from the offset; false when the file ends first or fails.
    bool readExactly (const engine::RegularFile& file, fluid_long_long_t offset, char* destination, fluid_long_long_t count)
    {
        fluid_long_long_t done = 0;

        while (done < count)
        {
            const auto got = file.readAt (offset + done, destination + done, (size_t) (count - done));

            if (got <= 0)
                return false;

            done += got;
        }

        return true;
    }

    void* openLent (const char* name)
    {
        auto& all = loans();
        const std::lock_guard<std::mutex> guard (all.lock);

        // The latest loan of the name; any would do, they are all of one identity.
        for (auto it = all.lent.rbegin(); it != all.lent.rend(); ++it)
        {
            if (name != nullptr && it->first == name)
            {
                auto* opened = new OpenFile();
                opened->file = it->second;
                return opened;
            }
        }

        return nullptr;
    }

    int readLent (void* buffer, fluid_long_long_t count, void* handle)
    {
        auto& opened = *static_cast<OpenFile*> (handle);
        auto* destination = static_cast<char*> (buffer);

        if (count < 0)
            return FLUID_FAILED;

        // Large reads (sample data) go straight to the caller's buffer.
        if (count > windowBytes)
        {
            if (! readExactly (*opened.file, opened.position, destination, count))
                return FLUID_FAILED;

            opened.position += count;
            return FLUID_OK;
        }

        const auto offsetInWindow = opened.position - opened.windowStart;

        if (offsetInWindow < 0 || offsetInWindow + count > opened.windowLength)
        {
            const auto size = (fluid_long_long_t) opened.file->getSize();
            const auto length = std::min (windowBytes, size - opened.position);

            if (length < count)
                return FLUID_FAILED;

            opened.window.resize ((size_t) windowBytes);
            opened.windowLength = 0;

            // A file that another process shortened since it was opened ends early: a failed read.
            if (! readExactly (*opened.file, opened.position, opened.window.data(), length))
                return FLUID_FAILED;

            opened.windowStart = opened.position;
            opened.windowLength = length;
        }

        std::memcpy (destination, opened.window.data() + (opened.position - opened.windowStart), (size_t) count);
        opened.position += count;
        return FLUID_OK;
    }

    int seekLent (void* handle, fluid_long_long_t offset, int origin)
    {
        auto& opened = *static_cast<OpenFile*> (handle);
        const auto size = (fluid_long_long_t) opened.file->getSize();
        fluid_long_long_t base = 0;

        if (origin == SEEK_CUR)
            base = opened.position;
        else if (origin == SEEK_END)
            base = size;
        else if (origin != SEEK_SET)
            return FLUID_FAILED;

        const auto target = base + offset;

        if (target < 0 || target > size)
            return FLUID_FAILED;

        opened.position = target;
        return FLUID_OK;
    }

    fluid_long_long_t tellLent (void* handle)
    {
        return static_cast<OpenFile*> (handle)->position;
    }

    int closeLent (void* handle)
    {
        delete static_cast<OpenFile*> (handle);
        return FLUID_OK;
    }
} // namespace

fluid_sfloader_t* createLentFileLoader (fluid_settings_t* settings)
{
    auto* loader = new_fluid_defsfloader (settings);

    if (loader != nullptr && fluid_sfloader_set_callbacks (loader, openLent, readLent, seekLent, tellLent, closeLent) != FLUID_OK)
    {
        delete_fluid_sfloader (loader);
        return nullptr;
    }

    return loader;
}

FileLoan::FileLoan (std::shared_ptr<const engine::RegularFile> fileToLend)
    : file (std::move (fileToLend))
{
    auto& all = loans();
    const std::lock_guard<std::mutex> guard (all.lock);
    const auto identity = file->getIdentity();

    auto known = std::find_if (all.namesByIdentity.begin(), all.namesByIdentity.end(),
                               [&] (const auto& entry) { return entry.first == identity; });

    // A few bytes per distinct file ever loaded: kept, so a file loaded again finds its name.
    if (known == all.namesByIdentity.end())
        known = all.namesByIdentity.insert (all.namesByIdentity.end(), { identity, (int) all.namesByIdentity.size() + 1 });

    name = namePrefix + std::to_string (known->second);
    all.lent.emplace_back (name, file);
}

FileLoan::~FileLoan()
{
    auto& all = loans();
    const std::lock_guard<std::mutex> guard (all.lock);

    const auto mine = std::find_if (all.lent.rbegin(), all.lent.rend(),
                                    [this] (const auto& entry) { return entry.first == name && entry.second == file; });

    if (mine != all.lent.rend())
        all.lent.erase (std::next (mine).base());
}

} // namespace soundfont

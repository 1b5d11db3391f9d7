// Resident memory of the server holding a large edit (500,000 notes) loaded from its project
// file, against the same edit built by requests, and what a save of each leaves behind. Each side
// runs in a process of its own (loaded_edit_memory_role, beside this program), so neither
// inherits the other's heap; both create the server the same way and measure it with the same
// kernel count (VmRSS). Two layouts (many short clips on many tracks, few long clips on few
// tracks), each with two kinds of notes: added one request each with ids of their own, and added
// in bulk without ids (the XML then outweighs the trees by more).
//
// Goals, for every layout and kind of notes:
//  - the loaded edit takes no more than 1.1 times the resident memory of the built one;
//  - after a save, the process holds no more than 1.1 times what it held before it (a save's
//    memory is transient), for the built edit and for the loaded one.

#include "bench/project/LoadedEditMemorySize.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace
{
using namespace loaded_edit_memory;

constexpr double loadGoalRatio = 1.1;
constexpr double saveGoalRatio = 1.1;

struct Measurement
{
    bool ok = false;
    long emptyKilobytes = 0, heldKilobytes = 0, savedKilobytes = 0;
    double seconds = 0.0, saveSeconds = 0.0;
};

// Runs one role; its numbers come back as the last line of its standard error, its log goes
// nowhere.
Measurement runRole (const juce::File& roleProgram, const char* role, const char* notes, int layoutIndex,
                     const juce::File& folder, const juce::File& projectFile)
{
    const auto errorFile = folder.getChildFile (juce::String (role) + ".err");
    const auto command = roleProgram.getFullPathName().quoted() + " " + role + " " + notes + " " + juce::String (layoutIndex) + " "
                         + projectFile.getFullPathName().quoted() + " > /dev/null 2> " + errorFile.getFullPathName().quoted();
    const auto exitCode = std::system (command.toRawUTF8());
    Measurement m;

    if (exitCode != 0)
    {
        std::printf ("%s: failed (exit status %d)\n", role, exitCode);
        return m;
    }

    auto lines = juce::StringArray::fromLines (errorFile.loadFileAsString().trim());
    const auto numbers = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", {});

    if (numbers.size() != 5)
        return m;

    m.emptyKilobytes = numbers[0].getLargeIntValue();
    m.heldKilobytes = numbers[1].getLargeIntValue();
    m.savedKilobytes = numbers[2].getLargeIntValue();
    m.seconds = numbers[3].getDoubleValue();
    m.saveSeconds = numbers[4].getDoubleValue();
    m.ok = m.emptyKilobytes > 0 && m.heldKilobytes > 0 && m.savedKilobytes > 0;
    return m;
}

double megabytes (long kilobytes)   { return (double) kilobytes / 1024.0; }

double saveRatio (const Measurement& m)   { return (double) m.savedKilobytes / (double) m.heldKilobytes; }

void printSide (const char* what, const Measurement& m)
{
    std::printf ("%-22s %7.1f MB resident (%.1f MB empty, %.1f MB for the edit); took %.2f s\n", what, megabytes (m.heldKilobytes),
                 megabytes (m.emptyKilobytes), megabytes (m.heldKilobytes - m.emptyKilobytes), m.seconds);
    std::printf ("%-22s %7.1f MB resident after a save (%.2fx before it); the save took %.2f s\n", "", megabytes (m.savedKilobytes),
                 saveRatio (m), m.saveSeconds);
}
} // namespace

int main()
{
    const auto roleProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("loaded_edit_memory_role");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvanth-bench-memory", "", false);
    folder.getChildFile ("home").createDirectory();
    folder.getChildFile ("tmp").createDirectory();

    // The roles' logs and engine settings stay in the run's folder.
    ::setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", folder.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    struct Variant { const char* notes; const char* description; };
    bool loadMet = true, saveMet = true, allRan = true;
    double worstLoad = 0.0, worstSave = 0.0;

    for (int layoutIndex = 0; layoutIndex < (int) std::size (layouts); ++layoutIndex)
    {
        const auto& layout = layouts[layoutIndex];

        for (const auto& variant : { Variant { "ids", "one request per note, each with an id" },
                                     Variant { "bulk", "added in bulk, without ids" } })
        {
            const auto projectFile = folder.getChildFile (juce::String (variant.notes) + "-" + juce::String (layoutIndex) + ".orv");
            const auto built = runRole (roleProgram, "built", variant.notes, layoutIndex, folder, projectFile);
            const auto loaded = built.ok ? runRole (roleProgram, "loaded", variant.notes, layoutIndex, folder, projectFile) : Measurement {};

            std::printf ("Edit of %d tracks, %d MIDI clips of %d notes (%d notes) %s; project file %.1f MB\n", layout.numTracks,
                         layout.totalClips(), layout.notesPerClip, layout.totalNotes(), variant.description,
                         (double) projectFile.getSize() / (1024.0 * 1024.0));
            projectFile.deleteFile();

            if (! built.ok || ! loaded.ok)
            {
                allRan = loadMet = saveMet = false;
                continue;
            }

            const auto ratio = (double) loaded.heldKilobytes / (double) built.heldKilobytes;
            worstLoad = std::max (worstLoad, ratio);
            worstSave = std::max ({ worstSave, saveRatio (built), saveRatio (loaded) });
            loadMet = loadMet && ratio <= loadGoalRatio;
            saveMet = saveMet && saveRatio (built) <= saveGoalRatio && saveRatio (loaded) <= saveGoalRatio;
            printSide ("  built by requests", built);
            printSide ("  loaded from file", loaded);
            std::printf ("  loaded / built: %.2fx\n", ratio);
        }
    }

    folder.deleteRecursively();
    const char* failed = allRan ? "" : " (a run failed)";
    std::printf ("Goal: a loaded edit <= %.1fx the resident memory of the same edit built by requests (worst %.2fx): %s%s\n",
                 loadGoalRatio, worstLoad, loadMet ? "MET" : "NOT MET", failed);
    std::printf ("Goal: resident memory after a save <= %.1fx that before it (worst %.2fx): %s%s\n", saveGoalRatio, worstSave,
                 saveMet ? "MET" : "NOT MET", failed);
    return allRan ? 0 : 1;
}

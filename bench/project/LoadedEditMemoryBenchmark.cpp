// Resident memory of the server holding a large edit (500,000 notes) loaded from its project
// file, against the same edit built by requests. Each side runs in a process of its own
// (loaded_edit_memory_role, beside this program), so neither inherits the other's heap; both
// create the server the same way and measure it with the same kernel count (VmRSS). Two edits:
// notes added one request each with ids of their own, and notes added in bulk without ids (the
// XML then outweighs the trees by more).
//
// Goal: for both, the loaded edit takes no more than 1.2 times the resident memory of the built
// one.

#include "bench/project/LoadedEditMemorySize.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace loaded_edit_memory;

constexpr double goalRatio = 1.2;

struct Measurement
{
    bool ok = false;
    long emptyKilobytes = 0, heldKilobytes = 0;
    double seconds = 0.0;
};

// Runs one role; its three numbers come back as the last line of its standard error, its log goes
// nowhere.
Measurement runRole (const juce::File& roleProgram, const char* role, const char* notes, const juce::File& folder,
                     const juce::File& projectFile)
{
    const auto errorFile = folder.getChildFile (juce::String (role) + ".err");
    const auto command = roleProgram.getFullPathName().quoted() + " " + role + " " + notes + " " + projectFile.getFullPathName().quoted()
                         + " > /dev/null 2> " + errorFile.getFullPathName().quoted();
    const auto exitCode = std::system (command.toRawUTF8());
    Measurement m;

    if (exitCode != 0)
    {
        std::printf ("%s: failed (exit status %d)\n", role, exitCode);
        return m;
    }

    auto lines = juce::StringArray::fromLines (errorFile.loadFileAsString().trim());
    const auto numbers = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", {});

    if (numbers.size() != 3)
        return m;

    m.emptyKilobytes = numbers[0].getLargeIntValue();
    m.heldKilobytes = numbers[1].getLargeIntValue();
    m.seconds = numbers[2].getDoubleValue();
    m.ok = m.emptyKilobytes > 0 && m.heldKilobytes > 0;
    return m;
}

double megabytes (long kilobytes)   { return (double) kilobytes / 1024.0; }

void printSide (const char* what, const Measurement& m)
{
    std::printf ("%-22s %7.1f MB resident (%.1f MB empty, %.1f MB for the edit); took %.2f s\n", what, megabytes (m.heldKilobytes),
                 megabytes (m.emptyKilobytes), megabytes (m.heldKilobytes - m.emptyKilobytes), m.seconds);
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
    bool allMet = true, allRan = true;

    for (const auto& variant : { Variant { "ids", "one request per note, each with an id" },
                                 Variant { "bulk", "added in bulk, without ids" } })
    {
        const auto projectFile = folder.getChildFile (juce::String (variant.notes) + ".orv");
        const auto built = runRole (roleProgram, "built", variant.notes, folder, projectFile);
        const auto loaded = built.ok ? runRole (roleProgram, "loaded", variant.notes, folder, projectFile) : Measurement {};

        std::printf ("Edit of %d tracks, %d MIDI clips, %d notes %s; project file %.1f MB\n", numTracks,
                     numTracks * clipsPerTrack, totalNotes, variant.description, (double) projectFile.getSize() / (1024.0 * 1024.0));

        if (! built.ok || ! loaded.ok)
        {
            allRan = allMet = false;
            continue;
        }

        const auto ratio = (double) loaded.heldKilobytes / (double) built.heldKilobytes;
        allMet = allMet && ratio <= goalRatio;
        printSide ("  built by requests", built);
        printSide ("  loaded from file", loaded);
        std::printf ("  loaded / built: %.2fx\n", ratio);
    }

    folder.deleteRecursively();
    std::printf ("Goal: a loaded edit <= %.1fx the resident memory of the same edit built by requests: %s%s\n", goalRatio,
                 allMet ? "MET" : "NOT MET", allRan ? "" : " (a run failed)");
    return allRan ? 0 : 1;
}

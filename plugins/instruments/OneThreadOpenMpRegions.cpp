// FluidSynth's effects mixer renders every block inside an OpenMP parallel region that asks for
// one thread, and libgomp allocates and frees a team for each such region: a heap allocation on
// the audio thread every block. So the process provides that case itself: a region of one thread
// entered outside any team runs straight on the calling thread. There libgomp's own functions
// already answer as in a team of one (thread 0 of 1, a barrier returns at once), and no libgomp
// worker, none of them real-time, is woken. Every other region goes to libgomp as before, so a
// SoundFont load (a region of as many threads as CPUs) still reads its samples in parallel.
//
// FluidSynth asks for the versioned GOMP_parallel@GOMP_4.0; the dynamic linker lets this
// unversioned definition of the executable answer that, as it does for malloc. The executable
// exports it (see plugins/instruments/CMakeLists.txt), and libgomp's own definition is reached
// by its version.

#include <dlfcn.h>

extern "C"
{
    using OpenMpRegionBody = void (*) (void*);

    __attribute__ ((visibility ("default")))
    void GOMP_parallel (OpenMpRegionBody body, void* data, unsigned numThreads, unsigned flags);
}

namespace
{
    struct Libgomp
    {
        void (*parallel) (OpenMpRegionBody, void*, unsigned, unsigned) = nullptr;
        int (*level)() = nullptr;      // nested regions around the calling thread, 0 outside any
    };

    template <typename Function>
    void find (Function& function, const char* name, const char* version)
    {
        function = reinterpret_cast<Function> (dlvsym (RTLD_NEXT, name, version));
    }

    const Libgomp& libgomp()
    {
        static const Libgomp found = []
        {
            Libgomp entries;
            find (entries.parallel, "GOMP_parallel", "GOMP_4.0");
            find (entries.level, "omp_get_level", "OMP_3.0");
            return entries;
        }();

        return found;
    }

    // Looked up during start-up: the first region may come on the audio thread, and a look-up
    // allocates.
    [[maybe_unused]] const Libgomp& foundAtStart = libgomp();
}

void GOMP_parallel (OpenMpRegionBody body, void* data, unsigned numThreads, unsigned flags)
{
    const auto& found = libgomp();

    // Inside a team a region of its own gets a new one, with its own thread numbers and barriers.
    const bool outsideAnyTeam = found.level == nullptr || found.level() == 0;

    // Without libgomp nothing could run a team: one thread is always a team OpenMP allows.
    if ((numThreads == 1 && outsideAnyTeam) || found.parallel == nullptr)
    {
        body (data);
        return;
    }

    found.parallel (body, data, numThreads, flags);
}

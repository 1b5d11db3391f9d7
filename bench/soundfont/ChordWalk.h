#pragma once

// The notes the SoundFont benchmarks play: 1,000 notes in four-note chords walking up and down
// two octaves, a chord every half beat, each held three quarters of a beat.

#include <cstdlib>
#include <vector>

namespace orvanth::bench
{
    struct ChordWalkNote
    {
        int number;
        double startBeat;
        double lengthBeats;
        int velocity;
    };

    constexpr int chordWalkNotes = 1000;

    inline std::vector<ChordWalkNote> makeChordWalk()
    {
        constexpr int notesPerChord = 4;
        constexpr double beatsBetweenChords = 0.5;
        constexpr double noteLengthBeats = 0.75;
        const int chordShape[notesPerChord] { 0, 4, 7, 12 };

        std::vector<ChordWalkNote> notes;
        notes.reserve (chordWalkNotes);

        for (int i = 0; i < chordWalkNotes; ++i)
        {
            const int chord = i / notesPerChord;
            const int root = 48 + std::abs ((chord % 48) - 24);
            notes.push_back ({ root + chordShape[i % notesPerChord], chord * beatsBetweenChords, noteLengthBeats,
                               70 + (chord * 7) % 50 });
        }

        return notes;
    }
}

#pragma once

// The edits of bench_loaded_edit_memory: 500,000 notes, laid out as many short clips on many
// tracks, or as few long clips on few tracks.
namespace loaded_edit_memory
{
struct Layout
{
    int numTracks, clipsPerTrack, notesPerClip;

    constexpr int totalClips() const    { return numTracks * clipsPerTrack; }
    constexpr int totalNotes() const    { return totalClips() * notesPerClip; }
};

constexpr Layout layouts[] = { { 20, 10, 2500 }, { 10, 10, 5000 } };
} // namespace loaded_edit_memory

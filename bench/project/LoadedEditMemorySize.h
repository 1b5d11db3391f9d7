#pragma once

// The edit of bench_loaded_edit_memory: 500,000 notes over 200 MIDI clips on 20 tracks.
namespace loaded_edit_memory
{
constexpr int numTracks = 20;
constexpr int clipsPerTrack = 10;
constexpr int notesPerClip = 2500;
constexpr int totalNotes = numTracks * clipsPerTrack * notesPerClip;
} // namespace loaded_edit_memory

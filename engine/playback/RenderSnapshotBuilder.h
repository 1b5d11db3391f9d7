#pragma once

#include <functional>
#include <memory>

#include "engine/playback/RenderSnapshot.h"

namespace engine
{
class Edit;
class Clip;
class MidiClip;
class TempoMap;

/** Opens the file a wave clip plays (null when it cannot be read). The player hands out buffered
    sources it keeps across snapshots; an export opens files for direct reading.
*/
using AudioFileSourceOpener = std::function<std::shared_ptr<AudioFileSource> (const Clip&, const juce::File&)>;

/** Message thread: compiles the edit's document into a snapshot for the audio thread.
    tracksToInclude, when given, holds one bit per index of getAllTracks(edit).
*/
std::unique_ptr<EditRenderSnapshot> buildRenderSnapshot (Edit&, const AudioFileSourceOpener&,
                                                         const juce::BigInteger* tracksToInclude = nullptr);

/** The note-on and note-off events of a MIDI clip in edit seconds: clip offset and looping
    applied, notes cut at the clip's end and at each loop's end, muted notes left out.
*/
void appendMidiClipEvents (const MidiClip&, const TempoMap&, std::vector<TimedMidiEvent>& events);

/** Time order, with note-offs before note-ons at the same time so that a repeated note sounds again. */
void sortMidiEvents (std::vector<TimedMidiEvent>&);

} // namespace engine

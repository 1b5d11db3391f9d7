#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

#include "engine/playback/AudioFileSource.h"

namespace engine
{

/** Where a wave clip sits on the timeline and what part of its file it plays, in seconds. */
struct WaveClipPlacement
{
    double start = 0.0;           // edit time of the clip's first frame
    double end = 0.0;             // edit time just after its last frame
    double offset = 0.0;          // position in the file that plays at `start`
    double loopLength = 0.0;      // > 0: the file from `offset` over this length repeats
};

/** Adds one wave clip into a track buffer, block by block.

    The file position of each output frame is worked out from the edit time afresh for every
    block, so seeking, looping and rate conversion never drift. Rates that differ are converted
    with 4-point cubic (Catmull-Rom) interpolation.
*/
class WaveClipPlayer
{
public:
    WaveClipPlayer (std::shared_ptr<AudioFileSource> source, WaveClipPlacement placement);

    const WaveClipPlacement& getPlacement() const noexcept       { return placement; }
    AudioFileSource& getSource() const noexcept                   { return *source; }
    const std::shared_ptr<AudioFileSource>& getSharedSource() const noexcept   { return source; }

    /** Adds the clip's frames for edit samples [blockStart, blockStart + numSamples) at the given
        output rate into channels 0 and 1 of dest, from destStart on. Returns false when some frames
        were not yet read from the file.
    */
    bool addTo (juce::AudioBuffer<float>& dest, int destStart, juce::int64 blockStart, int numSamples,
                double outputRate, juce::AudioBuffer<float>& scratch) const noexcept;

    /** Tells a buffering source where reading will go after the given edit sample. */
    void hintNextRead (juce::int64 nextEditSample, double outputRate) const noexcept;

    /** Frames of scratch space that addTo needs (two channels). */
    static constexpr int scratchFrames = 4096;

private:
    std::shared_ptr<AudioFileSource> source;
    WaveClipPlacement placement;

    double fileTimeAt (double editTime) const noexcept;

    bool addSegment (juce::AudioBuffer<float>& dest, int destStart, int numSamples, double firstFilePosition,
                     double step, juce::AudioBuffer<float>& scratch) const noexcept;
};

} // namespace engine

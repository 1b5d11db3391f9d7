#include "engine/EngineHeaders.h"
#include "engine/render/Renderer.h"
#include "plugins/framework/PluginFactory.h"
#include "plugins/instruments/FourOscPresets.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

// Every preset as a musician plays it, exported through the edit's offline render: a note and a
// chord at a firm touch, judged on their level, their peaks, their DC and their pitch.

using namespace orvanth::test;

namespace
{
constexpr double exportRate = 44100.0;
constexpr double secondsPerBeat = 0.5;           // a new edit's 120 bpm
constexpr double heldSeconds = 1.0;
constexpr int firmVelocity = 101;                // 0.8, as a note request stores it (x 127, truncated)
constexpr int c4 = 60;
const std::vector<int> triad { 60, 64, 67 };     // C-E-G
constexpr double c4Hz = 261.6256;

constexpr double fullScaleDb = -0.1;             // no sample reaches full scale
constexpr double maxDcShare = 0.01;              // of the signal's RMS
constexpr double levelSpreadDb = 18.0;           // from the presets' median level
constexpr double pitchToleranceCents = 30.0;

// One preset on a fresh track, the notes held for the whole render.
TestAudio renderPreset (const juce::String& preset, const std::vector<int>& notes)
{
    engine::Engine engine { "OrvanthFourOscLevelTests" };
    auto edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
    TemporaryFolder folder { "orvanth-fourosc-levels" };
    auto track = edit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, nullptr), nullptr);
    auto wrapper = PluginFactory::createPlugin ("FourOsc");
    EXPECT_TRUE (wrapper->initialize (track.get(), "synth"));
    EXPECT_TRUE (wrapper->applyPreset (preset));

    const engine::TimeRange range (engine::TimePosition(), engine::TimePosition::fromSeconds (heldSeconds));
    auto clip = track->insertMIDIClip ("notes", range);

    for (auto note : notes)
        clip->getSequence().addNote (note, engine::BeatPosition(), engine::BeatDuration::fromBeats (heldSeconds / secondsPerBeat),
                                     firmVelocity, 0, nullptr);

    engine::Renderer::Parameters params (*edit);
    params.destFile = juce::File ((folder / "preset.wav").string());
    params.sampleRateForAudio = exportRate;
    params.bitDepth = 32;    // floating point: an overshoot reaches the file as it is
    params.time = range;
    return expectRendered (renderInSlices (params));
}

// The mean of each channel as a share of that channel's RMS; the worst channel.
double dcShare (const TestAudio& audio)
{
    double worst = 0.0;

    for (int channel = 0; channel < audio.numChannels(); ++channel)
    {
        const auto* samples = audio.samples.getReadPointer (channel);
        double sum = 0.0, squares = 0.0;

        for (int i = 0; i < audio.numFrames(); ++i)
        {
            sum += samples[i];
            squares += (double) samples[i] * samples[i];
        }

        if (squares > 0.0)
            worst = std::max (worst, std::abs (sum) / std::sqrt (squares * audio.numFrames()));
    }

    return worst;
}

// The repetition rate of the sound between two times (channels mixed): the shortest lag whose
// normalised autocorrelation comes within 10 % of the best one, refined between samples. It
// hears the period of a tone even when a filter leaves its fundamental weak.
std::optional<double> periodicityHz (const TestAudio& audio, double startSeconds, double endSeconds)
{
    const auto first = (int) (startSeconds * audio.sampleRate);
    const auto end = std::min (audio.numFrames(), (int) (endSeconds * audio.sampleRate));
    const auto minLag = (int) (audio.sampleRate / 2000.0), maxLag = (int) (audio.sampleRate / 50.0);
    const auto count = end - first - maxLag - 1;

    if (count <= 0)
        return std::nullopt;

    std::vector<double> mono;

    for (int i = first; i < end; ++i)
    {
        double sum = 0.0;

        for (int channel = 0; channel < audio.numChannels(); ++channel)
            sum += audio.samples.getSample (channel, i);

        mono.push_back (sum);
    }

    std::vector<double> correlation ((size_t) maxLag + 2, 0.0);
    double best = 0.0;

    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;

        for (size_t i = 0; i < (size_t) count; ++i)
        {
            xy += mono[i] * mono[i + (size_t) lag];
            xx += mono[i] * mono[i];
            yy += mono[i + (size_t) lag] * mono[i + (size_t) lag];
        }

        correlation[(size_t) lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;

        if (lag >= minLag && lag <= maxLag)
            best = std::max (best, correlation[(size_t) lag]);
    }

    for (int lag = minLag; best > 0.0 && lag <= maxLag; ++lag)
    {
        const auto before = correlation[(size_t) lag - 1], at = correlation[(size_t) lag], after = correlation[(size_t) lag + 1];

        if (at >= before && at >= after && at >= 0.9 * best)
        {
            const auto curvature = before - 2.0 * at + after;
            const auto shift = curvature != 0.0 ? 0.5 * (before - after) / curvature : 0.0;
            return audio.sampleRate / (lag + shift);
        }
    }

    return std::nullopt;
}

// How far a frequency lies from the nearest octave of the reference, in cents.
double centsFromAnOctaveOf (double hz, double referenceHz)
{
    const auto octaves = std::log2 (hz / referenceHz);
    return 1200.0 * (octaves - std::round (octaves));
}
} // namespace

TEST (FourOscPresetLevels, EveryPresetPlaysATriadBelowFullScaleWithoutDCAndANoteNearTheOthersLevel)
{
    std::map<juce::String, double> noteLevels;

    for (auto& [key, text] : FourOscPresets::presets)
    {
        SCOPED_TRACE (key);
        const auto note = renderPreset (key, { c4 });
        const auto chord = renderPreset (key, triad);

        EXPECT_LT (peakDb (chord), fullScaleDb) << "the triad clips";
        EXPECT_LT (dcShare (note), maxDcShare);
        EXPECT_LT (dcShare (chord), maxDcShare);
        noteLevels[key] = rmsDb (note);
    }

    std::vector<double> levels;

    for (auto& [key, level] : noteLevels)
        levels.push_back (level);

    std::nth_element (levels.begin(), levels.begin() + (std::ptrdiff_t) (levels.size() / 2), levels.end());
    const auto median = levels[levels.size() / 2];

    for (auto& [key, level] : noteLevels)
        EXPECT_NEAR (level, median, levelSpreadDb) << key << ": C4 at " << level << " dBFS RMS, the presets' median " << median;
}

TEST (FourOscPresetLevels, TheFunkWahGuitarPlaysItsNote)
{
    // The wah sweeps its band-pass a few octaves above the note; what is heard stays the note:
    // its strongest partial and its period are C4 or an octave of it.
    const auto audio = renderPreset ("funk_wah_guitar", { c4 });
    ASSERT_GT (rmsDb (audio), -60.0);

    const auto strongest = dominantFrequency (audio, { 0.2, heldSeconds });
    const auto period = periodicityHz (audio, 0.05, 0.55);
    ASSERT_TRUE (strongest.has_value() && period.has_value());
    EXPECT_NEAR (centsFromAnOctaveOf (*strongest, c4Hz), 0.0, pitchToleranceCents) << *strongest << " Hz";
    EXPECT_NEAR (centsFromAnOctaveOf (*period, c4Hz), 0.0, pitchToleranceCents) << *period << " Hz";
}

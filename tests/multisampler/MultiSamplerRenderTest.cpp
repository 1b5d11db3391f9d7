// The multi-sampler heard: rendered through the export path, each key plays its own zone's
// sample, and velocity layers split by how hard a note is played.

#include "plugins/instruments/MultiSamplerPlugin.h"
#include "tests/effects/WrapperTestFixture.h"
#include "tests/support/AudioAnalysis.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestWav.h"

using namespace orvanth::test;
using Zone = MultiSamplerPlugin::SampleZone;

namespace
{
constexpr double rate = 48000.0;
constexpr double sampleLevelDb = -6.0;
constexpr double trackCentreDb = -3.01;     // the track's fader at 0 dB, its pan centred

// Pitch of a note played from a sample recorded at `sampleHz` with root `root`.
double pitchOf (double sampleHz, int root, int note)
{
    return sampleHz * std::pow (2.0, (note - root) / 12.0);
}

struct MultiSamplerRenderTest : public WrapperTestFixture
{
    TemporaryFolder folder { "orvanth-multisampler-render" };
    std::unique_ptr<BasePlugin> wrapper;
    engine::MidiClip::Ptr clip;

    MultiSamplerPlugin& makeMultiSampler()
    {
        wrapper = makeWrapper ("MultiSampler", "ms-render");
        auto* found = dynamic_cast<MultiSamplerPlugin*> (wrapper.get());

        if (found == nullptr)
            throw std::runtime_error ("no multi-sampler");

        return *found;
    }

    Zone toneZone (const std::string& name, double hz, int root, int low, int high, int lowVelocity = 0, int highVelocity = 127)
    {
        const auto path = folder / name;
        EXPECT_TRUE (writeSineWav (path, hz, sampleLevelDb, 1.0, rate, 1));

        Zone zone;
        zone.samplePath = path.string();
        zone.rootNote = root;
        zone.lowNote = low;
        zone.highNote = high;
        zone.lowVelocity = lowVelocity;
        zone.highVelocity = highVelocity;
        return zone;
    }

    // At 120 bpm a beat is half a second.
    void addNote (int note, double startSeconds, double lengthSeconds, int velocity = 127)
    {
        if (clip == nullptr)
            clip = track->insertMIDIClip ("notes", engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (30.0)));

        ASSERT_NE (clip, nullptr);
        ASSERT_NE (clip->getSequence().addNote (note, engine::BeatPosition::fromBeats (startSeconds * 2.0),
                                                engine::BeatDuration::fromBeats (lengthSeconds * 2.0), velocity, 0, nullptr),
                   nullptr);
    }

    std::optional<TestAudio> render (double seconds)
    {
        auto result = fixture.render (folder / "render.wav", rate,
                                      engine::TimeRange (engine::TimePosition(), engine::TimePosition::fromSeconds (seconds)));
        EXPECT_TRUE (result.errorMessage.isEmpty()) << result.errorMessage;
        return result.audio;
    }
};
} // namespace

TEST_F (MultiSamplerRenderTest, EachKeyPlaysTheSampleOfItsZoneAndOnlyThat)
{
    auto& sampler = makeMultiSampler();

    // Tones unrelated to the roots, so a note from the wrong zone lands on another pitch.
    constexpr double lowHz = 300.0, highHz = 1000.0;
    constexpr int lowRoot = 57, highRoot = 81;
    sampler.addSampleZone (toneZone ("low.wav", lowHz, lowRoot, 0, 59));
    sampler.addSampleZone (toneZone ("high.wav", highHz, highRoot, 60, 127));

    const struct
    {
        int note;
        double expectedHz;
    } notes[] = {
        { 57, lowHz }, { 59, pitchOf (lowHz, lowRoot, 59) }, { 60, pitchOf (highHz, highRoot, 60) }, { 81, highHz },
    };

    for (size_t i = 0; i < std::size (notes); ++i)
        addNote (notes[i].note, (double) i, 0.5);

    const auto audio = render ((double) std::size (notes));
    ASSERT_TRUE (audio);

    for (size_t i = 0; i < std::size (notes); ++i)
    {
        SCOPED_TRACE (testing::Message() << "note " << notes[i].note);
        const TimeRange held { (double) i + 0.05, (double) i + 0.45 };
        const auto hz = dominantFrequency (*audio, held, 0);
        ASSERT_TRUE (hz.has_value());
        EXPECT_NEAR (*hz, notes[i].expectedHz, 1.0);

        // One sample at its own level through the track's fader: two zones sounding together
        // would be louder.
        EXPECT_NEAR (peakDb (*audio, held, 0), sampleLevelDb + trackCentreDb, 0.5);
    }
}

TEST_F (MultiSamplerRenderTest, VelocityLayersPlayTheSampleOfTheLayerTheNoteFallsIn)
{
    auto& sampler = makeMultiSampler();
    constexpr double softHz = 400.0, hardHz = 700.0;
    sampler.createVelocityLayers ({ juce::String (toneZone ("soft.wav", softHz, 60, 0, 127).samplePath),
                                    juce::String (toneZone ("hard.wav", hardHz, 60, 0, 127).samplePath) },
                                  60, 48, 72);

    addNote (60, 0.0, 0.5, 30);
    addNote (60, 1.0, 0.5, 120);
    addNote (40, 2.0, 0.5, 120);   // outside both layers' keys

    const auto audio = render (3.0);
    ASSERT_TRUE (audio);

    const auto soft = dominantFrequency (*audio, { 0.05, 0.45 }, 0);
    const auto hard = dominantFrequency (*audio, { 1.05, 1.45 }, 0);
    ASSERT_TRUE (soft && hard);
    EXPECT_NEAR (*soft, softHz, 1.0);
    EXPECT_NEAR (*hard, hardHz, 1.0);
    EXPECT_LT (peakDb (*audio, { 2.0, 3.0 }), -90.0);
}

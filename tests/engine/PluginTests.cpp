/*
 * Tests the track's built-in volume/pan and level meter plugins by pushing constant or sine
 * buffers through applyToBuffer and reading samples back. Alongside them it checks the fader law
 * functions, the plugin type registry and engine services such as the temp folder and audio
 * formats. Each fixture test gets a fresh empty edit with one track whose plugins it drives
 * directly, while the engine stays the shared one.
 */
#include "tests/engine/EngineTestSupport.h"

#include <cmath>

using namespace orvanth::test;
using namespace engine;

namespace
{
// Linear gain of -3 dB, about 1/√2; a centred pan on a stereo signal of 1.0 is expected to give
// this on each side.
constexpr float minus3dB = 0.70710678f;

struct PluginFixture : ::testing::Test
{
    std::unique_ptr<Edit> edit = makeEmptyEdit();
    // addTracks returns a temporary array, so the track is taken into a Ptr to keep a reference
    // once that array is gone.
    AudioTrack::Ptr track = addTracks (*edit, 1)[0];
    VolumeAndPanPlugin& volume = *track->getVolumePlugin();
    LevelMeterPlugin& meter = *track->getLevelMeterPlugin();

    // Renders a constant signal of 1.0 (or the given values) through the plugin and returns the
    // buffer, checking the last sample (ramps settle within a block).
    static juce::AudioBuffer<float> render (Plugin& plugin, int channels, float value = 1.0f, int blocks = 2,
                                            bool prepare = true, int blockSize = 256)
    {
        // With prepare false the plugin is not reinitialised and keeps its smoothing state from
        // the last render, which the ramp test relies on.
        if (prepare)
            plugin.initialise ({ {}, 44100.0, blockSize });

        juce::AudioBuffer<float> buffer (channels, blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, blockSize);

            PluginRenderContext context;
            context.destBuffer = &buffer;
            context.bufferNumSamples = blockSize;
            // Each block gets the same edit time, starting at zero; with 256 samples that is 0 to
            // about 0.0058 s.
            context.editTime = TimeRange (secs (0), secs (blockSize / 44100.0));
            plugin.applyToBuffer (context);
        }

        return buffer;
    }
};
} // namespace

// The table fixes the law: position 1 is +6 dB, and otherwise dB is 20·ln(position)+6, so position
// exp(-0.3) gives 20·(-0.3)+6 = 0 dB. Zero, negative and tiny positions all floor at -100 dB, and
// -100 dB or below maps back to position 0.
TEST (FaderLaw, PositionsAndDecibels)
{
    struct Row { float position, dB; };
    const Row rows[] = {
        { 1.0f, 6.0f },
        { 0.5f, 20.0f * std::log (0.5f) + 6.0f },
        { std::exp (-0.3f), 0.0f },
        { 0.1f, 20.0f * std::log (0.1f) + 6.0f },
    };

    for (auto& r : rows)
    {
        EXPECT_NEAR (volumeFaderPositionToDB (r.position), r.dB, 1.0e-4f);
        EXPECT_NEAR (decibelsToVolumeFaderPosition (r.dB), r.position, 1.0e-5f);
    }

    EXPECT_FLOAT_EQ (volumeFaderPositionToDB (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (volumeFaderPositionToDB (-1.0f), -100.0f);
    EXPECT_FLOAT_EQ (volumeFaderPositionToDB (1.0e-30f), -100.0f);
    EXPECT_FLOAT_EQ (decibelsToVolumeFaderPosition (-100.0f), 0.0f);
    EXPECT_FLOAT_EQ (decibelsToVolumeFaderPosition (-500.0f), 0.0f);
    // The 0 dB position is exp(-0.3), about 0.7408, matching the third row.
    EXPECT_NEAR (decibelsToVolumeFaderPosition (0.0f), 0.7408f, 1.0e-4f);
}

TEST_F (PluginFixture, VolumeSettersClampAndReadBack)
{
    volume.setSliderPos (1.0f);
    EXPECT_FLOAT_EQ (volume.getVolumeDb(), 6.0f);
    volume.setSliderPos (1.7f);
    EXPECT_FLOAT_EQ (volume.getSliderPos(), 1.0f);
    volume.setSliderPos (-0.2f);
    EXPECT_FLOAT_EQ (volume.getSliderPos(), 0.0f);
    EXPECT_FLOAT_EQ (volume.getVolumeDb(), -100.0f);
    // A NaN position is expected to be stored as 0 rather than kept.
    volume.setSliderPos (std::nanf (""));
    EXPECT_FLOAT_EQ (volume.getSliderPos(), 0.0f);
    volume.setVolumeDb (-6.0f);
    EXPECT_NEAR (volume.getVolumeDb(), -6.0f, 1.0e-4f);

    // The pan cached value takes what it is given, as its callers expect.
    volume.pan = -1.0f;
    EXPECT_FLOAT_EQ (volume.getPan(), -1.0f);
    volume.setPan (3.0f);
    EXPECT_FLOAT_EQ (volume.getPan(), 1.0f);
}

TEST_F (PluginFixture, VolumeAndPanShapeRealAudio)
{
    struct Case { float position, pan, wantLeft, wantRight; };
    // Positions come from the law itself, so the cases do not depend on hard-coded fader
    // positions.
    const float unity = decibelsToVolumeFaderPosition (0.0f);
    const float minus6 = decibelsToVolumeFaderPosition (-6.0f);
    // Expected outputs for an input of 1.0: a centred pan scales each side by minus3dB, and a hard
    // pan sends the full fader gain to one side and nothing to the other. -6 dB is a gain of about
    // 0.5012, and position 1.0 (+6 dB) is about 1.9953.
    const Case cases[] = {
        { unity, 0.0f, minus3dB, minus3dB },
        { unity, -1.0f, 1.0f, 0.0f },
        { unity, 1.0f, 0.0f, 1.0f },
        { minus6, 0.0f, 0.5012f * minus3dB, 0.5012f * minus3dB },
        { 1.0f, -1.0f, 1.9953f, 0.0f },
        { 0.0f, 0.0f, 0.0f, 0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.position) + " / " + juce::String (c.pan));
        volume.setSliderPos (c.position);
        volume.pan = c.pan;  // written straight into the tree: the audio side must still see it
        auto out = render (volume, 2);
        // Sample 255 is the last one in a 256-sample block, after any gain ramp has settled.
        EXPECT_NEAR (out.getSample (0, 255), c.wantLeft, 1.0e-3f);
        EXPECT_NEAR (out.getSample (1, 255), c.wantRight, 1.0e-3f);
    }
}

TEST_F (PluginFixture, VolumeChangesRampWithinABlockInsteadOfJumping)
{
    volume.setSliderPos (decibelsToVolumeFaderPosition (0.0f));
    volume.pan = -1.0f;
    // This first render settles the gain at unity with the signal fully left, so the next render
    // starts from a known gain.
    render (volume, 2);
    volume.setSliderPos (0.0f);

    // One block with no reinitialise: the gain ramps from unity towards silence, about 1 at sample
    // 0, 0.5 at the middle sample 128 and 0 at sample 255.
    auto out = render (volume, 2, 1.0f, 1, false);
    EXPECT_NEAR (out.getSample (0, 0), 1.0f, 0.01f);
    EXPECT_NEAR (out.getSample (0, 128), 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (0, 255), 0.0f, 0.01f);
}

TEST_F (PluginFixture, MonoGetsTheFaderOnly)
{
    volume.setVolumeDb (-6.0f);
    // The pan is hard right, yet the single channel gets only the -6 dB fader gain, about 0.501.
    volume.pan = 1.0f;
    auto out = render (volume, 1);
    EXPECT_NEAR (out.getSample (0, 255), juce::Decibels::decibelsToGain (-6.0f), 1.0e-4f);
}

TEST_F (PluginFixture, VolumeFollowsUndoAndRestore)
{
    auto& undo = edit->getUndoManager();
    undo.beginNewTransaction();
    // The property is written through the tree with the undo manager in two separate transactions,
    // so undo reverts only the second write.
    volume.state.setProperty (IDs::volume, 1.0f, &undo);
    undo.beginNewTransaction();
    volume.state.setProperty (IDs::volume, 0.0f, &undo);
    undo.undo();
    EXPECT_FLOAT_EQ (volume.getSliderPos(), 1.0f);

    volume.pan = 0.0f;
    auto out = render (volume, 2);
    // Position 1.0 is +6 dB (gain 1.9953), multiplied by minus3dB for the centred pan.
    EXPECT_NEAR (out.getSample (0, 255), 1.9953f * minus3dB, 1.0e-3f);

    juce::ValueTree preset (IDs::PLUGIN);
    preset.setProperty (IDs::type, "somethingElse", nullptr);
    preset.setProperty (IDs::volume, 0.0f, nullptr);
    preset.setProperty ("frontendId", "other", nullptr);
    volume.state.setProperty ("frontendId", "mine", nullptr);
    // The preset carries a different type and frontendId; restoring is expected to take only its
    // volume and keep the plugin's own type and frontendId.
    volume.restorePluginStateFromValueTree (preset);

    EXPECT_FLOAT_EQ (volume.getSliderPos(), 0.0f);
    EXPECT_EQ (volume.getPluginType(), "volume");
    EXPECT_EQ (volume.state[IDs::type].toString(), "volume");
    EXPECT_EQ (volume.state["frontendId"].toString(), "mine");
    // Position 0 is -100 dB, so the output is effectively silent.
    EXPECT_NEAR (render (volume, 2).getSample (0, 255), 0.0f, 1.0e-6f);
}

TEST_F (PluginFixture, LevelMeterMeasuresAndPassesAudioThrough)
{
    // A constant 0.5 makes both peak and RMS 0.5, and the meter must pass the audio through
    // unchanged.
    auto out = render (meter, 2, 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 0.5f);

    auto left = meter.getLevels (0);
    EXPECT_FLOAT_EQ (left.peak, 0.5f);
    EXPECT_NEAR (left.rms, 0.5f, 1.0e-6f);
    EXPECT_EQ (meter.getNumChannelsMeasured(), 2);

    // The peak hold is returned once and then reset to zero; an out-of-range channel such as 5
    // reads as zero.
    EXPECT_FLOAT_EQ (meter.getAndResetPeakHold (1), 0.5f);
    EXPECT_FLOAT_EQ (meter.getAndResetPeakHold (1), 0.0f);
    EXPECT_FLOAT_EQ (meter.getLevels (5).peak, 0.0f);

    // A sine's RMS is its peak over root two.
    juce::AudioBuffer<float> sine (1, 4410);
    // 4410 samples of 100 Hz at 44100 Hz is exactly ten whole cycles, so the RMS comes out at
    // 0.8/√2, about 0.566.
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / 44100.0));

    PluginRenderContext context;
    context.destBuffer = &sine;
    context.bufferNumSamples = sine.getNumSamples();
    meter.applyToBuffer (context);
    EXPECT_NEAR (meter.getLevels (0).peak, 0.8f, 1.0e-3f);
    EXPECT_NEAR (meter.getLevels (0).rms, 0.8f / std::sqrt (2.0f), 1.0e-3f);
}

TEST_F (PluginFixture, RenderingToleratesMissingOrShortBuffers)
{
    PluginRenderContext empty;
    // A default context has no buffer; both plugins are expected to return without touching any
    // audio.
    volume.applyToBuffer (empty);
    meter.applyToBuffer (empty);

    juce::AudioBuffer<float> small (2, 16);
    small.clear();
    PluginRenderContext overlong;
    overlong.destBuffer = &small;
    overlong.bufferStartSample = 8;
    // This asks for 64 samples starting at 8 in a 16-sample buffer, running past its end; the test
    // only requires no crash and a buffer that stays silent.
    overlong.bufferNumSamples = 64;
    volume.applyToBuffer (overlong);
    meter.applyToBuffer (overlong);
    EXPECT_FLOAT_EQ (small.getSample (0, 15), 0.0f);
}

TEST_F (PluginFixture, EnabledFlagAndDescriptions)
{
    EXPECT_TRUE (volume.isEnabled());
    volume.setEnabled (false);
    EXPECT_FALSE (volume.isEnabled());
    // Disabling stores "0" in the tree, and writing the tree property directly turns isEnabled
    // back on.
    EXPECT_EQ (volume.state[IDs::enabled].toString(), "0");
    volume.state.setProperty (IDs::enabled, true, nullptr);
    EXPECT_TRUE (volume.isEnabled());

    EXPECT_FALSE (volume.getName().isEmpty());
    EXPECT_EQ (meter.getPluginType(), "level");
    EXPECT_FALSE (volume.isSynth());
    EXPECT_TRUE (volume.takesAudioInput());
    EXPECT_EQ (volume.getNumOutputChannelsGivenInputs (2), 2);
}

TEST (EnginePluginRegistry, BuiltInTypesAndCustomTypes)
{
    auto& manager = sharedEngine().getPluginManager();
    // initialise is called twice to show a repeated call is harmless; the lookup of type names is
    // case sensitive, so "Volume" is not found.
    manager.initialise();
    manager.initialise();
    EXPECT_TRUE (manager.isTypeRegistered ("volume"));
    EXPECT_TRUE (manager.isTypeRegistered ("level"));
    EXPECT_FALSE (manager.isTypeRegistered ("Volume"));
}

TEST (EngineServices, TemporaryFolderAndFormats)
{
    auto& engine = sharedEngine();
    EXPECT_EQ (engine.getApplicationName(), "OrvanthEngineTests");

    auto temp = engine.getTemporaryFileManager().getTempDirectory();
    EXPECT_TRUE (temp.isDirectory());
    // The engine's temp directory is expected to sit inside the system temp folder.
    EXPECT_TRUE (temp.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));

    auto* wav = engine.getAudioFileFormatManager().getWavFormat();
    ASSERT_NE (wav, nullptr);
    EXPECT_TRUE (wav->getFileExtensions().contains (".wav"));

    auto wavFile = engine.getTemporaryFileManager().getUniqueTempFile ("tone", ".wav");
    ASSERT_TRUE (writeTestWav (wavFile, 0.1));
    EXPECT_TRUE (engine.getAudioFileFormatManager().canRead (wavFile));

    // The file is named .wav but holds text, so canRead has to look at the content, not the
    // extension; a directory is not readable either.
    auto textFile = engine.getTemporaryFileManager().getUniqueTempFile ("text", ".wav");
    ASSERT_TRUE (textFile.replaceWithText ("not audio at all"));
    EXPECT_FALSE (engine.getAudioFileFormatManager().canRead (textFile));
    EXPECT_FALSE (engine.getAudioFileFormatManager().canRead (temp));

    // A second engine gets a folder of its own, removed when it goes.
    juce::File otherFolder;
    {
        // It uses the same application name as the shared engine, yet it gets its own temp folder,
        // which is deleted when it leaves scope at the closing brace.
        engine::Engine other ("OrvanthEngineTests");
        otherFolder = other.getTemporaryFileManager().getTempDirectory();
        EXPECT_NE (otherFolder, temp);
        EXPECT_TRUE (otherFolder.isDirectory());
    }
    EXPECT_FALSE (otherFolder.exists());
}

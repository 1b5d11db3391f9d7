/*
 * Tests the FourOsc wrapper on an engine synth attached to an audio track in a freshly created
 * edit. It covers how setParameter names route to engine state properties, and that out-of-range
 * values are stored as given while the synth reads them clamped. It checks which names and values
 * are refused with the state left unchanged, and which log lines are written. It also covers how
 * presets replace the whole patch, the state round trip, an uninitialised wrapper's refusals and
 * registration with PluginFactory. The routings and refusals tables drive the per-name checks, and
 * wrapperNameOf derives a front-end name for every entry in the engine's parameter table.
 */
#include "engine/EngineHeaders.h"
#include "engine/plugins/fourosc/FourOscPlugin.h"
#include "plugins/framework/PluginFactory.h"
#include "plugins/instruments/FourOscPlugin.h"
#include "plugins/instruments/FourOscPresets.h"
#include "tests/plugins/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

// The wrapper on a real engine synth in a real edit: its vocabulary (which names write which
// property), what it refuses, that it writes values as received, its presets and its state.

namespace
{
// Together with infinity, these values must be refused without touching the state.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
// wrapperLines keeps only log lines with this prefix, so output from the engine or elsewhere does
// not disturb the counts.
const std::string wrapperPrefix = "FourOscPlugin: ";

class FourOscWrapper : public ::testing::Test
{
protected:
    // Builds an empty edit, appends an audio track and creates the wrapper by type name through
    // the factory. initialize attaches the engine synth to that track with the front-end id
    // "synth-1". A failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        edit = engine::loadEditFromState (engine, engine::createEmptyEdit (engine));
        track = edit->insertNewAudioTrack (engine::TrackInsertPoint (nullptr, nullptr), nullptr);

        auto created = PluginFactory::createPlugin ("FourOsc");
        // The factory result is cast to the wrapper type; any other type gives null and fails the
        // next assertion.
        wrapper.reset (dynamic_cast<FourOscPlugin*> (created.release()));
        ASSERT_NE (wrapper, nullptr);
        ASSERT_TRUE (wrapper->initialize (track.get(), "synth-1"));
    }

    // Releases in reverse order of creation: the wrapper, then the track reference, then the edit
    // that holds the track.
    void TearDown() override
    {
        wrapper.reset();
        track = nullptr;
        edit.reset();
    }

    // The engine plugin's live state tree, so reads always see the latest writes.
    juce::ValueTree& engineState() const { return wrapper->getJucePlugin()->state; }

    // The wrapper's own log lines written since the capture began.
    static std::vector<std::string> wrapperLines (const LogCapture& log)
    {
        std::vector<std::string> lines;

        // rfind at position 0 returning 0 is a starts-with test.
        for (auto& m : log.messages())
            if (m.rfind (wrapperPrefix, 0) == 0)
                lines.push_back (m);

        return lines;
    }

    // Declared first, so the engine is constructed before the edit, track and wrapper and
    // destroyed after them.
    engine::Engine engine { "OrvanthFourOscTests" };
    std::unique_ptr<engine::Edit> edit;
    engine::AudioTrack::Ptr track;
    std::unique_ptr<FourOscPlugin> wrapper;
};

// name and value go to setParameter. property is the state key that must change, and written is
// the double that must be stored there. Entries given as floats, such as 0.3f, compare against the
// float's exact double value.
struct Routing
{
    const char* name;
    float value;
    const char* property;
    double written;
};

// Every name of every routing table, with the property it writes. Values are inside the ranges
// (and differ from the defaults) unless the case is about clamping.
const Routing routings[] = {
    { "osc0.waveShape", 2.0f, "waveShape1", 2.0 },
    { "osc1.tune", -7.0f, "tune2", -7.0 },
    { "osc2.fineTune", 0.25f, "fineTune3", 0.25 },
    { "osc3.level", -9.0f, "level4", -9.0 },
    { "osc0.pulseWidth", 0.3f, "pulseWidth1", 0.3f },
    { "osc1.voices", 4.0f, "voices2", 4.0 },
    { "osc2.detune", 0.2f, "detune3", 0.2f },
    { "osc3.spread", 60.0f, "spread4", 60.0 },
    { "osc3.pan", -0.5f, "pan4", -0.5 },
    { "osc.level", -3.0f, "level1", -3.0 },            // no number: oscillator 1
    { "oscillator.level", -4.0f, "level1", -4.0 },     // a letter after "osc": oscillator 1
    { "osc+1.level", -5.0f, "level2", -5.0 },          // one sign is read, as C reads numbers
    { "lfo1.waveShape", 3.0f, "lfoWaveShape2", 3.0 },
    { "lfo0.sync", 1.0f, "lfoSync1", 1.0 },
    { "lfo0.rate", 4.0f, "lfoRate1", 4.0 },
    { "lfo1.depth", 0.5f, "lfoDepth2", 0.5 },
    { "lfo0.beat", 2.0f, "lfoBeat1", 2.0 },
    { "filter.freq", 80.0f, "filterFreq", 80.0 },
    { "filter.frequency", 90.0f, "filterFreq", 90.0 },
    { "filter.resonance", 3.0f, "filterResonance", 3.0 },
    { "filter.res", 4.0f, "filterResonance", 4.0 },
    { "filter.amount", 0.5f, "filterAmount", 0.5 },
    { "filter.key", 50.0f, "filterKey", 50.0 },
    { "filter.velocity", 40.0f, "filterVelocity", 40.0 },
    { "filter.type", 2.0f, "filterType", 2.0 },
    { "filter.slope", 24.0f, "filterSlope", 24.0 },
    { "filter.attack", 0.5f, "filterAttack", 0.5 },    // not in the table: written through
    { "filter.sustain", 30.0f, "filterSustain", 30.0 },
    { "amp.attack", 0.2f, "ampAttack", 0.2f },
    { "ampEnv.attack", 0.3f, "ampAttack", 0.3f },
    { "amp.decay", 0.4f, "ampDecay", 0.4f },
    { "amp.sustain", 50.0f, "ampSustain", 50.0 },
    { "ampEnv.release", 0.6f, "ampRelease", 0.6f },
    { "ampEnv.velocity", 70.0f, "ampVelocity", 70.0 },
    { "amp.analog", 0.0f, "ampAnalog", 0.0 },
    { "filterEnv.decay", 0.7f, "filterDecay", 0.7f },
    { "filterEnv.release", 0.8f, "filterRelease", 0.8f },
    { "modEnv1.sustain", 20.0f, "modSustain1", 20.0 },
    { "modEnv2.attack", 1.5f, "modAttack2", 1.5 },
    { "modEnv2.release", 2.5f, "modRelease2", 2.5 },
    { "reverb.on", 1.0f, "reverbOn", 1.0 },
    { "reverb.enabled", 1.0f, "reverbOn", 1.0 },
    { "reverb.size", 0.6f, "reverbSize", 0.6f },
    { "reverb.damping", 0.4f, "reverbDamping", 0.4f },
    { "reverb.width", 0.9f, "reverbWidth", 0.9f },
    { "reverb.mix", 0.2f, "reverbMix", 0.2f },
    { "delay.on", 1.0f, "delayOn", 1.0 },
    { "delay.enabled", 1.0f, "delayOn", 1.0 },
    { "delay.time", 0.75f, "delay", 0.75 },
    { "delay.feedback", -6.0f, "delayFeedback", -6.0 },
    { "delay.crossfeed", -12.0f, "delayCrossfeed", -12.0 },
    { "delay.mix", 0.3f, "delayMix", 0.3f },
    { "chorus.on", 1.0f, "chorusOn", 1.0 },
    { "chorus.enabled", 1.0f, "chorusOn", 1.0 },
    { "chorus.speed", 2.0f, "chorusSpeed", 2.0 },
    { "chorus.depth", 5.0f, "chorusDepth", 5.0 },
    { "chorus.width", 0.8f, "chorusWidth", 0.8f },
    { "chorus.mix", 0.4f, "chorusMix", 0.4f },
    { "distortion.on", 1.0f, "distortionOn", 1.0 },
    { "distortion.enabled", 1.0f, "distortionOn", 1.0 },
    { "distortion.amount", 0.3f, "distortion", 0.3f },
    { "distortion.drive", 0.5f, "distortion", 0.5 },
    { "master.level", -3.0f, "masterLevel", -3.0 },
    { "master.volume", -4.0f, "masterLevel", -4.0 },
    { "master.masterLevel", -5.0f, "masterLevel", -5.0 },
    { "master.voiceMode", 1.0f, "voiceMode", 1.0 },
    { "master.voices", 8.0f, "voices", 8.0 },
    { "master.legato", 0.2f, "legato", 0.2f },
    { "voice.mode", 0.0f, "voiceMode", 0.0 },
    { "voice.voiceMode", 1.0f, "voiceMode", 1.0 },
    { "voice.polyphony", 12.0f, "voices", 12.0 },
    { "voice.voices", 6.0f, "voices", 6.0 },
    { "voice.legato", 0.1f, "legato", 0.1f },
    { "polyphony", 16.0f, "voices", 16.0 },            // no category: the voice table
    { "mode", 0.0f, "voiceMode", 0.0 },
    { "legato", 0.05f, "legato", 0.05f },
    { ".voices", 10.0f, "voices", 10.0 },              // empty category before the dot

    // Out of range: written as received (the engine synth keeps to its ranges when it reads them).
    { "osc0.level", 100.0f, "level1", 100.0 },
    { "osc0.tune", 50.0f, "tune1", 50.0 },
    { "osc1.voices", 99.0f, "voices2", 99.0 },
    { "lfo0.rate", 1000.0f, "lfoRate1", 1000.0 },
    { "lfo0.rate", -5.0f, "lfoRate1", -5.0 },
    { "filter.resonance", 0.0f, "filterResonance", 0.0 },
    { "filter.type", 9.0f, "filterType", 9.0 },
    { "reverb.mix", 3.0f, "reverbMix", 3.0 },
    { "delay.feedback", 0.0f, "delayFeedback", 0.0 },
    { "master.volume", 20.0f, "masterLevel", 20.0 },
    { "master.volume", 40.0f, "masterLevel", 40.0 },
    { "voices", 1000.0f, "voices", 1000.0 },
};

// The front-end name that writes an engine property (`filter` passes any name through, so the
// filter envelope's stages are reached as "filter.attack" too).
juce::String wrapperNameOf (const juce::String& property)
{
    // Maps an engine property name to the front-end name that writes it. For example, "tune3"
    // becomes "osc2.tune" and "masterLevel" becomes "master.level".
    const auto lowerFirst = [] (const juce::String& s) { return s.substring (0, 1).toLowerCase() + s.substring (1); };
    const auto last = property.getLastCharacter();

    // A trailing digit from 1 to 4 marks a per-oscillator, LFO or mod-envelope property.
    if (last >= '1' && last <= '4')
    {
        const auto number = (int) (last - '0');
        const auto stem = property.dropLastCharacters (1);

        // LFOs are numbered from 0 on the front end: "lfoRate1" becomes "lfo0.rate".
        if (stem.startsWith ("lfo"))
            return "lfo" + juce::String (number - 1) + "." + lowerFirst (stem.substring (3));

        // Mod envelopes keep the 1-based number: "modAttack2" becomes "modEnv2.attack".
        if (stem.startsWith ("mod"))
            return "modEnv" + juce::String (number) + "." + lowerFirst (stem.substring (3));

        // The stem is kept as it is: "pulseWidth1" becomes "osc0.pulseWidth".
        return "osc" + juce::String (number - 1) + "." + stem;
    }

    // Properties whose names are not a category plus a stage name are mapped directly.
    static const std::map<juce::String, juce::String> named {
        { "distortion", "distortion.drive" }, { "delay", "delay.time" }, { "voiceMode", "voice.mode" },
        { "voices", "voice.voices" }, { "legato", "voice.legato" }, { "masterLevel", "master.level" } };

    if (auto found = named.find (property); found != named.end())
        return found->second;

    // Category prefixes: "filterResonance" becomes "filter.resonance" and "reverbMix" becomes
    // "reverb.mix".
    for (auto* category : { "amp", "filter", "distortion", "reverb", "delay", "chorus" })
        if (property.startsWith (category))
            return juce::String (category) + "." + lowerFirst (property.substring ((int) std::strlen (category)));

    return {};
}

struct Refusal
{
    const char* name;
    float value;
    const char* logLine;    // the wrapper's one line, or null for none
};

const Refusal refusals[] = {
    { "osc4.level", -3.0f, nullptr },                  // a fifth oscillator
    { "osc-1.level", -3.0f, nullptr },                 // oscillator 0
    { "osc99999999999999999999.level", -3.0f, nullptr },
    { "lfo2.rate", 3.0f, nullptr },
    { "osc0.volume", -3.0f, nullptr },
    { "osc0.", -3.0f, nullptr },                       // an empty name
    { "lfo0.speed", 3.0f, nullptr },
    { "filterEnv.velocity", 50.0f, nullptr },          // velocity and analog are the amp's alone
    { "modEnv1.analog", 1.0f, nullptr },
    { "modEnv1.level", 1.0f, nullptr },
    { "reverb.time", 1.0f, nullptr },
    { "delay.size", 1.0f, nullptr },
    { "chorus.drive", 1.0f, nullptr },
    { "distortion.mix", 1.0f, nullptr },
    { "voice.gain", 1.0f, nullptr },
    { "gain", 1.0f, nullptr },
    { "osc0.level.extra", -3.0f, nullptr },            // two dots: the whole name goes to the voice table
    { "filter.bad name", 1.0f, nullptr },              // would be "filterBad name": not storable in a project
    { "osc0.level", notANumber, nullptr },
    { "osc0.level", infinity, nullptr },
    { "master.volume", -infinity, nullptr },
    { "OSC0.level", -3.0f, "FourOscPlugin: Unknown parameter category: OSC0" },
    { "modEnv3.attack", 1.0f, "FourOscPlugin: Unknown parameter category: modEnv3" },
    { "effects.reverb.size", 0.5f, nullptr },          // three parts: the voice table refuses
    { "fx.mix", 0.5f, "FourOscPlugin: Unknown parameter category: fx" },
    { "master.gain", 1.0f, "FourOscPlugin: Unknown master parameter: gain" },
    { "master.polyphony", 8.0f, "FourOscPlugin: Unknown master parameter: polyphony" },
};
} // namespace

// After initialize, the engine synth is the last plugin in the track's list and has the track as
// its owner. Its state carries the front-end id and the default patch.
TEST_F (FourOscWrapper, InitializeLeavesTheDefaultPatchTaggedAsTheTracksLastPlugin)
{
    auto enginePlugin = wrapper->getJucePlugin();
    ASSERT_NE (enginePlugin, nullptr);
    EXPECT_NE (wrapper->getFourOscPlugin(), nullptr);
    EXPECT_EQ (track->pluginList[track->pluginList.size() - 1], enginePlugin.get());
    EXPECT_EQ (enginePlugin->getOwnerTrack(), track.get());

    auto& state = engineState();
    EXPECT_EQ (state["frontendId"].toString(), "synth-1");
    EXPECT_EQ ((double) state["tune3"], 12.0);
    EXPECT_EQ ((double) state["level4"], -18.0);
    EXPECT_EQ ((int) state["voices"], 32);
    EXPECT_EQ ((double) state["filterFreq"], 69.0);
    EXPECT_EQ (state["presetName"].toString(), "4OSC: Default");

    // getState returns a separate tree that adds pluginType alongside frontendId and the patch
    // values.
    const auto copy = wrapper->getState();
    EXPECT_EQ (copy["pluginType"].toString(), "FourOsc");
    EXPECT_EQ (copy["frontendId"].toString(), "synth-1");
    EXPECT_EQ ((double) copy["tune3"], 12.0);
    EXPECT_FALSE (state.hasProperty ("pluginType")) << "the engine's own tree is not changed";

    EXPECT_EQ (wrapper->getPluginType(), "FourOsc");
    // Parameters written through setParameter do not show up in getParameters.
    EXPECT_TRUE (wrapper->getParameters().empty());
}

TEST_F (FourOscWrapper, EachKnownNameWritesItsPropertyAsANumber)
{
    // A fresh capture for each name, so any log line is tied to that single call.
    for (const auto& r : routings)
    {
        SCOPED_TRACE (juce::String (r.name) + " = " + juce::String (r.value));
        LogCapture log;

        ASSERT_TRUE (wrapper->setParameter (r.name, r.value));
        const auto stored = engineState()[r.property];
        // The value is stored as a double even for whole-number properties such as voices.
        EXPECT_TRUE (stored.isDouble());
        EXPECT_DOUBLE_EQ ((double) stored, r.written);

        // Only the master category reports its writes.
        const auto lines = wrapperLines (log);
        if (juce::String (r.name).startsWith ("master."))
        {
            ASSERT_EQ (lines.size(), 1u);
            // For example, "master.volume" set to -4 must log "FourOscPlugin: Set master.volume =
            // -4".
            EXPECT_EQ (lines[0], ("FourOscPlugin: Set master." + juce::String (r.name).fromFirstOccurrenceOf (".", false, false)
                                  + " = " + juce::String ((float) r.written)).toStdString());
        }
        else
        {
            EXPECT_TRUE (lines.empty());
        }
    }

    EXPECT_TRUE (wrapper->getParameters().empty());
}

TEST_F (FourOscWrapper, EveryPropertyKeepsAnOutOfRangeValueAsReceivedAndPlaysItWithinItsRange)
{
    // The state (and so the state echo and the project file) holds what was sent; the synth reads
    // it clamped to its range, so the sound is the same as if the nearest limit had been sent.
    for (const auto& info : engine::fourosc::getParamTable())
    {
        const auto name = wrapperNameOf (info.name);
        // Tries values ten spans beyond each limit. For a 0–1 range those are 11 and -10, and the
        // synth must read 1 and 0.
        const auto span = info.maximum - info.minimum;

        for (const auto& [value, heard] : { std::pair { info.maximum + 10.0f * span, info.maximum },
                                           std::pair { info.minimum - 10.0f * span, info.minimum } })
        {
            SCOPED_TRACE (name + " = " + juce::String (value));
            ASSERT_TRUE (wrapper->setParameter (name, value));
            EXPECT_DOUBLE_EQ ((double) engineState()[info.name], (double) value);
            EXPECT_DOUBLE_EQ ((double) wrapper->getState()[info.name], (double) value);
            // The synth reads the parameter clamped, so it reports the limit rather than the
            // stored value.
            EXPECT_FLOAT_EQ (wrapper->getFourOscPlugin()->getParameterValue (engine::fourosc::findParam (info.name)), heard);
        }
    }
}

TEST_F (FourOscWrapper, RefusedNamesAndValuesLeaveTheStateAsItWas)
{
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (juce::String (r.name) + " = " + juce::String (r.value));
        // A deep copy, because engineState() returns the live tree that the call could change.
        const auto before = engineState().createCopy();
        LogCapture log;

        EXPECT_FALSE (wrapper->setParameter (r.name, r.value));
        EXPECT_TRUE (engineState().isEquivalentTo (before));

        const auto lines = wrapperLines (log);
        // lines.front() is only streamed when the expectation fails, which is when lines is not
        // empty.
        if (r.logLine == nullptr)
            EXPECT_TRUE (lines.empty()) << lines.front();
        else
            EXPECT_EQ (lines, std::vector<std::string> { r.logLine });
    }
}

TEST_F (FourOscWrapper, EveryPresetAppliesWholeWhateverCameBefore)
{
    // Applied one after another, so each has to undo what the one before it set.
    for (auto& [key, text] : FourOscPresets::presets)
    {
        SCOPED_TRACE (key);
        LogCapture log;

        // Each preset writes exactly one log line, naming its key.
        ASSERT_TRUE (wrapper->applyPreset (key));
        EXPECT_EQ (wrapperLines (log), std::vector<std::string> { ("FourOscPlugin: Applied preset '" + key + "'").toStdString() });

        const auto preset = juce::ValueTree::fromXml (juce::String::fromUTF8 (text));
        const auto& state = engineState();

        for (auto& info : engine::fourosc::getParamTable())
        {
            // A property the preset does not list must go back to the engine default, which undoes
            // the preset before it. Values are compared by parsing their text, whether the state
            // holds a string or a number.
            const auto expected = preset.hasProperty (info.name) ? preset[info.name].toString().getDoubleValue()
                                                                 : (double) info.defaultValue;
            EXPECT_NEAR (state[info.name].toString().getDoubleValue(), expected, 1.0e-6) << info.name;
        }

        // The modulation matrix must have as many entries as the preset's.
        EXPECT_EQ (state.getChildWithName ("MODMATRIX").getNumChildren(),
                   preset.getChildWithName ("MODMATRIX").getNumChildren());
        EXPECT_EQ (state["frontendId"].toString(), "synth-1") << "a preset never takes the plugin's identity";
    }
}

TEST_F (FourOscWrapper, PresetNamesAreLowerCasedAndUnknownOnesRefused)
{
    // "organ" first, so "DEFAULT" has to set tune3 back to 12.
    ASSERT_TRUE (wrapper->applyPreset ("organ"));

    LogCapture log;
    EXPECT_TRUE (wrapper->applyPreset ("DEFAULT"));
    EXPECT_EQ ((double) engineState()["tune3"], 12.0);
    // The log line keeps the name as it was given, upper case included.
    EXPECT_TRUE (log.contains ("FourOscPlugin: Applied preset 'DEFAULT'"));

    const auto before = engineState().createCopy();
    EXPECT_FALSE (wrapper->applyPreset ("No_Such_Patch"));
    EXPECT_TRUE (log.contains ("FourOscPlugin: Unknown preset: No_Such_Patch"));
    // An empty name is refused too. Neither refusal changes the state.
    EXPECT_FALSE (wrapper->applyPreset ({}));
    EXPECT_TRUE (engineState().isEquivalentTo (before));

    // The doubled attribute: its first value is the one applied.
    ASSERT_TRUE (wrapper->applyPreset ("vocal_chorus_pad"));
    EXPECT_EQ ((int) engineState()["filterType"].toString().getIntValue(), 1);

    // 67 presets in sorted order. A name that is a prefix of another comes first, and "harmonica"
    // precedes "harp" because 'm' < 'p'.
    const auto presets = wrapper->getAvailablePresets();
    ASSERT_EQ (presets.size(), 67);
    EXPECT_EQ (presets[0], "accordion");
    EXPECT_EQ (presets[66], "warm_low_end");

    for (auto [earlier, later] : { std::pair { "lead", "lead_simple" }, { "synth", "synth_bass_1" }, { "harmonica", "harp" } })
        EXPECT_LT (presets.indexOf (earlier), presets.indexOf (later)) << earlier;
}

TEST_F (FourOscWrapper, StateRoundTripsThroughSetState)
{
    // This preset has 20 mod-matrix entries and a filter slope of 24, while "pad" has no
    // mod-matrix entries.
    ASSERT_TRUE (wrapper->applyPreset ("funk_wah_guitar"));
    ASSERT_TRUE (wrapper->setParameter ("osc1.tune", 5.0f));
    // The saved tree includes the tune2 value of 5 written through "osc1.tune".
    const auto saved = wrapper->getState();

    ASSERT_TRUE (wrapper->applyPreset ("pad"));
    EXPECT_EQ (engineState().getChildWithName ("MODMATRIX").getNumChildren(), 0);

    // setState restores both the properties and the mod-matrix children, and the front-end id
    // stays "synth-1".
    ASSERT_TRUE (wrapper->setState (saved));
    EXPECT_DOUBLE_EQ (engineState()["tune2"].toString().getDoubleValue(), 5.0);
    EXPECT_EQ (engineState()["filterSlope"].toString().getIntValue(), 24);
    EXPECT_EQ (engineState().getChildWithName ("MODMATRIX").getNumChildren(), 20);
    EXPECT_EQ (engineState()["frontendId"].toString(), "synth-1");
}

// A default-constructed wrapper that has never been initialised.
TEST (FourOscWrapperUninitialised, RefusesEverythingThatNeedsAnEnginePlugin)
{
    FourOscPlugin wrapper;
    LogCapture log;

    EXPECT_FALSE (wrapper.initialize (nullptr, "x"));
    EXPECT_TRUE (log.contains ("FourOscPlugin: Cannot initialize - track is null"));
    // A failed initialize stores no front-end id.
    EXPECT_TRUE (wrapper.getFrontendId().isEmpty()) << "nothing is stored for a null track";

    EXPECT_FALSE (wrapper.setParameter ("osc0.level", -3.0f));
    EXPECT_TRUE (log.contains ("FourOscPlugin: Cannot set parameter - plugin not initialized"));
    EXPECT_FALSE (wrapper.applyPreset ("default"));
    EXPECT_TRUE (log.contains ("FourOscPlugin: Cannot apply preset - plugin not initialized"));
    EXPECT_FALSE (wrapper.setState (juce::ValueTree ("PLUGIN")));
    EXPECT_FALSE (wrapper.getState().isValid());
    EXPECT_FALSE (wrapper.setFourOscParameter ("master", "volume", -3.0f));
    EXPECT_EQ (wrapper.getFourOscPlugin(), nullptr);
    EXPECT_TRUE (wrapper.getParameters().empty());
    // The preset list is still available without an engine synth.
    EXPECT_EQ (wrapper.getAvailablePresets().size(), 67);
}

TEST (FourOscWrapperRegistration, RegistersFirstOfTheBuiltInTypes)
{
    EXPECT_TRUE (PluginFactory::hasPluginType ("FourOsc"));

    const std::string prefix = "PluginFactory: Registered plugin type: ";
    // Only the first registration line in the process-wide log is checked, and it must name
    // FourOsc.
    for (auto& message : LogCapture::allMessages())
    {
        if (message.rfind (prefix, 0) == 0)
        {
            EXPECT_EQ (message, prefix + "FourOsc");
            break;
        }
    }
}

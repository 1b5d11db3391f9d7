/*
 * Checks the built-in FourOsc preset table as data, against a fixed list of 67 keys. Each text is
 * parsed two ways by the helpers below: as a ValueTree, which keeps one value per property, and as
 * a raw XmlElement, which still shows an attribute named twice, so the tests can compare both
 * views. The engine's parameter table is the shared reference throughout: it gives the names a
 * text may hold, their ranges and defaults, and which parameters are modulatable. The same table
 * is used to check the front-end name mappings.
 */
#include "engine/plugins/fourosc/FourOscParameters.h"
#include "plugins/instruments/FourOscPresets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <set>

// The preset tables as data: which keys exist, how each text is built, and that every value the
// texts hand the synth lies in the synth's ranges.

namespace
{
// The expected keys in the order the tests walk them, which is not alphabetical. The id rule in
// expectedId and the matrix-size rule that starts at classic_bell_key both depend on these
// positions, so inserting a key after harp shifts the expected id of every key behind it.
const std::vector<juce::String> tableOrder {
    "default", "organ", "bass", "lead", "lead_simple", "synth", "pad", "cosmic_drift_pad", "vintage_string_pad",
    "glass_shimmer_pad", "warm_analog_pad", "evolving_texture_pad", "vocal_chorus_pad", "glass_shard_lead",
    "velvet_scream", "neon_siren", "laser_whistle", "digital_edge", "synth_brass_1", "analog_brass", "brassy_lead",
    "poly_brass", "soft_brass_pad", "layered_brass", "stab_brass", "bright_brass", "fm_brass", "muted_brass",
    "digital_keys", "ep_soft", "pluck_synth_1", "fm_pluck", "classic_bell_key", "synth_piano", "short_pluck",
    "glass_keys", "hard_attack_keys", "analog_pluck", "soft_wurli", "hard_wurli", "sub_bass", "deep_mono_bass",
    "punchy_bass", "warm_low_end", "synth_bass_1", "fm_bass", "square_bass", "saw_bass", "gritty_bass", "harp",
    "kalimba", "music_box", "accordion", "harmonica", "flute", "pan_flute", "oboe", "clarinet", "sitar",
    "nylon_guitar", "steel_guitar", "clean_electric_guitar", "jazz_guitar", "muted_guitar", "overdrive_guitar",
    "distorted_guitar", "funk_wah_guitar" };

int tableIndex (const juce::String& key)
{
    // The position of key in tableOrder. A key not in the list gives tableOrder.size(), 67,
    // because find returns the end iterator.
    return (int) (std::find (tableOrder.begin(), tableOrder.end(), key) - tableOrder.begin());
}

juce::ValueTree parse (const juce::String& key)
{
    // Reads the raw preset text as UTF-8 and builds a ValueTree from it. presets.at throws
    // std::out_of_range for a key the table lacks, which fails the calling test.
    return juce::ValueTree::fromXml (juce::String::fromUTF8 (FourOscPresets::presets.at (key)));
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& key)
{
    // The same text parsed as plain XML. Unlike the tree, this view keeps a name that appears
    // twice as two attributes, in document order, and gives null when the text does not parse.
    return juce::parseXML (juce::String::fromUTF8 (FourOscPresets::presets.at (key)));
}

// Distinct attribute names of the root element.
std::set<juce::String> attributeNames (const juce::XmlElement& xml)
{
    // A set, so a doubled filterType counts once here; only occurrences() sees the repeat.
    std::set<juce::String> names;

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        names.insert (xml.getAttributeName (i));

    return names;
}

int occurrences (const juce::XmlElement& xml, const juce::String& name)
{
    // Counts how often one attribute name appears on the root, which the set from attributeNames
    // cannot show. For most presets "filterType" gives 2.
    int count = 0;

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        count += xml.getAttributeName (i) == name ? 1 : 0;

    return count;
}

// "4OSC: " and the key's words, capitalised; "fm" and "ep" in capitals.
juce::String expectedPresetName (const juce::String& key)
{
    juce::StringArray words;

    // Splits on underscores with no quote characters. "synth_brass_1" gives Synth, Brass and 1, so
    // the name is "4OSC: Synth Brass 1", while "ep_soft" gives "4OSC: EP Soft". A digit word stays
    // as it is, because upper-casing a digit changes nothing.
    for (auto word : juce::StringArray::fromTokens (key, "_", ""))
        words.add (word == "fm" || word == "ep" ? word.toUpperCase()
                                                : word.substring (0, 1).toUpperCase() + word.substring (1));

    return "4OSC: " + words.joinIntoString (" ");
}

juce::String expectedId (const juce::String& key)
{
    // The two keys with ids of their own; every other key is placed by its position relative to
    // harp.
    if (key == "default")  return "1019";
    if (key == "synth")    return "1063";

    const auto harp = tableIndex ("harp");
    const auto index = tableIndex (key);
    // Keys ahead of harp, other than the two above, share 1069. From harp on, the id counts up by
    // position: harp sits at index 49, so harp is 1070, kalimba (50) is 1071 and funk_wah_guitar
    // (66) is 1087.
    return index < harp ? "1069" : juce::String (1070 + index - harp);
}

std::set<juce::String> allEngineProperties()
{
    // The names of all engine parameters, gathered into a set so they can be compared with a
    // preset's attribute names regardless of order.
    std::set<juce::String> names;

    for (auto& info : engine::fourosc::getParamTable())
        names.insert (info.name);

    return names;
}

// Attributes a text carries besides engine parameters: the plugin's type, window lock, id and
// enabled flag, plus the preset's name and dirty flag. Together with the 92 engine names they make
// the 98 names of a full text.
const std::set<juce::String> generalAndPresetFields { "type", "windowLocked", "id", "enabled", "presetName", "presetDirty" };
} // namespace

TEST (FourOscPresetTables, HoldExactlyTheSixtySevenKeysInAscendingOrder)
{
    // Asserted first, so the comparisons below only run when the sizes agree.
    ASSERT_EQ (FourOscPresets::presets.size(), tableOrder.size());

    // The table is expected to iterate in ascending key order, so its keys must equal tableOrder
    // sorted. One comparison checks both which keys exist and their order.
    auto sorted = tableOrder;
    std::sort (sorted.begin(), sorted.end());
    std::vector<juce::String> keys;

    for (auto& entry : FourOscPresets::presets)
        keys.push_back (entry.first);

    EXPECT_EQ (keys, sorted);
    EXPECT_EQ (keys.front(), "accordion");
    EXPECT_EQ (keys.back(), "warm_low_end");
    // Keys are case-sensitive: the capitalised form of an existing key must not be found.
    EXPECT_EQ (FourOscPresets::presets.count ("Default"), 0u) << "lookups are exact";

    // Named after the key in camel case.
    EXPECT_EQ (FourOscPresets::presets.at ("default"), FourOscPresets::defaultPreset);
    EXPECT_EQ (FourOscPresets::presets.at ("lead_simple"), FourOscPresets::leadSimplePreset);
    // The naming pattern holds across digits: synth_brass_1 becomes synthBrass1Preset.
    EXPECT_EQ (FourOscPresets::presets.at ("synth_brass_1"), FourOscPresets::synthBrass1Preset);
    EXPECT_EQ (FourOscPresets::presets.at ("clean_electric_guitar"), FourOscPresets::cleanElectricGuitarPreset);
    EXPECT_EQ (FourOscPresets::presets.at ("funk_wah_guitar"), FourOscPresets::funkWahGuitarPreset);
}

// Per text: it parses into a 4osc PLUGIN tree with its name, id, attribute set and children.
TEST (FourOscPresetTables, EveryTextIsOneCompleteElementOfTheStatedShape)
{
    const auto engineProperties = allEngineProperties();
    // The engine table must hold 92 distinct names, so a full text has 98 distinct attributes once
    // the six general fields are added.
    ASSERT_EQ (engineProperties.size(), 92u);

    // Presets whose tree has no MODIFIERASSIGNMENTS child.
    const std::set<juce::String> withoutModifiers { "synth", "jazz_guitar", "funk_wah_guitar" };
    // The only presets with a MACROPARAMETERS child, which comes first among the children.
    const std::set<juce::String> withMacros { "default", "bass" };
    // The five presets where filterType appears once; every other text names it twice.
    const std::set<juce::String> singleFilterType { "default", "organ", "bass", "synth", "glass_shard_lead" };
    // Tallies checked after the loop, so the special cases are counted as well: 63 texts take the
    // full attribute set and 62 double filterType.
    int fullTexts = 0, doubledFilterTypes = 0;

    for (auto& key : tableOrder)
    {
        SCOPED_TRACE (key);
        // Both views of the same text: the tree for values and children, the raw XML for attribute
        // names and repeats.
        const auto tree = parse (key);
        const auto xml = parseXml (key);
        ASSERT_TRUE (tree.isValid());
        ASSERT_NE (xml, nullptr);

        EXPECT_TRUE (tree.hasType ("PLUGIN"));
        EXPECT_EQ (tree["type"].toString(), "4osc");
        EXPECT_EQ (tree["presetName"].toString(), expectedPresetName (key));
        EXPECT_EQ (tree["id"].toString(), expectedId (key));
        EXPECT_EQ (tree["windowLocked"].toString(), "1");
        EXPECT_EQ (tree["enabled"].toString(), "1");

        // Distinct names on the raw root element. They are compared with the expected set as whole
        // sets, so an extra attribute and a missing one both fail.
        const auto names = attributeNames (*xml);
        std::set<juce::String> expected = engineProperties;
        expected.insert (generalAndPresetFields.begin(), generalAndPresetFields.end());

        // bass is a sparse patch: the six general fields plus nine engine parameters, 15
        // attributes in all.
        if (key == "bass")
        {
            expected = { "type", "windowLocked", "id", "enabled", "filterType", "presetDirty", "presetName", "filterFreq",
                         "ampAttack", "ampDecay", "ampSustain", "ampRelease", "waveShape1", "tune2", "waveShape2" };
        }
        else if (key == "synth")
        {
            // synth holds 54 distinct names: 51 from the expected set plus three the engine does
            // not know. The extra three are found with set_difference on the two sorted sets.
            // expected then becomes names, so the comparison after the branches passes for synth
            // by construction, and the checks inside this branch carry its content.
            EXPECT_EQ (names.size(), 54u);
            EXPECT_EQ (tree["windowX"].toString(), "472");
            EXPECT_EQ (tree["windowY"].toString(), "201");
            EXPECT_EQ (tree["remapOnTempoChange"].toString(), "1");
            std::set<juce::String> unknown;
            std::set_difference (names.begin(), names.end(), expected.begin(), expected.end(),
                                 std::inserter (unknown, unknown.end()));
            EXPECT_EQ (unknown, (std::set<juce::String> { "remapOnTempoChange", "windowX", "windowY" }));
            expected = names;
        }
        else if (key == "jazz_guitar")
        {
            // jazz_guitar leaves out both mod envelopes and six effect switches and settings, 14
            // names dropped from the full set.
            for (auto missing : { "modAttack1", "modDecay1", "modSustain1", "modRelease1", "modAttack2", "modDecay2",
                                  "modSustain2", "modRelease2", "distortionOn", "distortion", "reverbOn", "delayOn",
                                  "delay", "chorusOn" })
                expected.erase (missing);
        }
        else if (key == "glass_shard_lead")
        {
            // glass_shard_lead is the one text without presetDirty, which is also why the value
            // check below skips it.
            expected.erase ("presetDirty");
        }
        else
        {
            // Only texts that reach this branch carry exactly the 98 names.
            ++fullTexts;
        }

        EXPECT_EQ (names, expected);

        if (key != "glass_shard_lead")
        {
            EXPECT_EQ (tree["presetDirty"].toString(), "0");
        }

        // "filterType" named twice everywhere but five texts; the tree answers with the first.
        const auto filterTypes = occurrences (*xml, "filterType");
        // Each of the other 62 texts must hold exactly two copies; a third copy or a lost one both
        // fail.
        EXPECT_EQ (filterTypes, singleFilterType.count (key) ? 1 : 2);
        doubledFilterTypes += filterTypes == 2 ? 1 : 0;

        // Children, in order where present.
        juce::StringArray childTypes;

        for (auto child : tree)
            childTypes.add (child.getType().toString());

        juce::StringArray expectedChildren;

        // Compared as an array, so order matters. default builds all three children, synth only
        // MODMATRIX, and jazz_guitar none at all.
        if (withMacros.count (key))
            expectedChildren.add ("MACROPARAMETERS");
        if (! withoutModifiers.count (key))
            expectedChildren.add ("MODIFIERASSIGNMENTS");
        if (key != "jazz_guitar")
            expectedChildren.add ("MODMATRIX");

        EXPECT_EQ (childTypes, expectedChildren);

        // The macro child holds a single property, an id equal to its plugin's id, and has no
        // children of its own.
        const auto macros = tree.getChildWithName ("MACROPARAMETERS");
        if (macros.isValid())
        {
            EXPECT_EQ (macros.getNumProperties(), 1);
            EXPECT_EQ (macros["id"].toString(), tree["id"].toString());
            EXPECT_EQ (macros.getNumChildren(), 0);
        }

        // getChildWithName returns an invalid tree when the child is missing, and that tree
        // reports no children, so this line also holds for the three texts without the child.
        EXPECT_EQ (tree.getChildWithName ("MODIFIERASSIGNMENTS").getNumChildren(), 0);
    }

    // The 67 texts less bass, synth, jazz_guitar and glass_shard_lead.
    EXPECT_EQ (fullTexts, 63);
    // The 67 texts less the five in singleFilterType.
    EXPECT_EQ (doubledFilterTypes, 62);
}

TEST (FourOscPresetTables, ModulationItemsAreCountedAsStatedAndNameRealDestinationsAndSources)
{
    // Presets with an empty matrix or none at all. jazz_guitar has no MODMATRIX child, which reads
    // as zero items.
    const std::set<juce::String> withoutItems { "default", "bass", "pad", "velvet_scream", "neon_siren",
                                                "laser_whistle", "digital_edge", "fm_brass", "muted_brass", "jazz_guitar" };
    // Presets whose matrix must hold exactly 20 items: the floor is raised to meet the general
    // ceiling of 20.
    const std::set<juce::String> twentyItems { "gritty_bass", "harmonica", "pan_flute", "oboe", "clarinet", "sitar",
                                               "nylon_guitar", "steel_guitar", "clean_electric_guitar", "muted_guitar",
                                               "overdrive_guitar", "distorted_guitar", "funk_wah_guitar" };
    // Exact counts that override the positional rule below.
    const std::map<juce::String, int> exactly { { "synth", 2 }, { "organ", 9 }, { "lead", 9 },
                                                { "evolving_texture_pad", 11 }, { "fm_pluck", 11 } };
    // The twelve modulation sources a matrix item may name.
    const std::set<juce::String> sources { "lfo1", "lfo2", "env1", "env2", "midiVelocity", "midiNoteNum",
                                           "cc1", "cc64", "cc73", "cc74", "cc91", "cc93" };
    // Keys before this index (32 in tableOrder) fall in the 3 to 11 range; keys from it on default
    // to 14 to 20.
    const auto firstLongMatrix = tableIndex ("classic_bell_key");
    int total = 0;

    for (auto& key : tableOrder)
    {
        SCOPED_TRACE (key);
        const auto matrix = parse (key).getChildWithName ("MODMATRIX");
        const auto items = matrix.getNumChildren();
        total += items;

        // The order of the branches decides which rule wins. pad is early in the list but must
        // have no items, and synth is early but must have exactly 2.
        int least = 14, most = 20;

        if (withoutItems.count (key))
            least = most = 0;
        else if (exactly.count (key))
            least = most = exactly.at (key);
        else if (twentyItems.count (key))
            least = 20;
        else if (tableIndex (key) < firstLongMatrix)
            least = 3, most = 11;

        EXPECT_GE (items, least);
        EXPECT_LE (items, most);

        for (auto item : matrix)
        {
            EXPECT_TRUE (item.hasType ("MODMATRIXITEM"));
            // Each item holds modParam, modItem and modDepth and nothing else.
            EXPECT_EQ (item.getNumProperties(), 3);
            // The destination must resolve to an engine parameter. findParam answers Param::count
            // for an unknown name, and the ASSERT stops the test before info is asked about that
            // value.
            const auto destination = engine::fourosc::findParam (item["modParam"].toString());
            ASSERT_NE (destination, engine::fourosc::Param::count) << item["modParam"].toString();
            EXPECT_TRUE (engine::fourosc::info (destination).isModulatable()) << item["modParam"].toString();
            EXPECT_TRUE (sources.count (item["modItem"].toString())) << item["modItem"].toString();

            const auto depthText = item["modDepth"].toString();
            // Plain decimal text only, with no exponent or spaces, and not zero. An empty depth
            // parses to 0 and fails here too.
            EXPECT_TRUE (depthText.containsOnly ("-0123456789.") && depthText.getDoubleValue() != 0.0) << depthText;
            // Depths may be negative, but their size stays at or below 1.
            EXPECT_LE (std::abs (depthText.getDoubleValue()), 1.0);
        }
    }

    // The sum over all 67 texts, so adding or removing an item in any preset shows here even when
    // that preset's own range still holds.
    EXPECT_EQ (total, 743);
}

// Every value a text gives the synth lies in the synth's range, and whole-number properties
// carry whole numbers, so no preset depends on the synth's clamping.
TEST (FourOscPresetTables, EveryValueIsANumberInsideItsPropertysRange)
{
    for (auto& key : tableOrder)
    {
        SCOPED_TRACE (key);
        const auto tree = parse (key);

        for (auto& info : engine::fourosc::getParamTable())
        {
            // Only properties a text actually holds are checked, so sparse texts such as bass pass
            // on their few values. Names the engine does not know, such as synth's window
            // position, are never visited, because the loop walks the engine table.
            if (! tree.hasProperty (info.name))
                continue;

            const auto text = tree[info.name].toString();
            SCOPED_TRACE (juce::String (info.name) + " = " + text);
            // Nonempty plain decimal text; a value such as "1e3" or "true" fails here.
            ASSERT_TRUE (text.containsOnly ("-0123456789.") && text.isNotEmpty());

            const auto value = text.getFloatValue();
            // Both ends of the range are inclusive.
            EXPECT_GE (value, info.minimum);
            EXPECT_LE (value, info.maximum);

            if (! info.isModulatable())
            {
                // Non-modulatable parameters must be whole numbers: 3.0 passes and 2.5 fails. The
                // comparison with the rounded value is exact.
                EXPECT_EQ (value, std::round (value));
            }
        }
    }
}

TEST (FourOscPresetTables, WrittenOutTextsCarryTheirStatedValues)
{
    // "default": every value, as the synth starts.
    const std::map<juce::String, juce::String> defaults {
        { "waveShape1", "1" }, { "tune1", "0" }, { "fineTune1", "0" }, { "level1", "0" }, { "pulseWidth1", "0.5" },
        { "voices1", "1" }, { "detune1", "0" }, { "spread1", "0" }, { "pan1", "0" },
        { "waveShape2", "0" }, { "tune2", "0" }, { "fineTune2", "0" }, { "level2", "-6" }, { "pulseWidth2", "0.5" },
        { "voices2", "1" }, { "detune2", "0" }, { "spread2", "0" }, { "pan2", "0" },
        { "waveShape3", "0" }, { "tune3", "12" }, { "fineTune3", "0" }, { "level3", "-12" }, { "pulseWidth3", "0.5" },
        { "voices3", "1" }, { "detune3", "0" }, { "spread3", "0" }, { "pan3", "0" },
        { "waveShape4", "0" }, { "tune4", "24" }, { "fineTune4", "0" }, { "level4", "-18" }, { "pulseWidth4", "0.5" },
        { "voices4", "1" }, { "detune4", "0" }, { "spread4", "0" }, { "pan4", "0" },
        { "lfoWaveShape1", "1" }, { "lfoSync1", "0" }, { "lfoRate1", "1" }, { "lfoDepth1", "1.0" }, { "lfoBeat1", "1" },
        { "lfoWaveShape2", "0" }, { "lfoSync2", "0" }, { "lfoRate2", "1" }, { "lfoDepth2", "1.0" }, { "lfoBeat2", "1" },
        { "modAttack1", "0.1" }, { "modDecay1", "0.1" }, { "modSustain1", "80.0" }, { "modRelease1", "0.1" },
        { "modAttack2", "0.1" }, { "modDecay2", "0.1" }, { "modSustain2", "80.0" }, { "modRelease2", "0.1" },
        { "ampAttack", "0.1" }, { "ampDecay", "0.1" }, { "ampSustain", "80.0" }, { "ampRelease", "0.1" },
        { "ampVelocity", "100.0" }, { "ampAnalog", "1" },
        { "filterAttack", "0.1" }, { "filterDecay", "0.1" }, { "filterSustain", "80.0" }, { "filterRelease", "0.1" },
        { "filterFreq", "69.0" }, { "filterResonance", "0.5" }, { "filterAmount", "0.0" }, { "filterKey", "0.0" },
        { "filterVelocity", "0.0" }, { "filterType", "1" }, { "filterSlope", "12" },
        { "distortionOn", "0" }, { "distortion", "0.0" },
        { "reverbOn", "0" }, { "reverbSize", "0.0" }, { "reverbDamping", "0.0" }, { "reverbWidth", "0.0" }, { "reverbMix", "0.0" },
        { "delayOn", "0" }, { "delay", "1.0" }, { "delayFeedback", "-10.0" }, { "delayCrossfeed", "-100.0" }, { "delayMix", "0.0" },
        { "chorusOn", "0" }, { "chorusSpeed", "1.0" }, { "chorusDepth", "3.0" }, { "chorusWidth", "0.5" }, { "chorusMix", "0.0" },
        { "voiceMode", "2" }, { "voices", "32" }, { "legato", "0" }, { "masterLevel", "0" },
        { "presetName", "4OSC: Default" }, { "presetDirty", "0" }, { "type", "4osc" }, { "windowLocked", "1" },
        { "id", "1019" }, { "enabled", "1" } };

    const auto defaultTree = parse ("default");
    // 98 properties: the 92 engine parameters and the six general fields.
    EXPECT_EQ (defaultTree.getNumProperties(), 98);
    // The three children listed earlier: macros, modifier assignments and the matrix.
    EXPECT_EQ (defaultTree.getNumChildren(), 3);

    // Compared as text, so "1.0" and "1" differ; the exact spelling of each value in the default
    // text is part of the check.
    for (auto& [name, value] : defaults)
        EXPECT_EQ (defaultTree[juce::Identifier (name)].toString(), value) << name;

    // The engine's own defaults are this patch.
    for (auto& info : engine::fourosc::getParamTable())
        EXPECT_FLOAT_EQ (defaultTree[info.name].toString().getFloatValue(), info.defaultValue) << info.name;

    // The bass values are compared exactly as written, all twenty decimals included, so a rewrite
    // that keeps a value but changes its digits fails.
    const std::map<juce::String, juce::String> bass {
        { "id", "1069" }, { "filterType", "1" }, { "presetName", "4OSC: Bass" }, { "filterFreq", "64.00000000000000000000" },
        { "ampAttack", "0.10000000149011611938" }, { "ampDecay", "0.50000000000000000000" },
        { "ampSustain", "80.00000000000000000000" }, { "ampRelease", "0.20000000298023223877" },
        { "waveShape1", "1" }, { "tune2", "-12.00000000000000000000" }, { "waveShape2", "2" } };
    const auto bassTree = parse ("bass");

    for (auto& [name, value] : bass)
        EXPECT_EQ (bassTree[juce::Identifier (name)].toString(), value) << name;

    const auto organ = parse ("organ");
    // Fixed organ values, compared as text.
    const char* organValues[][2] = { { "tune1", "0" }, { "tune2", "12" }, { "tune3", "19" }, { "tune4", "7" },
                                     { "level1", "0" }, { "level2", "-3" }, { "level3", "-6" }, { "level4", "-9" },
                                     { "fineTune1", "0.003" }, { "fineTune2", "-0.005" }, { "fineTune3", "0.007" },
                                     { "fineTune4", "-0.004" }, { "filterFreq", "118.0" }, { "distortionOn", "1" },
                                     { "distortion", "0.02" }, { "reverbOn", "1" }, { "chorusOn", "1" }, { "voices", "32" } };

    for (auto& [name, value] : organValues)
        EXPECT_EQ (organ[name].toString(), value) << name;

    // All four oscillators use wave shape 1.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (organ["waveShape" + juce::String (i)].toString(), "1");

    // Prefix and suffix pairs that form the envelope names: mod with 2 gives modAttack2, and amp
    // with an empty suffix gives ampAttack.
    const char* organEnvelopes[][2] = { { "mod", "1" }, { "mod", "2" }, { "amp", "" }, { "filter", "" } };

    for (auto& [prefix, suffix] : organEnvelopes)
    {
        // Every organ envelope holds at full sustain.
        EXPECT_EQ (organ[juce::String (prefix) + "Sustain" + suffix].toString(), "100.0");

        for (auto stage : { "Attack", "Decay", "Release" })
        {
            // Attack, decay and release are read as numbers and only need to lie between 0.001 and
            // 0.008 s, not to match a fixed text.
            const auto seconds = organ[juce::String (prefix) + stage + suffix].toString().getDoubleValue();
            EXPECT_TRUE (seconds >= 0.001 && seconds <= 0.008) << prefix << stage << suffix;
        }
    }

    const auto organItems = organ.getChildWithName ("MODMATRIX");
    const char* organMatrix[][3] = { { "fineTune1", "lfo1", "0.025" }, { "fineTune2", "lfo1", "-0.022" },
                                     { "fineTune3", "lfo1", "0.028" }, { "fineTune4", "lfo1", "-0.02" },
                                     { "pan1", "lfo2", "0.15" }, { "pan2", "lfo2", "-0.15" }, { "pan3", "lfo2", "0.12" },
                                     { "pan4", "lfo2", "-0.12" }, { "level1", "lfo2", "0.08" } };
    // The ASSERT guards the indexed reads below; the nine items are checked in order, position by
    // position.
    ASSERT_EQ (organItems.getNumChildren(), 9);

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (organItems.getChild (i)["modParam"].toString(), organMatrix[i][0]);
        EXPECT_EQ (organItems.getChild (i)["modItem"].toString(), organMatrix[i][1]);
        EXPECT_EQ (organItems.getChild (i)["modDepth"].toString(), organMatrix[i][2]);
    }

    // synth's matrix holds exactly two items, with depths compared with all their digits.
    const auto synthItems = parse ("synth").getChildWithName ("MODMATRIX");
    ASSERT_EQ (synthItems.getNumChildren(), 2);
    EXPECT_EQ (synthItems.getChild (0)["modParam"].toString(), "filterFreq");
    EXPECT_EQ (synthItems.getChild (0)["modItem"].toString(), "cc1");
    EXPECT_EQ (synthItems.getChild (0)["modDepth"].toString(), "-0.3156406283378601");
    EXPECT_EQ (synthItems.getChild (1)["modParam"].toString(), "fineTune1");
    EXPECT_EQ (synthItems.getChild (1)["modItem"].toString(), "lfo1");
    EXPECT_EQ (synthItems.getChild (1)["modDepth"].toString(), "0.04657812789082527");

    const auto funk = parse ("funk_wah_guitar");
    const char* funkValues[][2] = { { "filterType", "3" }, { "filterSlope", "24" }, { "filterResonance", "12" },
                                    { "voices", "8" }, { "masterLevel", "1" }, { "reverbOn", "1" }, { "delayOn", "1" },
                                    { "chorusOn", "1" }, { "distortionOn", "1" } };

    for (auto& [name, value] : funkValues)
        EXPECT_EQ (funk[name].toString(), value) << name;

    // The funk items go into a set of destination, source and depth triples. The check below then
    // ignores order and only requires these eight to be among the preset's items.
    std::set<std::tuple<juce::String, juce::String, juce::String>> funkItems;

    for (auto item : funk.getChildWithName ("MODMATRIX"))
        funkItems.insert (std::make_tuple (item["modParam"].toString(), item["modItem"].toString(), item["modDepth"].toString()));

    for (auto& item : std::vector<std::tuple<juce::String, juce::String, juce::String>> {
             { "filterFreq", "lfo1", "0.65" }, { "filterFreq", "env1", "0.4" }, { "filterFreq", "midiVelocity", "0.35" },
             { "filterFreq", "cc1", "0.5" }, { "lfoRate1", "cc74", "0.3" }, { "filterAmount", "midiNoteNum", "0.15" },
             { "reverbMix", "cc91", "0.1" }, { "delayMix", "cc93", "0.08" } })
        EXPECT_TRUE (funkItems.count (item)) << std::get<0> (item) << " from " << std::get<1> (item);

    // The doubled attribute: the first occurrence answers.
    EXPECT_EQ (parse ("vocal_chorus_pad")["filterType"].toString(), "1");
    // Reading the raw attributes in order shows the second copy holds 3, a value the tree never
    // reports.
    const auto vocalXml = parseXml ("vocal_chorus_pad");
    juce::StringArray vocalFilterTypes;

    for (int i = 0; i < vocalXml->getNumAttributes(); ++i)
        if (vocalXml->getAttributeName (i) == "filterType")
            vocalFilterTypes.add (vocalXml->getAttributeValue (i));

    EXPECT_EQ (vocalFilterTypes, (juce::StringArray { "1", "3" }));
}

// Patches are designed, not copies of one another under other names.
TEST (FourOscPresetTables, NoTwoPatchesSoundTheSame)
{
    // The fingerprint of each patch, mapped to the first key that produced it.
    std::map<juce::String, juce::String> patchByValues;

    for (auto& key : tableOrder)
    {
        const auto tree = parse (key);
        juce::String values;

        // A missing property reads as an empty value, so a sparse text and a full one differ even
        // where the values they give agree. Only engine parameters count; the name, id and other
        // general fields are left out, so they cannot make two patches look different.
        for (auto& info : engine::fourosc::getParamTable())
            values << info.name << "=" << tree[info.name].toString() << ";";

        // Matrix items are joined in document order, so the same items in another order count as a
        // different patch.
        for (auto item : tree.getChildWithName ("MODMATRIX"))
            values << item["modParam"].toString() << item["modItem"].toString() << item["modDepth"].toString() << ";";

        // On a repeat, emplace leaves the map unchanged and returns the existing entry, whose
        // value names the earlier preset in the failure message.
        const auto [existing, inserted] = patchByValues.emplace (values, key);
        EXPECT_TRUE (inserted) << key << " repeats " << existing->second;
    }
}

TEST (FourOscPresetTables, ParameterMappingsPairEngineNamesWithDottedFrontEndNames)
{
    const auto& mappings = FourOscPresets::parameterMappings;
    // 78 entries, each mapping an engine property name to the front end's dotted name.
    EXPECT_EQ (mappings.size(), 78u);

    // Engine indices are 1-based and front-end ones 0-based: waveShape1 maps to osc0 and lfoRate2
    // to lfo1. Effect settings sit one level deeper, under "effects".
    const std::map<juce::String, std::string> samples {
        { "waveShape1", "osc0.waveShape" }, { "pan4", "osc3.pan" }, { "lfoRate2", "lfo1.rate" }, { "lfoBeat2", "lfo1.beat" },
        { "lfoWaveShape1", "lfo0.waveShape" }, { "ampVelocity", "amp.velocity" }, { "filterFreq", "filter.freq" },
        { "filterSlope", "filter.slope" }, { "reverbSize", "effects.reverb.size" },
        { "delayFeedback", "effects.delay.feedback" }, { "chorusMix", "effects.chorus.mix" },
        { "voiceMode", "master.voiceMode" }, { "legato", "master.legato" }, { "masterLevel", "master.level" } };

    for (auto& [property, name] : samples)
    {
        ASSERT_EQ (mappings.count (property), 1u) << property;
        EXPECT_EQ (mappings.at (property), name) << property;
    }

    // These listed engine properties, the mod envelope stages, the effect switches, and the delay
    // and distortion amounts, have no front-end name.
    for (auto unmapped : { "modAttack1", "modRelease2", "reverbOn", "delayOn", "chorusOn", "distortionOn", "delay", "distortion" })
        EXPECT_EQ (mappings.count (unmapped), 0u) << unmapped;

    // Every key is an engine property.
    for (auto& entry : mappings)
        EXPECT_NE (engine::fourosc::findParam (entry.first), engine::fourosc::Param::count) << entry.first;
}

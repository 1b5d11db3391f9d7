/*
 * Tests saving edits to files and loading them back. EditFileOperations writes an edit's tree as
 * an XML document, and loadEditFromFile or the readEditState functions parse one back into a tree
 * and its objects. The tests check that properties, value kinds and exact bytes survive a round
 * trip, including awkward text and numbers in other spellings. They also check that invalid,
 * truncated or over-limit content gives no edit and leaves existing files alone. makeRichEdit
 * builds one edit with every kind of object, and each test works in its own temporary folder.
 * Saves are also checked to flush plugin state first, to replace the file with a new one, to leave
 * no hidden files behind, and to follow symbolic links while keeping the target's permissions.
 */
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include "engine/edit/EditXmlWriter.h"
#include "engine/edit/StorableName.h"
#include "engine/edit/StoredPropertyKinds.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <vector>

using namespace orvanth::test;
using namespace engine;

namespace
{
// Properties that no shown engine code writes; they show that arbitrary names go through a save
// and a load unchanged.
const juce::Identifier frontendId ("frontendId");
const juce::Identifier frontendName ("frontendName");

// A plugin that keeps a value outside its tree until it is asked to flush.
class FlushingPlugin : public Plugin
{
public:
    explicit FlushingPlugin (PluginCreationInfo info) : Plugin (info) {}
    // The type name is used both to create the plugin from the cache and as what getPluginType
    // reports.
    static inline const char* xmlTypeName = "flushingTestPlugin";
    juce::String getName() const override { return "Flushing"; }
    juce::String getPluginType() const override { return xmlTypeName; }
    void applyToBuffer (const PluginRenderContext&) override {}
    // The value reaches the tree only here, so a saved file that contains it proves the save
    // flushed plugins first.
    void flushPluginStateToValueTree() override { state.setProperty ("flushed", valueOutsideTree, nullptr); }
    juce::String valueOutsideTree = "from memory";
};

// Converts a std::filesystem path to a juce::File through the path's string form.
juce::File toFile (const std::filesystem::path& p) { return juce::File (juce::String (p.string())); }

// Plain writes (no sync to disk), so that hundreds of test files stay cheap.
void writeBytes (const juce::File& f, const void* data, size_t size)
{
    // The trunc flag matters when one file is rewritten shorter, as the truncation test does with
    // cut.orvanth.
    std::ofstream out (f.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (static_cast<const char*> (data), (std::streamsize) size);
    // An ASSERT in a void helper leaves only the helper; the calling test goes on.
    ASSERT_TRUE (out.good());
}

// Same types, same properties (compared as text, which is what a file keeps), same children.
void expectSameTree (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path = {})
{
    // here is the element path, such as /EDIT/TRACK, and is printed with each failure to show
    // where the trees part.
    auto here = path + "/" + a.getType().toString();
    ASSERT_EQ (a.getType(), b.getType()) << here;
    // The property counts are compared first, so a property found only in b is caught even though
    // the loop walks a's names.
    ASSERT_EQ (a.getNumProperties(), b.getNumProperties()) << here;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        auto name = a.getPropertyName (i);
        ASSERT_TRUE (b.hasProperty (name)) << here << " lacks " << name.toString();
        // Comparing text lets an int 3 match a loaded "3"; expectSameKindsAndValues is the
        // stricter check.
        EXPECT_EQ (a[name].toString(), b[name].toString()) << here << "." << name.toString();
    }

    ASSERT_EQ (a.getNumChildren(), b.getNumChildren()) << here;

    for (int i = 0; i < a.getNumChildren(); ++i)
        expectSameTree (a.getChild (i), b.getChild (i), here);
}

// The trees whose properties the engine itself writes: there a loaded edit must hold what a built
// one holds, kind and value, not only the same text.
bool holdsEngineValues (const juce::ValueTree& t)
{
    // PLUGIN is not in this list: a stored plugin volume loads as a string (see the PLUGIN case
    // further down), so plugin trees are compared as text only.
    for (auto* type : { &IDs::TRACK, &IDs::MIDICLIP, &IDs::WAVECLIP, &IDs::SEQUENCE, &IDs::NOTE, &IDs::TRANSPORT })
        if (t.hasType (*type))
            return true;

    return false;
}

// Labels a var's kind so a failure shows, for example, double against string; any kind other than
// these four reads as other.
juce::String kindName (const juce::var& v)
{
    if (v.isString())   return "string";
    if (v.isInt())      return "int";
    if (v.isDouble())   return "double";
    if (v.isBool())     return "bool";
    return "other";
}

void expectSameKindsAndValues (const juce::ValueTree& built, const juce::ValueTree& loaded, int& comparedValues, const juce::String& path = {})
{
    auto here = path + "/" + built.getType().toString();
    ASSERT_EQ (built.getType(), loaded.getType()) << here;
    ASSERT_EQ (built.getNumChildren(), loaded.getNumChildren()) << here;

    // Children are compared in every tree, but properties only in the tree types the engine writes
    // itself.
    if (holdsEngineValues (built))
    {
        ASSERT_EQ (built.getNumProperties(), loaded.getNumProperties()) << here;

        for (int i = 0; i < built.getNumProperties(); ++i)
        {
            auto name = built.getPropertyName (i);
            const auto& a = built[name];
            const auto& b = loaded[name];
            // Three checks per value, because var == converts between kinds and could pass for an
            // int against a string of the same number.
            EXPECT_EQ (kindName (a), kindName (b)) << here << "." << name.toString() << " = " << a.toString();
            EXPECT_TRUE (a == b) << here << "." << name.toString() << ": " << a.toString() << " vs " << b.toString();
            EXPECT_EQ (a.toString(), b.toString()) << here << "." << name.toString();
            // The count lets the caller prove that many values were compared, not zero because no
            // tree type matched.
            ++comparedValues;
        }
    }

    for (int i = 0; i < built.getNumChildren(); ++i)
        expectSameKindsAndValues (built.getChild (i), loaded.getChild (i), comparedValues, here);
}

// Reads the whole file into memory, so saves can be compared byte for byte.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

class EditFiles : public ::testing::Test
{
protected:
    TemporaryFolder folder { "orvanth-edit-files" };
    // Names may include subfolders, such as project/song.orvanth, which saveAs creates.
    juce::File file (const std::string& name) const { return toFile (folder / name); }

    static void SetUpTestSuite()
    {
        // Registers FlushingPlugin once per suite on the shared engine, before any makeRichEdit
        // creates one by its type name.
        sharedEngine().getPluginManager().createBuiltInType<FlushingPlugin>();
    }

    // An edit with something of every kind, each carrying properties of its own.
    std::unique_ptr<Edit> makeRichEdit (const juce::File& wav)
    {
        auto edit = makeEmptyEdit();
        auto& undo = edit->getUndoManager();
        // An extra property on the EDIT root; it is checked after loading to show that root
        // attributes survive.
        edit->state.setProperty ("velindeVersion", "2.1.0", nullptr);
        // A second tempo at beat 8 makes the conversion after load prove that both tempos came
        // back: beat 8 is 4 s, and beat 10 is 4 + 2 = 6 s.
        edit->getTempoSequence().insertTempo (beats (8), 60.0);
        edit->getTransport().loopPoint1 = secs (1.25);
        edit->getTransport().loopPoint2 = secs (9.5);
        edit->getTransport().looping = true;
        edit->getTransport().setPosition (secs (3.0));

        auto tracks = addTracks (*edit, 2);
        tracks[0]->state.setProperty (frontendId, "track-1", &undo);
        // Quotes, an ampersand, angle brackets and a newline, which the writer must escape and the
        // reader must turn back.
        tracks[0]->state.setProperty (frontendName, "Drums & \"Bass\" <loud>\nline two", &undo);
        tracks[0]->state.setProperty ("frontendColor", "#ff00aa", &undo);
        tracks[0]->setMute (true);
        tracks[1]->setSolo (true);
        // Non-ASCII UTF-8 text, compared unchanged after load.
        tracks[1]->state.setProperty ("frontendType", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xe2\x99\xab")), &undo);

        auto wave = tracks[0]->insertWaveClip ("wave", wav, { TimeRange (secs (2), secs (6)), dur (0.5) }, false);
        EXPECT_NE (wave, nullptr);
        wave->state.setProperty (frontendId, "clip-a", &undo);
        // Two loops double the 4 s clip to 8 s, which is the length checked after load.
        wave->setNumberOfLoops (2);

        auto midi = tracks[1]->insertMIDIClip ("Verse", TimeRange (secs (1), secs (5)), nullptr);
        midi->state.setProperty (frontendId, "clip-m", &undo);
        midi->state.setProperty (frontendName, "Verse A", &undo);
        midi->setMuted (true);

        for (int i = 0; i < 4; ++i)
        {
            // Note i is number 60+i at beat i*0.5, 0.25+i beats long, with velocity 40+i and
            // colour i; only note 2 is muted, so every note differs in every field.
            auto* note = midi->getSequence().addNote (60 + i, beats (i * 0.5), bdur (0.25 + i), 40 + i, i, &undo);
            note->state.setProperty (frontendId, "note-" + juce::String (i), &undo);
            note->setMute (i == 2, &undo);
        }

        auto* volume = tracks[0]->getVolumePlugin();
        // The slider position and pan of track 0's volume plugin, read back after load as 0.3 and
        // -0.4.
        volume->setSliderPos (0.3f);
        volume->pan = -0.4f;
        volume->state.setProperty (frontendId, "vol-1", nullptr);

        auto flushing = edit->getPluginCache().createNewPlugin (FlushingPlugin::xmlTypeName, {});
        flushing->state.setProperty (frontendId, "fx-1", nullptr);
        // A child tree inside the plugin's state, to show that plugin children are saved and
        // loaded.
        juce::ValueTree child ("ZONES");
        child.setProperty ("count", 3, nullptr);
        flushing->state.appendChild (child, nullptr);
        // Appended after the two defaults, so it sits at index 2 on track 1; the plugin disabled
        // next is that track's volume at index 0.
        tracks[1]->pluginList.insertPlugin (flushing, -1, nullptr);
        tracks[1]->pluginList[0]->setEnabled (false);
        return edit;
    }

    void SetUp() override
    {
        ASSERT_FALSE (folder.path().empty());
        ASSERT_TRUE (writeTestWav (file ("tone.wav"), 2.0));
    }
};

// Tells one file on disk from another: a different inode after a save means a new file took the
// name, not a rewrite in place; it is 0 when stat fails.
ino_t inodeOf (const juce::File& f)
{
    struct stat info {};
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

TEST_F (EditFiles, RoundTripKeepsEveryProperty)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto target = file ("project/song.orvanth");

    EditFileOperations ops (*edit);
    ASSERT_TRUE (ops.saveAs (target, false)) << ops.getLastError();
    EXPECT_EQ (edit->getEditFile(), target);
    // A successful saveAs makes target the edit's own file and clears its changed state.
    EXPECT_FALSE (edit->hasChangedSinceSaved());

    auto loaded = loadEditFromFile (sharedEngine(), target, Edit::forEditing);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getEditFile(), target);
    // First the whole tree is compared as text, then the objects rebuilt from it are checked
    // below.
    expectSameTree (edit->state, loaded->state);

    // The objects are rebuilt from what came back.
    auto tracks = getAudioTracks (*loaded);
    ASSERT_EQ (tracks.size(), 2);
    EXPECT_TRUE (tracks[0]->isMuted (false));
    EXPECT_TRUE (tracks[1]->isSolo (false));
    EXPECT_EQ (tracks[0]->state[frontendName].toString(), "Drums & \"Bass\" <loud>\nline two");
    EXPECT_EQ (tracks[1]->state["frontendType"].toString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xe2\x99\xab")));

    auto* wave = dynamic_cast<WaveAudioClip*> (tracks[0]->getClips()[0].get());
    ASSERT_NE (wave, nullptr);
    EXPECT_DOUBLE_EQ (wave->getPosition().getStart().inSeconds(), 2.0);
    // 8 s: the 4 s clip looped twice.
    EXPECT_DOUBLE_EQ (wave->getPosition().getLength().inSeconds(), 8.0);
    EXPECT_DOUBLE_EQ (wave->getPosition().getOffset().inSeconds(), 0.5);
    EXPECT_EQ (wave->getNumberOfLoops(), 2);
    EXPECT_EQ (wave->getSourceFileReference().getFile(), file ("tone.wav"));

    auto* midi = dynamic_cast<MidiClip*> (tracks[1]->getClips()[0].get());
    ASSERT_NE (midi, nullptr);
    EXPECT_TRUE (midi->isMuted());
    ASSERT_EQ (midi->getSequence().getNumNotes(), 4);
    // Note 2 was number 62 at beat 1, 2.25 beats long, with velocity 42 and colour 2, and it is
    // the muted one.
    auto* note = midi->getSequence().getNote (2);
    EXPECT_EQ (note->getNoteNumber(), 62);
    EXPECT_DOUBLE_EQ (note->getStartBeat().inBeats(), 1.0);
    EXPECT_DOUBLE_EQ (note->getLengthBeats().inBeats(), 2.25);
    EXPECT_EQ (note->getVelocity(), 42);
    EXPECT_EQ (note->getColour(), 2);
    EXPECT_TRUE (note->isMute());
    EXPECT_EQ (note->state[frontendId].toString(), "note-2");

    auto* volume = tracks[0]->getVolumePlugin();
    EXPECT_FLOAT_EQ (volume->getSliderPos(), 0.3f);
    EXPECT_FLOAT_EQ (volume->getPan(), -0.4f);
    EXPECT_FALSE (tracks[1]->pluginList[0]->isEnabled());
    ASSERT_EQ (tracks[1]->pluginList.size(), 3);
    // This text reached the file only through the plugin's flush during the save.
    EXPECT_EQ (tracks[1]->pluginList[2]->state["flushed"].toString(), "from memory");
    EXPECT_EQ (tracks[1]->pluginList[2]->state.getChildWithName ("ZONES")["count"].toString(), "3");

    auto& tempo = loaded->getTempoSequence();
    ASSERT_EQ (tempo.getNumTempos(), 2);
    // With 60 bpm after beat 8, beat 10 falls at 6 s only if both tempos loaded; one tempo of 120
    // would give 5 s.
    EXPECT_NEAR (tempo.toTime (beats (10)).inSeconds(), 6.0, 1.0e-12);
    EXPECT_EQ (loaded->getTransport().loopPoint1.get(), secs (1.25));
    EXPECT_EQ (loaded->getTransport().loopPoint2.get(), secs (9.5));
    EXPECT_TRUE (loaded->getTransport().looping.get());
    EXPECT_DOUBLE_EQ (loaded->getTransport().getPosition().inSeconds(), 3.0);
    EXPECT_EQ (loaded->state["velindeVersion"].toString(), "2.1.0");
}

TEST_F (EditFiles, LoadedEditHoldsTheBuiltKindsAndValuesAndSavesTheSameBytes)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto& undo = edit->getUndoManager();

    // Values from each of the ways a double is written (tiny and huge ones in exponent form) and
    // numbers that need every digit.
    auto midi = getAudioTracks (*edit)[1]->insertMIDIClip ("Far", TimeRange (secs (1234567.125), secs (1234599.0)), nullptr);
    midi->state.setProperty (frontendId, "clip-far", &undo);
    midi->setNumberOfLoops (3);

    // These starts and lengths need exponent forms, a repeating fraction, large values and exact
    // binary fractions when written; number and velocity are 127, and colour -3 must read back the
    // same after load.
    for (auto [start, length] : { std::pair { 1.0e-6, 1.0 / 3.0 }, { 0.1, 2.0e-7 }, { 123456.789, 0.015625 }, { 7.0, 1.0e7 } })
        midi->getSequence().addNote (127, beats (start), bdur (length), 127, -3, &undo)->state.setProperty (frontendId, "far", &undo);

    auto first = file ("first.orvanth");
    ASSERT_TRUE (EditFileOperations (*edit).saveAs (first, true));

    auto loaded = loadEditFromFile (sharedEngine(), first, Edit::forEditing);
    ASSERT_NE (loaded, nullptr);
    int compared = 0;
    expectSameKindsAndValues (edit->state, loaded->state, compared);
    // Over 80 compared values shows the walk reached the engine's own trees rather than passing
    // over them all.
    EXPECT_GT (compared, 80);

    // What the objects read is what they read on the built edit.
    auto builtNotes = dynamic_cast<MidiClip*> (getAudioTracks (*edit)[1]->getClips()[1].get())->getSequence().getNotes();
    auto loadedNotes = dynamic_cast<MidiClip*> (getAudioTracks (*loaded)[1]->getClips()[1].get())->getSequence().getNotes();
    ASSERT_EQ (builtNotes.size(), loadedNotes.size());

    for (int i = 0; i < builtNotes.size(); ++i)
    {
        // Exact equality, not a tolerance: the written text must carry every digit the double
        // needs.
        EXPECT_EQ (builtNotes[i]->getStartBeat(), loadedNotes[i]->getStartBeat()) << i;
        EXPECT_EQ (builtNotes[i]->getLengthBeats(), loadedNotes[i]->getLengthBeats()) << i;
        EXPECT_EQ (builtNotes[i]->getColour(), loadedNotes[i]->getColour()) << i;
    }

    // Saving what was loaded, and loading and saving that again, writes the same bytes.
    auto second = file ("second.orvanth");
    ASSERT_TRUE (EditFileOperations (*loaded).saveAs (second, true));
    // A loaded edit writes exactly what the built edit wrote, so loading adds, drops and reformats
    // nothing.
    EXPECT_EQ (bytesOf (first), bytesOf (second));

    auto again = loadEditFromFile (sharedEngine(), second, Edit::forEditing);
    ASSERT_NE (again, nullptr);
    auto third = file ("third.orvanth");
    ASSERT_TRUE (EditFileOperations (*again).saveAs (third, true));
    EXPECT_EQ (bytesOf (second), bytesOf (third));
}

// The document that the tree's XML copy writes with the default format: what a save wrote
// before it streamed from the trees.
juce::MemoryBlock xmlCopyBytesOf (const juce::ValueTree& tree)
{
    // juce's XmlElement output with the default format is the reference that the streamed writer
    // must match byte for byte.
    juce::MemoryOutputStream out;
    tree.createXml()->writeTo (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock streamedBytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    // The writer's result is ignored here; only its bytes are compared.
    writeTreeAsXmlDocument (tree, out);
    return out.getMemoryBlock();
}

juce::String utf8 (const char* text)   { return juce::String (juce::CharPointer_UTF8 (text)); }

// Texts that take every branch of the escaping and of the attribute wrapping.
const juce::StringArray& awkwardTexts()
{
    // The texts are: empty, plain punctuation, markup characters and text that looks like
    // entities, line breaks and a tab, control characters, non-ASCII UTF-8, a 330-character value
    // that forces wrapping, and a single character.
    static const juce::StringArray texts {
        "",
        "plain text, with (punctuation): ;-_+=?!$#@[]/|*%~{}'\\",
        "Drums & \"Bass\" <loud> 'single' & &amp; &#38; ]]> <!-- -->",
        "line one\nline two\r\nline three\ttabbed",
        juce::String::charToString (1) + juce::String::charToString (8) + juce::String::charToString (0x1f) + juce::String::charToString (0x7f),
        utf8 ("\xc3\xa9t\xc3\xa9 \xe2\x99\xab \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5 \xef\xbb\xbf"),
        juce::String::repeatedString ("long value ", 30),
        "x",
    };
    return texts;
}

TEST (EditXmlWriter, WritesTheBytesOfTheTreesXmlCopy)
{
    juce::ValueTree root ("ROOT");
    root.setProperty ("single", 1, nullptr);

    // Every kind of value a tree holds, under names short and long, so attributes wrap at every
    // point of a line and at every depth.
    juce::ValueTree kinds ("KINDS_OF_VALUES_WITH_A_LONG_TAG_NAME");
    kinds.setProperty ("int", -42, nullptr);
    // An int64 beyond 32 bits and doubles in repeating, exponent and whole forms, so every way of
    // writing a number is covered.
    kinds.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    kinds.setProperty ("double", 1.0 / 3.0, nullptr);
    kinds.setProperty ("tiny", 1.0e-7, nullptr);
    kinds.setProperty ("huge", 1.0e300, nullptr);
    kinds.setProperty ("whole", 2.0, nullptr);
    kinds.setProperty ("yes", true, nullptr);
    kinds.setProperty ("no", false, nullptr);
    kinds.setProperty ("empty", juce::String(), nullptr);
    // A void value, an empty string, and binary data with zero and high bytes must all come out
    // exactly as the XML copy writes them.
    kinds.setProperty ("void", juce::var(), nullptr);
    const char bytes[] = { 0, 1, 2, 'a', '<', (char) 0xff, (char) 0x80 };
    kinds.setProperty ("blob", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), nullptr);
    root.appendChild (kinds, nullptr);

    juce::ValueTree texts ("TEXTS");

    for (int i = 0; i < awkwardTexts().size(); ++i)
        texts.setProperty ("t" + juce::String (i), awkwardTexts()[i], nullptr);

    root.appendChild (texts, nullptr);

    // Deep nesting, empty elements, and the same texts as single attributes at each depth.
    auto parent = root;

    for (int depth = 0; depth < 6; ++depth)
    {
        juce::ValueTree level ("LEVEL");
        level.setProperty ("depth", depth, nullptr);
        // depth % size picks a different awkward text at each of the six levels.
        level.setProperty ("text", awkwardTexts()[depth % awkwardTexts().size()], nullptr);
        level.appendChild (juce::ValueTree ("EMPTY"), nullptr);
        parent.appendChild (level, nullptr);
        parent = level;
    }

    for (int i = 0; i < 40; ++i)
    {
        juce::ValueTree many ("A");
        // Element i gets i+1 attributes with lengths (i*7+p) % 23, so line wraps fall at many
        // different points.
        for (int p = 0; p <= i; ++p)
            many.setProperty ("p" + juce::String (p), juce::String::repeatedString ("v", (i * 7 + p) % 23), nullptr);
        root.appendChild (many, nullptr);
    }

    EXPECT_EQ (streamedBytesOf (root), xmlCopyBytesOf (root));
    // An element with no properties and no children, written as the whole document.
    EXPECT_EQ (streamedBytesOf (juce::ValueTree ("LONE")), xmlCopyBytesOf (juce::ValueTree ("LONE")));
}

TEST_F (EditFiles, SaveWritesTheBytesOfTheEditsXmlCopyAndTheFileLoadsBack)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto& undo = edit->getUndoManager();
    auto tracks = getAudioTracks (*edit);

    // Awkward names on tracks, clips, notes and plugins, and a plugin with children of children.
    auto awkwardTracks = addTracks (*edit, awkwardTexts().size());

    for (int i = 0; i < awkwardTexts().size(); ++i)
    {
        auto track = awkwardTracks[i];
        track->state.setProperty (frontendId, "t" + juce::String (i) + awkwardTexts()[i], &undo);
        track->state.setProperty (frontendName, awkwardTexts()[i], &undo);
        auto midi = track->insertMIDIClip (awkwardTexts()[i], TimeRange (secs (i), secs (i + 2)), nullptr);
        // The clip's id takes the next text along, so every text also appears on a clip.
        midi->state.setProperty (frontendId, awkwardTexts()[(i + 1) % awkwardTexts().size()], &undo);
        midi->getSequence().addNote (60 + i, beats (0.25 * i), bdur (0.5), 100, 0, &undo)->state.setProperty (frontendId, awkwardTexts()[i], &undo);
    }

    // The last plugin on track 1 is the FlushingPlugin; its ZONES child gets a ZONE holding binary
    // data and a LAYER below it.
    auto plugin = tracks[1]->pluginList[tracks[1]->pluginList.size() - 1];
    plugin->state.setProperty (frontendName, awkwardTexts()[2], nullptr);
    auto zones = plugin->state.getChildWithName ("ZONES");
    juce::ValueTree zone ("ZONE");
    zone.setProperty ("sample", awkwardTexts()[5], nullptr);
    zone.setProperty ("root", 60, nullptr);
    const char bytes[] = { 0, 'z', (char) 0xfe };
    zone.setProperty ("data", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), nullptr);
    zone.appendChild (juce::ValueTree ("LAYER").setProperty ("gain", -3.5, nullptr), nullptr);
    zones.appendChild (zone, nullptr);

    auto target = file ("identity/song.orvanth");
    EditFileOperations ops (*edit);
    ASSERT_TRUE (ops.saveAs (target, false)) << ops.getLastError();

    // The save flushed the plugins into the tree: the copy is taken of that tree.
    const auto written = bytesOf (target);
    // The file must equal the XML copy of the tree as it stands after the save, which already
    // holds the flushed property.
    EXPECT_EQ (written, xmlCopyBytesOf (edit->state));
    // Non-ASCII characters must appear in the file as numeric character references, as the XML
    // copy writes them.
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) written.getData(), (int) written.getSize()).contains ("&#9835;"));

    auto loaded = loadEditFromFile (sharedEngine(), target, Edit::forEditing);
    ASSERT_NE (loaded, nullptr);
    expectSameTree (edit->state, loaded->state);

    for (int i = 0; i < awkwardTexts().size(); ++i)
    {
        auto track = getAudioTracks (*loaded)[2 + i];
        EXPECT_EQ (track->state[frontendName].toString(), awkwardTexts()[i]) << i;
        auto* midi = dynamic_cast<MidiClip*> (track->getClips()[0].get());
        ASSERT_NE (midi, nullptr);
        EXPECT_EQ (midi->getName(), awkwardTexts()[i]) << i;
        EXPECT_EQ (midi->getSequence().getNote (0)->state[frontendId].toString(), awkwardTexts()[i]) << i;
    }
}

TEST_F (EditFiles, NumbersWrittenInAnotherFormStayAsWrittenThroughLoadAndSave)
{
    // Only text that is exactly how the engine writes the value takes the engine's kind; any other
    // spelling stays the text it was, so it reads and saves as before.
    struct Case { const juce::Identifier* type; const juce::Identifier* property; const char* text; const char* kind; };
    // Each row gives an element type, a property, the stored text and the kind it must load as;
    // "2.0" is a double for l but "2" a string, and "1" is an int for channel but a bool for mute.
    const Case cases[] = {
        { &IDs::NOTE, &IDs::p, "60", "int" },          { &IDs::NOTE, &IDs::p, "07", "string" },
        { &IDs::NOTE, &IDs::v, " 5", "string" },       { &IDs::NOTE, &IDs::c, "-3", "int" },
        { &IDs::NOTE, &IDs::m, "+1", "string" },       { &IDs::NOTE, &IDs::p, "99999999999", "string" },
        { &IDs::NOTE, &IDs::p, "-0", "string" },       { &IDs::NOTE, &IDs::p, "1.0", "string" },
        { &IDs::NOTE, &IDs::b, "0.25", "double" },     { &IDs::NOTE, &IDs::b, "0.250", "string" },
        { &IDs::NOTE, &IDs::l, "2.0", "double" },      { &IDs::NOTE, &IDs::l, "2", "string" },
        { &IDs::NOTE, &IDs::b, "1e-1", "string" },     { &IDs::NOTE, &IDs::b, "abc", "string" },
        { &IDs::NOTE, &IDs::b, "", "string" },         { &IDs::MIDICLIP, &IDs::start, "4.5", "double" },
        { &IDs::WAVECLIP, &IDs::loops, "2", "int" },   { &IDs::MIDICLIP, &IDs::mute, "1", "bool" },
        { &IDs::TRACK, &IDs::solo, "0", "bool" },      { &IDs::TRACK, &IDs::mute, "true", "string" },
        { &IDs::SEQUENCE, &IDs::channel, "1", "int" }, { &IDs::TRANSPORT, &IDs::looping, "1", "bool" },
        { &IDs::TRACK, &IDs::name, "12", "string" },   { &IDs::NOTE, &frontendId, "5", "string" },
        { &IDs::PLUGIN, &IDs::volume, "0.5", "string" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type->toString() + "." + c.property->toString() + "=\"" + c.text + "\"");
        auto value = storedValueFromText (*c.type, *c.property, c.text);
        EXPECT_EQ (kindName (value), c.kind);
        // In every case the text reads back unchanged, whatever kind it took.
        EXPECT_EQ (value.toString(), c.text);
    }

    // Through a whole file: each NOTE comes back attribute for attribute as it was written.
    const juce::String notes[] = {
        R"(<NOTE p="07" b="0.250" l="1e-1" v=" 5" c="-3" m="true" frontendId="n1"/>)",
        R"(<NOTE p="60" b="0.25" l="2.0" v="100" c="0" m="1" frontendId="2"/>)",
        R"(<NOTE p="61" b="x" l="" v="100.5" c="9" m="0" frontendId="n3"/>)",
    };
    // A hand-written file that also uses other spellings on TRACK, MIDICLIP and SEQUENCE, not only
    // on the notes.
    auto text = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>
<EDIT appVersion="0.1.0"><TRACK name="T" mute="yes" solo="1"><MIDICLIP name="c" start="0.0" length="8.00" offset="0.0" loops="0" mute="0"><SEQUENCE channel="01">)")
                + notes[0] + notes[1] + notes[2] + "</SEQUENCE></MIDICLIP></TRACK></EDIT>";
    auto source = file ("spellings.orvanth");
    ASSERT_TRUE (source.replaceWithText (text));

    auto edit = loadEditFromFile (sharedEngine(), source, Edit::forEditing);
    ASSERT_NE (edit, nullptr);
    auto* clip = dynamic_cast<MidiClip*> (getAudioTracks (*edit)[0]->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    auto& sequence = clip->getSequence();
    ASSERT_EQ (sequence.getNumNotes(), 3);
    // Text kept as a string still reads as a value: "07" gives note 7, "0.250" beat 0.25, "1e-1"
    // length 0.1, and "true" a muted note.
    EXPECT_EQ (sequence.getNote (0)->getNoteNumber(), 7);
    EXPECT_EQ (sequence.getNote (0)->getStartBeat(), beats (0.25));
    EXPECT_EQ (sequence.getNote (0)->getLengthBeats(), bdur (0.1));
    EXPECT_TRUE (sequence.getNote (0)->isMute());
    EXPECT_EQ (sequence.getNote (1)->getLengthBeats(), bdur (2.0));
    EXPECT_TRUE (sequence.getNote (1)->isMute());
    // The velocity text "100.5" reads as 100.
    EXPECT_EQ (sequence.getNote (2)->getVelocity(), 100);
    // The track's mute text "yes" reads as muted.
    EXPECT_TRUE (getAudioTracks (*edit)[0]->isMuted (false));
    EXPECT_EQ (clip->getPosition().getLength(), dur (8.0));
    EXPECT_EQ (sequence.getMidiChannel().getChannelNumber(), 1);

    auto saved = file ("spellings-saved.orvanth");
    ASSERT_TRUE (EditFileOperations (*edit).saveAs (saved, true));
    auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    auto* savedTrack = xml->getChildByName ("TRACK");
    ASSERT_NE (savedTrack, nullptr);
    EXPECT_EQ (savedTrack->getStringAttribute ("mute"), "yes");
    auto* savedClip = savedTrack->getChildByName ("MIDICLIP");
    ASSERT_NE (savedClip, nullptr);
    // The save writes the loaded spelling back as it was.
    EXPECT_EQ (savedClip->getStringAttribute ("length"), "8.00");
    auto* savedSequence = savedClip->getChildByName ("SEQUENCE");
    ASSERT_NE (savedSequence, nullptr);
    EXPECT_EQ (savedSequence->getStringAttribute ("channel"), "01");
    ASSERT_EQ (savedSequence->getNumChildElements(), 3);

    for (int i = 0; i < 3; ++i)
    {
        auto expected = juce::parseXML (notes[i]);
        // With false as the second argument, attribute order must also match the source note.
        EXPECT_TRUE (savedSequence->getChildElement (i)->isEquivalentTo (expected.get(), false))
            << savedSequence->getChildElement (i)->toString().toStdString();
    }
}

TEST_F (EditFiles, PluginStatesAreFlushedBeforeEverySave)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto target = file ("flush.orvanth");
    auto* flushing = dynamic_cast<FlushingPlugin*> (getAudioTracks (*edit)[1]->pluginList[2]);
    ASSERT_NE (flushing, nullptr);

    EditFileOperations ops (*edit);
    // The later save to the edit's own file must flush again for the changed value to appear; with
    // true as its second argument, save writes even an edit with no changes, as the inode checks
    // in SaveOverwrites show.
    ASSERT_TRUE (ops.saveAs (target, true));
    flushing->valueOutsideTree = "changed later";
    ASSERT_TRUE (ops.save (false, true, false));

    EXPECT_TRUE (target.loadFileAsString().contains ("changed later"));
}

TEST_F (EditFiles, UnknownPluginTypesSurviveLoadAndSave)
{
    // A plugin type, a track child and a root child that the engine does not know.
    auto text = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>
<EDIT appVersion="9.9">
  <TRACK name="Future">
    <PLUGIN type="volume" volume="0.5"/>
    <PLUGIN type="hyperVerb" size="0.7" frontendId="fx-9"><MODES a="1"><DEEP b="2"/></MODES></PLUGIN>
    <FUTURETHING x="y"/>
  </TRACK>
  <MARKERS><MARKER t="1"/></MARKERS>
</EDIT>)");
    auto source = file ("future.orvanth");
    ASSERT_TRUE (source.replaceWithText (text));

    auto edit = loadEditFromFile (sharedEngine(), source, Edit::forEditing);
    ASSERT_NE (edit, nullptr);
    auto track = getAudioTracks (*edit)[0];
    // The volume plugin and hyperVerb: the unknown type still gets a plugin object that carries
    // its tree.
    ASSERT_EQ (track->pluginList.size(), 2);
    EXPECT_EQ (track->pluginList[1]->getPluginType(), "hyperVerb");
    EXPECT_EQ (track->pluginList[1]->state[frontendId].toString(), "fx-9");

    auto copy = file ("future-copy.orvanth");
    ASSERT_TRUE (EditFileOperations (*edit).saveAs (copy, true));
    auto reloaded = readEditStateFromFile (copy);
    ASSERT_TRUE (reloaded.isValid());

    auto original = readEditStateFromText (text);
    auto originalTrack = original.getChildWithName (IDs::TRACK);
    auto reloadedTrack = reloaded.getChildWithName (IDs::TRACK);
    // Child 1 is the hyperVerb PLUGIN with its nested MODES and DEEP children; the unknown track
    // child and MARKERS must come back unchanged too.
    expectSameTree (originalTrack.getChild (1), reloadedTrack.getChild (1));
    expectSameTree (originalTrack.getChildWithName ("FUTURETHING"), reloadedTrack.getChildWithName ("FUTURETHING"));
    expectSameTree (original.getChildWithName ("MARKERS"), reloaded.getChildWithName ("MARKERS"));
}

TEST_F (EditFiles, InvalidFilesGiveNoEdit)
{
    std::string deep = "<EDIT>";

    // 100000 nested open tags, far beyond the 256-level nesting tested near the end of this file.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    // sizeof a string literal counts its terminating zero, which this drops, while keeping any
    // zeros inside, which a const char* would cut off.
    auto bytes = [] (const auto& literal) { return std::string (literal, sizeof (literal) - 1); };

    struct Case { const char* name; std::string content; };
    const std::vector<Case> cases = {
        { "empty", "" },
        { "blank", "  \n\t  \n" },
        { "text", "This is not a project file." },
        { "json", R"({"EDIT": {"tracks": []}})" },
        { "another root", R"(<?xml version="1.0"?><PROJECT><TRACK/></PROJECT>)" },
        { "edit inside another root", R"(<root><EDIT/></root>)" },
        { "truncated open tag", "<EDIT appVersion=\"1" },
        { "unclosed elements", "<EDIT><TRACK name=\"x\"><PLUGIN type=\"volume\"/>" },
        { "mismatched tags", "<EDIT><TRACK></CLIP></EDIT>" },
        { "two roots", "<EDIT/><EDIT/>" },
        { "deep nesting", deep },
        { "invalid utf-8", bytes ("<EDIT name=\"\xff\xfe\xfd\"/>") },
        { "binary", bytes ("\x00\x01\x02\x03\xff\x7f<EDIT/>\x00") },
        { "utf-16", bytes ("\xff\xfe<\0E\0D\0I\0T\0/\0>\0") },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own file, named after the case.
        auto f = file (std::string ("invalid-") + c.name);
        writeBytes (f, c.content.data(), c.content.size());

        EXPECT_EQ (loadEditFromFile (sharedEngine(), f, Edit::forEditing), nullptr);
    }

    // A missing path, a directory and the default File also give no edit.
    EXPECT_EQ (loadEditFromFile (sharedEngine(), file ("does-not-exist.orvanth"), Edit::forEditing), nullptr);
    EXPECT_EQ (loadEditFromFile (sharedEngine(), toFile (folder.path()), Edit::forEditing), nullptr);
    EXPECT_EQ (loadEditFromFile (sharedEngine(), juce::File(), Edit::forEditing), nullptr);
}

TEST_F (EditFiles, TruncatedFilesLoadAsNothingOrAsAValidEdit)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto whole = file ("whole.orvanth");
    ASSERT_TRUE (EditFileOperations (*edit).saveAs (whole, true));

    juce::MemoryBlock data;
    ASSERT_TRUE (whole.loadFileAsData (data));
    auto size = (int) data.getSize();
    ASSERT_GT (size, 1000);

    // Every possible cut through the loader's reading and checking; the whole road from a file
    // for a spread of cuts.
    int loadedCount = 0;

    // Every prefix length is parsed in memory, and only a valid tree is built into an edit, which
    // must then be complete: at least one tempo and both tracks.
    for (int length = 0; length < size; ++length)
    {
        auto state = readEditStateFromData (data.getData(), (size_t) length);

        if (! state.isValid())
            continue;

        ++loadedCount;
        auto result = loadEditFromState (sharedEngine(), state, Edit::forEditing);
        ASSERT_NE (result, nullptr) << length;
        EXPECT_GE (result->getTempoSequence().getNumTempos(), 1) << length;
        EXPECT_EQ (getAudioTracks (*result).size(), 2) << length;
    }

    auto cut = file ("cut.orvanth");

    // A step of size / 37 + 1 gives about 37 cuts, each written to disk, where a load from the
    // file must agree with the in-memory parse of the same bytes.
    for (int length = 0; length < size; length += size / 37 + 1)
    {
        writeBytes (cut, data.getData(), (size_t) length);
        auto result = loadEditFromFile (sharedEngine(), cut, Edit::forEditing);
        EXPECT_EQ (result != nullptr, readEditStateFromData (data.getData(), (size_t) length).isValid()) << length;
    }

    // Only the lengths that end after the closing root tag give an edit.
    EXPECT_LE (loadedCount, 4);
}

TEST_F (EditFiles, SaveReplacesTheFileInOneStepAndLeavesNoTemporaryFiles)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto target = file ("atomic/song.orvanth");
    EditFileOperations ops (*edit);
    ASSERT_TRUE (ops.saveAs (target, false));
    // The inode of the first file, compared after the second save.
    auto firstInode = inodeOf (target);
    ASSERT_NE (firstInode, 0u);

    getAudioTracks (*edit)[0]->setName ("Renamed");
    // The rename marks the edit as changed, so this save writes even with false as its second
    // argument.
    ASSERT_TRUE (ops.save (false, false, false));

    // A new file took the old one's place: the old file was never opened for writing.
    EXPECT_NE (inodeOf (target), firstInode);
    EXPECT_TRUE (target.loadFileAsString().contains ("Renamed"));

    // The first listing excludes hidden entries and must find only the target; the second lists
    // hidden files alone and must be empty.
    auto siblings = target.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*", juce::File::FollowSymlinks::no);
    auto hidden = target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*", juce::File::FollowSymlinks::no);
    EXPECT_EQ (siblings.size(), 1);
    EXPECT_EQ (hidden.size(), 0);
}

TEST_F (EditFiles, SaveFailuresAreReportedAndHarmNothing)
{
    auto edit = makeEmptyEdit();
    EditFileOperations ops (*edit);

    // No file of its own yet.
    EXPECT_FALSE (ops.save (false, true, false));
    EXPECT_FALSE (ops.getLastError().isEmpty());

    // A folder in the way is left as it was.
    auto folderTarget = file ("a-folder");
    ASSERT_TRUE (folderTarget.createDirectory());
    ASSERT_TRUE (folderTarget.getChildFile ("inside.txt").replaceWithText ("keep"));
    // A save onto an existing directory fails and leaves the directory's contents untouched.
    EXPECT_FALSE (ops.saveAs (folderTarget, true));
    EXPECT_EQ (folderTarget.getChildFile ("inside.txt").loadFileAsString(), "keep");

    // A path through a file cannot be made.
    auto blocker = file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (ops.saveAs (blocker.getChildFile ("song.orvanth"), true));
    EXPECT_EQ (blocker.loadFileAsString(), "x");
    // The failed saveAs calls leave the edit without a file of its own.
    EXPECT_EQ (edit->getEditFile(), juce::File());
}

TEST_F (EditFiles, SaveOverwritesAnotherExistingFileAndMakesItTheEditsOwn)
{
    auto edit = makeEmptyEdit();
    auto target = file ("existing.orvanth");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    EditFileOperations ops (*edit);
    ASSERT_TRUE (ops.saveAs (target, false));
    EXPECT_EQ (edit->getEditFile(), target);
    EXPECT_NE (loadEditFromFile (sharedEngine(), target, Edit::forEditing), nullptr);

    // An unchanged edit needs no write unless asked.
    auto inode = inodeOf (target);
    // Nothing changed since saveAs, so save with false as its second argument writes nothing and
    // the inode stays; with true it writes a new file.
    EXPECT_TRUE (ops.save (false, false, false));
    EXPECT_EQ (inodeOf (target), inode);
    EXPECT_TRUE (ops.save (false, true, false));
    EXPECT_NE (inodeOf (target), inode);
}

TEST (StorableName, TheWriterWritesAndTheReaderReadsBackExactlyTheStorableNames)
{
    const struct
    {
        const char* name;
        bool storable;
    } cases[] = {
        { "filterAttack", true }, { "a", true }, { "_x", true }, { "1st", true }, { "a-b.c:d", true }, { "base64", true },
        { "", false }, { "\xc3\xa9", false }, { "x\xc3\xa9", false }, { "\xc3\x80", false }, { "\xe4\xb8\xad", false },
        { "with space", false }, { "a/b", false }, { "tab\there", false }, { "base64:x", false },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (c.name));
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isStorableName (name), c.storable);

        // The writer refuses what it cannot write, as a property and as an element.
        juce::ValueTree edit (IDs::EDIT);

        // An empty name cannot be a property, so in that case the EDIT tree is written with no
        // property and must succeed.
        if (name.isNotEmpty())
            edit.setProperty (name, 0.25, nullptr);

        juce::MemoryOutputStream written;
        const auto result = writeTreeAsXmlDocument (edit, written);
        EXPECT_EQ (result.wasOk(), c.storable || name.isEmpty()) << result.getErrorMessage();

        if (name.isNotEmpty())
        {
            juce::ValueTree parent (IDs::EDIT);
            // The same name as an element type under EDIT is refused by the writer in the same
            // way.
            parent.appendChild (juce::ValueTree (name), nullptr);
            juce::MemoryOutputStream elementWritten;
            EXPECT_EQ (writeTreeAsXmlDocument (parent, elementWritten).wasOk(), c.storable);
        }

        // The reader takes back what was written, and refuses the same name written by hand.
        if (c.storable)
        {
            // Only storable names were written, so only those are read back, where the value
            // arrives as the text 0.25.
            const auto loaded = readEditStateFromText (written.toUTF8());
            ASSERT_TRUE (loaded.isValid());
            EXPECT_EQ (loaded[juce::Identifier (name)].toString(), "0.25");
        }
        else if (name.isNotEmpty())
        {
            // For the other names, the reader is given the name by hand, as an attribute and as an
            // element, and must refuse both.
            EXPECT_FALSE (readEditStateFromText ("<EDIT " + name + "=\"1\"/>").isValid());
            EXPECT_FALSE (readEditStateFromText ("<EDIT><" + name + "/></EDIT>").isValid());
        }
    }
}

TEST_F (EditFiles, AnEditHoldingANameNoFileCanHoldIsNotSavedAndItsFileStaysAsItWas)
{
    auto edit = makeRichEdit (file ("tone.wav"));
    auto target = file ("kept/song.orvanth");
    EditFileOperations ops (*edit);
    ASSERT_TRUE (ops.saveAs (target, false)) << ops.getLastError();
    const auto before = bytesOf (target);

    auto plugin = getAudioTracks (*edit)[1]->pluginList[2];
    const juce::Identifier unstorable (juce::String (juce::CharPointer_UTF8 ("filter\xc3\xa9")));
    // One non-ASCII property name on the FlushingPlugin's tree is enough to make the whole edit
    // unsavable.
    plugin->state.setProperty (unstorable, 0.5, nullptr);

    // Both ways a save is asked for: by name, and to the edit's own file (as at shutdown).
    EXPECT_FALSE (ops.saveAs (target, true));
    // The error message names the property that cannot be stored.
    EXPECT_TRUE (ops.getLastError().contains (unstorable.toString())) << ops.getLastError();
    EXPECT_FALSE (ops.save (false, true, false));
    EXPECT_EQ (bytesOf (target), before);
    EXPECT_FALSE (ops.saveAs (file ("kept/other.orvanth"), true));
    EXPECT_FALSE (file ("kept/other.orvanth").exists());
    // This count includes hidden files, so only song.orvanth is there: neither refused save left
    // any file behind.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Without the name the edit saves again, and loads.
    plugin->state.removeProperty (unstorable, nullptr);
    EXPECT_TRUE (ops.save (false, true, false)) << ops.getLastError();
    EXPECT_NE (loadEditFromFile (sharedEngine(), target, Edit::forEditing), nullptr);
}

// Whatever is saved loads back: an edit beyond what the reader takes (plugins on a track or in
// all, nesting) is not written, and its file stays as it was; one at those limits saves and loads.
TEST_F (EditFiles, AnEditItsReaderWouldRefuseIsNotSavedAndOneAtItsLimitsSavesAndLoads)
{
    // Plugins go in as trees, as a load puts them; each track starts with its volume and meter.
    auto fillTracks = [] (Edit& edit, const std::vector<int>& pluginsPerTrack)
    {
        auto tracks = addTracks (edit, (int) pluginsPerTrack.size());

        for (size_t t = 0; t < pluginsPerTrack.size(); ++t)
        {
            // The loop only ends if the plugin list follows its tree, so each appended PLUGIN tree
            // must produce a plugin object.
            while (tracks[(int) t]->pluginList.size() < pluginsPerTrack[t])
            {
                juce::ValueTree plugin (IDs::PLUGIN);
                plugin.setProperty (IDs::type, VolumeAndPanPlugin::xmlTypeName, nullptr);
                tracks[(int) t]->state.appendChild (plugin, nullptr);
            }
        }
    };

    // A chain of elements below the first track: its last one lies 2 + levels deep.
    auto nest = [] (Edit& edit, int levels)
    {
        auto parent = addTracks (edit, 1)[0]->state;

        for (int i = 0; i < levels; ++i)
        {
            juce::ValueTree child ("NESTED");
            parent.appendChild (child, nullptr);
            parent = child;
        }
    };

    // Fifteen tracks of 256 plugins make 3840; withLast appends more tracks, so 254 + 2 brings the
    // edit to 4096 and 255 + 2 to 4097.
    std::vector<int> fullTracks (15, 256);
    auto withLast = [&] (std::vector<int> last) { auto all = fullTracks; all.insert (all.end(), last.begin(), last.end()); return all; };

    // Each case starts from an empty edit already saved once, so a refused save can be shown to
    // leave those bytes alone; nest (e, 255) puts the last element 257 deep, and nest (e, 256)
    // 258.
    const struct
    {
        const char* name;
        std::function<void (Edit&)> build;
        const char* whyNot;   // empty: saves and loads back
    } cases[] = {
        { "256 on a track", [&] (Edit& e) { fillTracks (e, { 256 }); }, "" },
        { "257 on a track", [&] (Edit& e) { fillTracks (e, { 257 }); }, "a track holds 257 plugins, more than 256" },
        { "4096 in the edit", [&] (Edit& e) { fillTracks (e, withLast ({ 254, 2 })); }, "" },
        { "4097 in the edit", [&] (Edit& e) { fillTracks (e, withLast ({ 255, 2 })); }, "the edit holds more than 4096 plugins" },
        { "leaves 257 deep", [&] (Edit& e) { nest (e, 255); }, "" },
        { "leaves 258 deep", [&] (Edit& e) { nest (e, 256); }, "nested more than 256 deep" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = file (std::string ("limits/") + c.name + ".orvanth");
        auto edit = makeEmptyEdit();
        EditFileOperations ops (*edit);
        ASSERT_TRUE (ops.saveAs (target, false)) << ops.getLastError();
        const auto before = bytesOf (target);

        c.build (*edit);
        const bool saved = ops.saveAs (target, true);

        if (juce::String (c.whyNot).isEmpty())
        {
            ASSERT_TRUE (saved) << ops.getLastError();
            auto loaded = loadEditFromFile (sharedEngine(), target, Edit::forEditing);
            ASSERT_NE (loaded, nullptr);
            // The loaded tree must give the same XML text as the built one.
            EXPECT_EQ (loaded->state.toXmlString(), edit->state.toXmlString());
            continue;
        }

        EXPECT_FALSE (saved);
        // The error message names the limit that was passed.
        EXPECT_TRUE (ops.getLastError().contains (c.whyNot)) << ops.getLastError();

        // The edit's own file (as at shutdown) is refused alike.
        EXPECT_FALSE (ops.save (false, true, false));
        EXPECT_EQ (bytesOf (target), before);
    }

    // Nothing but the files themselves: every refused save took its temporary file with it.
    EXPECT_EQ (file ("limits").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 6);
    EXPECT_EQ (file ("limits").getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

TEST_F (EditFiles, SaveThroughALinkReplacesTheFileItNamesAndEverySaveKeepsTheFilesPermissions)
{
    namespace fs = std::filesystem;
    const auto root = folder.path();
    fs::create_directories (root / "real");
    fs::create_directories (root / "links");
    // real holds the files, links holds links to them, and linked-folder is a directory link to
    // real.
    fs::create_directory_symlink (root / "real", root / "linked-folder");

    // The path saved to, the file it names, and the permissions that file has before the save.
    const struct
    {
        const char* savedTo;
        const char* realFile;
        const char* linkTarget;    // the link at savedTo, when there is one
        // Set on the real file before the save and expected on it after each save.
        fs::perms permissions;
    } cases[] = {
        { "real/plain.orvanth", "real/plain.orvanth", nullptr, fs::perms::owner_read | fs::perms::owner_write },
        { "links/absolute.orvanth", "real/a.orvanth", "ABSOLUTE", fs::perms::owner_read | fs::perms::owner_write },
        // A relative link read from the folder that really holds it, through a linked folder.
        { "linked-folder/relative.orvanth", "real/r.orvanth", "r.orvanth",
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read },
        { "links/chain.orvanth", "real/c.orvanth", "absolute.orvanth", fs::perms::owner_read | fs::perms::owner_write },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.savedTo);
        const auto savedTo = root / c.savedTo;
        const auto realFile = root / c.realFile;
        ASSERT_TRUE (toFile (realFile).replaceWithText ("old"));
        fs::permissions (realFile, c.permissions);

        if (c.linkTarget != nullptr)
        {
            // The link text "ABSOLUTE" makes a link to realFile's full path; any other text
            // becomes a relative link.
            const auto pointsTo = std::string (c.linkTarget) == "ABSOLUTE" ? realFile : fs::path (c.linkTarget);

            // The chain's first link leads to the absolute one, which now leads to this file.
            if (std::string (c.savedTo) == "links/chain.orvanth")
            {
                // The second case's absolute link is replaced by one to c.orvanth, so the chain
                // ends at this case's realFile.
                fs::remove (root / "links/absolute.orvanth");
                fs::create_symlink (realFile, root / "links/absolute.orvanth");
            }

            fs::create_symlink (pointsTo, savedTo);
        }

        auto edit = makeRichEdit (file ("tone.wav"));
        EditFileOperations ops (*edit);
        // The save goes through savedTo, not realFile: it must write the file the links name and
        // leave each link in place.
        ASSERT_TRUE (ops.saveAs (toFile (savedTo), false)) << ops.getLastError();

        EXPECT_EQ (fs::is_symlink (savedTo), c.linkTarget != nullptr);
        // Masked with perms::all so that only permission bits are compared.
        EXPECT_EQ (fs::status (realFile).permissions() & fs::perms::all, c.permissions);
        EXPECT_EQ (edit->getEditFile(), toFile (savedTo));
        EXPECT_NE (loadEditFromFile (sharedEngine(), toFile (realFile), Edit::forEditing), nullptr);

        // A second save, to the edit's own file, goes the same way.
        getAudioTracks (*edit)[0]->setName ("Renamed");
        ASSERT_TRUE (ops.save (false, true, false)) << ops.getLastError();
        EXPECT_EQ (fs::is_symlink (savedTo), c.linkTarget != nullptr);
        EXPECT_EQ (fs::status (realFile).permissions() & fs::perms::all, c.permissions);
        EXPECT_TRUE (toFile (realFile).loadFileAsString().contains ("Renamed"));
    }

    // Nothing was left beside the files, and no link was replaced by a file.
    for (const auto* name : { "real", "links" })
        for (const auto& entry : fs::directory_iterator (root / name))
            EXPECT_EQ (entry.path().filename().string().rfind (".", 0), std::string::npos) << entry.path();

    // The absolute link replaced for the chain case is still a link after both saves through it.
    EXPECT_TRUE (fs::is_symlink (root / "links/absolute.orvanth"));
}

TEST_F (EditFiles, ALoopOfLinksIsASaveFailure)
{
    namespace fs = std::filesystem;
    // Two relative links naming each other, so following a.orvanth never reaches a file.
    fs::create_symlink ("b.orvanth", folder / "a.orvanth");
    fs::create_symlink ("a.orvanth", folder / "b.orvanth");

    auto edit = makeEmptyEdit();
    EditFileOperations ops (*edit);
    EXPECT_FALSE (ops.saveAs (file ("a.orvanth"), true));
    EXPECT_FALSE (ops.getLastError().isEmpty());
    // The failed save leaves the link in place.
    EXPECT_TRUE (fs::is_symlink (folder / "a.orvanth"));
}

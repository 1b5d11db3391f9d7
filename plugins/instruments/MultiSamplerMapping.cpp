// Building zones from file lists, the zone lookup and the gain curves of the multi-sampler.

#include "plugins/instruments/MultiSamplerPlugin.h"

#include "logging/DAWLogger.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sends one line to the shared logger; every message of the mapping code goes through here.
void logLine (const juce::String& text)
{
    DAWLogger::getInstance().log (text.toStdString());
}

// Upper bounds of MIDI notes and velocities; the zones built here end their open ranges at these.
constexpr int highestMidiNote = 127;
constexpr int highestVelocity = 127;
constexpr int semitonesPerOctave = 12;

// Notes spread over the keyboard when file names do not tell them.
constexpr int lowestSpreadNote = 36, spreadWidth = 60, singleFileNote = 60;

// True when an enabled zone covers both the note and the velocity, bounds included: a zone of keys
// 48..60 answers both 48 and 60.
bool answers (const MultiSamplerPlugin::SampleZone& zone, int note, int velocity)
{
    return zone.enabled && zone.lowNote <= note && note <= zone.highNote
           && zone.lowVelocity <= velocity && velocity <= zone.highVelocity;
}

// Clamps a finite value into min..max; NaN or infinity gives the fallback, which callers pass as
// the setting's current value.
float clampedOr (float value, float min, float max, float fallback)
{
    return std::isfinite (value) ? juce::jlimit (min, max, value) : fallback;
}
} // namespace

//==============================================================================
MultiSamplerPlugin::SampleZone MultiSamplerPlugin::makeZoneWithGlobalEnvelope (const juce::String& file) const
{
    // Takes its envelope from the global settings; keys, velocities, gain, pan and group keep the
    // SampleZone defaults until the caller sets them.
    SampleZone zone;
    zone.samplePath = file;
    zone.attack = globalAttack;
    zone.decay = globalDecay;
    zone.sustain = globalSustain;
    zone.release = globalRelease;
    return zone;
}

int MultiSamplerPlugin::detectRootNoteFromFilename (const juce::String& name) const
{
    // The first upper-case note letter, an optional sharp, then one digit: "Piano_C4" is 60.
    static constexpr int semitoneOfLetter[] = { 9, 11, 0, 2, 4, 5, 7 };   // A .. G

    // Scans byte by byte, so only ASCII letters and digits match, and the scan goes on past a note
    // letter with no digit after it: in "Alto_D3" the 'A' is skipped and "D3" gives 50.
    const auto text = name.toStdString();

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto letter = text[i];

        if (letter < 'A' || letter > 'G')
            continue;

        auto next = i + 1;
        auto semitone = semitoneOfLetter[letter - 'A'];

        if (next < text.size() && text[next] == '#')
        {
            ++semitone;
            ++next;
        }

        if (next < text.size() && text[next] >= '0' && text[next] <= '9')
        {
            // The octave digit times twelve, plus the semitone, plus twelve, so octave 0 starts at
            // note 12. Only one digit is read, and "B#4" gives semitone 12, which is 72.
            const auto note = (text[next] - '0') * semitonesPerOctave + semitone + semitonesPerOctave;

            // G#9 and above name no MIDI note.
            return note <= highestMidiNote ? note : -1;
        }
    }

    // No note name found; autoMapSamples takes -1 as the signal to spread all files evenly.
    return -1;
}

void MultiSamplerPlugin::distributeNotesEvenly (const juce::StringArray& files, std::vector<int>& notes)
{
    const auto count = files.size();

    // An empty list leaves the caller's vector untouched.
    if (count == 0)
        return;

    // Cleared first, so notes that autoMapSamples already detected are dropped and every file gets
    // a spread note.
    notes.clear();

    if (count == 1)
    {
        // A single file sits on note 60.
        notes.push_back (singleFileNote);
        return;
    }

    // Spreads the files over 36..96 in integer steps: five files give 36, 51, 66, 81 and 96. The
    // 64-bit product keeps very long lists from overflowing.
    for (int i = 0; i < count; ++i)
        notes.push_back (lowestSpreadNote + (int) ((juce::int64) spreadWidth * i / (count - 1)));
}

void MultiSamplerPlugin::autoMapSamples (const juce::StringArray& files, const std::vector<int>& rootNotes, int velocityLayers)
{
    if (files.isEmpty())
        return;

    // Replaces the whole map and its round-robin counters; an empty file list returns before this
    // and keeps the old zones.
    clearAllZones();

    auto notes = rootNotes;

    // Without given notes each file name is tried, and a single name without a note makes all
    // files spread evenly.
    if (notes.empty())
    {
        for (const auto& file : files)
        {
            const auto note = detectRootNoteFromFilename (file);

            if (note < 0)
            {
                distributeNotesEvenly (files, notes);
                break;
            }

            notes.push_back (note);
        }
    }

    const auto layered = velocityLayers > 1;
    // Files per layer, rounded down and at least one: 6 files in 3 layers give 2, so the layers
    // run 0, 0, 1, 1, 2, 2.
    const auto filesPerLayer = layered ? juce::jmax (1, files.size() / velocityLayers) : 1;
    const auto noteCount = (int) notes.size();

    for (int i = 0; i < files.size(); ++i)
    {
        auto zone = makeZoneWithGlobalEnvelope (files[i]);
        // Files beyond a short list of given notes play at note 60.
        zone.rootNote = i < noteCount ? notes[(size_t) i] : singleFileNote;

        // Neighbours share their boundary key; past the end of a short note list the range is open.
        zone.lowNote = (i == 0 || i - 1 >= noteCount) ? 0 : (notes[(size_t) i - 1] + zone.rootNote) / 2;
        // Bounds are midpoints of neighbouring roots, rounded down: notes 48, 60 and 72 give the
        // ranges 0..54, 54..66 and 66..127.
        zone.highNote = (i + 1 >= noteCount) ? highestMidiNote : (zone.rootNote + notes[(size_t) i + 1]) / 2;

        if (layered)
        {
            // Files left over by an uneven split join the top layer.
            const auto layer = juce::jmin (i / filesPerLayer, velocityLayers - 1);
            // The 127 velocities are split evenly, with neighbouring layers sharing a boundary:
            // three layers give 0..42, 42..84 and 84..127. With 7 files the seventh gets 6 / 2 =
            // 3, held to layer 2.
            zone.lowVelocity = highestVelocity * layer / velocityLayers;
            zone.highVelocity = highestVelocity * (layer + 1) / velocityLayers;
        }

        // Each zone also loads its file into the engine sampler when there is one.
        addSampleZone (zone);
    }

    logLine ("MultiSamplerPlugin: Auto-mapped " + juce::String (files.size()) + " samples");
}

void MultiSamplerPlugin::createVelocityLayers (const juce::StringArray& files, int rootNote, int lowNote, int highNote)
{
    const auto count = files.size();

    if (count == 0)
        return;

    // Adds to the zones already there without clearing them; every file shares the given root and
    // keys.
    for (int i = 0; i < count; ++i)
    {
        auto zone = makeZoneWithGlobalEnvelope (files[i]);
        zone.rootNote = rootNote;
        zone.lowNote = lowNote;
        zone.highNote = highNote;
        // Velocity bands follow the file order, softest first: four files give 0..31, 31..63,
        // 63..95 and 95..127, neighbours sharing a boundary value.
        zone.lowVelocity = highestVelocity * i / count;
        zone.highVelocity = (i == count - 1) ? highestVelocity : highestVelocity * (i + 1) / count;
        addSampleZone (zone);
    }

    logLine ("MultiSamplerPlugin: Created " + juce::String (count) + " velocity layers for note " + juce::String (rootNote));
}

void MultiSamplerPlugin::createRoundRobin (const juce::StringArray& files, int rootNote, int lowNote, int highNote,
                                           int lowVelocity, int highVelocity)
{
    if (files.isEmpty())
        return;

    int highestGroup = 0;

    for (const auto& entry : zones)
        highestGroup = juce::jmax (highestGroup, entry.second.roundRobinGroup);

    // The new group lies above every group in use and is at least 1, since 0 means no group.
    const auto group = juce::jmax (1, highestGroup + 1);

    for (const auto& file : files)
    {
        auto zone = makeZoneWithGlobalEnvelope (file);
        zone.rootNote = rootNote;
        zone.lowNote = lowNote;
        zone.highNote = highNote;
        zone.lowVelocity = lowVelocity;
        zone.highVelocity = highVelocity;
        zone.roundRobinGroup = group;
        addSampleZone (zone);
    }

    // The new group's rotation starts at its first member.
    roundRobinCounters[group] = 0;
    logLine ("MultiSamplerPlugin: Created round-robin group " + juce::String (group) + " with "
             + juce::String (files.size()) + " samples");
}

//==============================================================================
void MultiSamplerPlugin::setCrossfade (bool enabled, int range)
{
    crossfadeEnabled = enabled;
    // Held to 1..12, because the crossfade gain divides by this range.
    crossfadeRange = juce::jlimit (minCrossfadeRange, maxCrossfadeRange, range);
    logLine ("MultiSamplerPlugin: Crossfade " + juce::String (enabled ? "enabled" : "disabled")
             + " with range " + juce::String (crossfadeRange));
}

void MultiSamplerPlugin::setGlobalEnvelope (float attack, float decay, float sustain, float release)
{
    // A value that is no number leaves its setting as it was.
    globalAttack = clampedOr (attack, 0.0f, maxEnvelopeSeconds, globalAttack);
    globalDecay = clampedOr (decay, 0.0f, maxEnvelopeSeconds, globalDecay);
    globalSustain = clampedOr (sustain, 0.0f, 1.0f, globalSustain);
    globalRelease = clampedOr (release, 0.0f, maxEnvelopeSeconds, globalRelease);

    // Every existing zone takes the global envelope too, replacing any envelope set per zone or
    // read from a state.
    for (auto& entry : zones)
    {
        entry.second.attack = globalAttack;
        entry.second.decay = globalDecay;
        entry.second.sustain = globalSustain;
        entry.second.release = globalRelease;
    }
}

void MultiSamplerPlugin::setVelocitySensitivity (bool enabled, float curve)
{
    velocitySensitive = enabled;
    // The curve is held to -1..1, and a NaN curve keeps the old one.
    velocityCurve = clampedOr (curve, -1.0f, 1.0f, velocityCurve);
}

//==============================================================================
std::vector<int> MultiSamplerPlugin::findZonesForNote (int note, int velocity) const
{
    std::vector<int> found;

    // Ids come in ascending order because zones is a std::map, so findZoneForNote picks by lowest
    // id.
    for (const auto& [id, zone] : zones)
        if (answers (zone, note, velocity))
            found.push_back (id);

    return found;
}

int MultiSamplerPlugin::findZoneForNote (int note, int velocity) const
{
    const auto candidates = findZonesForNote (note, velocity);

    if (candidates.empty())
        return -1;

    // The first grouped candidate in id order decides the group; zones without a group are chosen
    // only when no candidate has one.
    for (auto id : candidates)
    {
        const auto group = zones.at (id).roundRobinGroup;

        if (group <= 0)
            continue;

        // Members are only those zones of the group that also answer this note and velocity.
        std::vector<int> members;

        for (auto candidate : candidates)
            if (zones.at (candidate).roundRobinGroup == group)
                members.push_back (candidate);

        auto& counter = roundRobinCounters[group];
        // The counter modulo the member count picks the member, so 3 members come in turn 0, 1, 2,
        // 0. The counters sit in a mutable map, which lets this const lookup advance them.
        const auto chosen = members[(size_t) (counter % (int) members.size())];

        // Wraps before it could overflow; the rotation goes on unbroken for any member count.
        counter = (counter + 1) % (int) members.size();
        return chosen;
    }

    // With no grouped candidate, the zone with the lowest id wins.
    return candidates.front();
}

float MultiSamplerPlugin::calculateVelocityGain (int velocity) const
{
    if (! velocitySensitive)
        return 1.0f;

    // Out-of-range velocities would make the power curves NaN.
    const auto v = (float) juce::jlimit (0, highestVelocity, velocity) / (float) highestVelocity;

    // Curve 0 is linear; a negative curve raises the exponent above 1 and a positive one lowers it
    // below 1. Velocity 64 gives v = 0.504: curve -0.5 yields 0.504^1.5 = 0.358, and curve 0.5
    // yields 0.504^(1/1.5) = 0.633.
    if (velocityCurve == 0.0f)
        return v;

    if (velocityCurve < 0.0f)
        return std::pow (v, 1.0f - velocityCurve);

    return std::pow (v, 1.0f / (1.0f + velocityCurve));
}

float MultiSamplerPlugin::calculateCrossfadeGain (int note, const SampleZone& zone) const
{
    if (! crossfadeEnabled)
        return 1.0f;

    // The divisor is held to at least 1, while the distance tests use the stored range as it is.
    const auto range = (float) juce::jmax (minCrossfadeRange, crossfadeRange);
    auto gain = 1.0f;

    // Each edge within range of the note scales the gain by its distance over the range: zone
    // 48..60 with range 3 gives note 49 a gain of 1/3, note 48 silence and note 54 full gain. A
    // zone narrower than twice the range can get both factors.
    if (const auto d = note - zone.lowNote; d < crossfadeRange)
        gain *= (float) d / range;

    if (const auto u = zone.highNote - note; u < crossfadeRange)
        gain *= (float) u / range;

    // A note outside the zone gets silence, not a negative or growing gain.
    return juce::jlimit (0.0f, 1.0f, gain);
}

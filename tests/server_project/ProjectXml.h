/*
 * Holds a saved project file as a JUCE XML tree, so that a test can edit it on disk and write it
 * back. The constructor parses the whole file into root, and every instance method works through
 * that root, so valid() must be true before any of them is called. Lookups return null when a tag
 * or id is not found. The add methods append a new element and return it, so further attributes
 * can be set on it. The static add methods take an element from such a tree and build on it, so
 * they chain: addMidiClip makes the SEQUENCE child that addNote later writes into, and saveAs
 * writes the edited tree to a path the test chooses.
 */
#pragma once

// A saved project file opened as XML, so that a test can give it what no request makes: tracks,
// clips, notes and plugins without ids, plugins of any engine type, loop points as stored.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>
#include <string>

namespace orvanth::test
{
class ProjectXml
{
public:
    // Reads the file; valid() is false when it is not XML.
    explicit ProjectXml (const std::filesystem::path& file)
        : root (juce::XmlDocument::parse (juce::File (file.string())))
    {
    }

    bool valid() const                      { return root != nullptr; }
    // This and every lookup below dereference root without a check, so they need valid() to be
    // true first.
    juce::XmlElement& edit()                { return *root; }

    juce::XmlElement* child (const char* tag)   { return root->getChildByName (tag); }
    juce::XmlElement* transport()               { return child ("TRANSPORT"); }

    // Null when either the TEMPOSEQUENCE element or the asked-for child is missing.
    juce::XmlElement* tempoSequenceChild (const char* tag)
    {
        auto* tempoSequence = child ("TEMPOSEQUENCE");
        return tempoSequence != nullptr ? tempoSequence->getChildByName (tag) : nullptr;
    }

    // The track with that "frontendId" (the first track without one for an empty id).
    juce::XmlElement* track (const juce::String& frontendId)
    {
        // Only direct TRACK children of the root are searched, and the first match wins;
        // getStringAttribute gives an empty string for a missing attribute, which is how an empty
        // id finds a track without one.
        for (auto* element : root->getChildWithTagNameIterator ("TRACK"))
            if (element->getStringAttribute ("frontendId") == frontendId)
                return element;

        return nullptr;
    }

    // A new track with no plugins, after the others; no "frontendId" when the id is empty.
    juce::XmlElement& addTrack (const juce::String& frontendId, const juce::String& name)
    {
        // Appended as the root's last child, so it comes after every track already in the file.
        auto* element = root->createNewChildElement ("TRACK");
        element->setAttribute ("name", name);
        setIdIfAny (*element, frontendId);
        return *element;
    }

    bool saveAs (const std::filesystem::path& file) const
    {
        // Writes with JUCE's default text format and returns false when the file cannot be
        // written.
        return root->writeTo (juce::File (file.string()));
    }

    //==========================================================================================
    static juce::XmlElement& addWaveClip (juce::XmlElement& track, const juce::String& frontendId, const juce::String& name,
                                          const juce::String& source, double startSeconds, double lengthSeconds)
    {
        auto* clip = track.createNewChildElement ("WAVECLIP");
        clip->setAttribute ("name", name);
        clip->setAttribute ("source", source);
        setTimes (*clip, startSeconds, lengthSeconds);
        setIdIfAny (*clip, frontendId);
        return *clip;
    }

    static juce::XmlElement& addMidiClip (juce::XmlElement& track, const juce::String& frontendId, const juce::String& name,
                                          double startSeconds, double lengthSeconds)
    {
        auto* clip = track.createNewChildElement ("MIDICLIP");
        clip->setAttribute ("name", name);
        setTimes (*clip, startSeconds, lengthSeconds);
        setIdIfAny (*clip, frontendId);
        // The SEQUENCE child is what addNote writes into, so notes can only be added to clips made
        // here or to clips that already have one.
        clip->createNewChildElement ("SEQUENCE")->setAttribute ("channel", 1);
        return *clip;
    }

    static juce::XmlElement& addNote (juce::XmlElement& midiClip, const juce::String& frontendId, int noteNumber,
                                      double startBeat, double lengthBeats, int velocity)
    {
        // The note is appended at the end of the sequence, so notes keep the order in which they
        // were added.
        auto* note = midiClip.getChildByName ("SEQUENCE")->createNewChildElement ("NOTE");
        note->setAttribute ("p", noteNumber);
        // b and l are in beats, which the load passes on as beats unchanged.
        note->setAttribute ("b", startBeat);
        note->setAttribute ("l", lengthBeats);
        note->setAttribute ("v", velocity);
        note->setAttribute ("c", 0);
        note->setAttribute ("m", 0);
        setIdIfAny (*note, frontendId);
        return *note;
    }

    static juce::XmlElement& addPlugin (juce::XmlElement& track, const juce::String& frontendId, const juce::String& type,
                                        bool enabled = true)
    {
        auto* plugin = track.createNewChildElement ("PLUGIN");
        plugin->setAttribute ("type", type);
        // Stored as 1 or 0, the same value the plugin sync reports as its last argument.
        plugin->setAttribute ("enabled", enabled ? 1 : 0);
        setIdIfAny (*plugin, frontendId);
        return *plugin;
    }

private:
    std::unique_ptr<juce::XmlElement> root;

    static void setIdIfAny (juce::XmlElement& element, const juce::String& frontendId)
    {
        // An empty id writes no attribute at all, which leaves the element with no frontendId.
        if (frontendId.isNotEmpty())
            element.setAttribute ("frontendId", frontendId);
    }

    static void setTimes (juce::XmlElement& clip, double startSeconds, double lengthSeconds)
    {
        clip.setAttribute ("start", startSeconds);
        clip.setAttribute ("length", lengthSeconds);
        // Every clip made here starts at offset zero.
        clip.setAttribute ("offset", 0.0);
    }
};
} // namespace orvanth::test

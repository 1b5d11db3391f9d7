/*
 * Maps each request address to the member function that handles it. A fixed table is the one
 * source of routes, and a hash map is built from it on the first lookup so that later lookups need
 * no walk. A miss gives a null handler, which the caller has to test before use.
 */
#include "server/Orvanth.h"

#include <string_view>
#include <unordered_map>

/*  The request addresses, in the order the dispatcher compares them. The first equal address runs.

    Full order of the protocol (rows are added here, in this order, as each area is built):
     1 /daw/init                  19 /daw/clip/rename            37 /daw/plugin/param/set
     2 /daw/play                  20 /daw/midi/add               38 /daw/plugin/soundfont/load
     3 /daw/pause                 21 /daw/midi/note/add          39 /daw/midi/clip/move
     4 /daw/stop                  22 /daw/midi/note/move         40 /daw/midi/clip/resize
     5 /daw/transport/loop/set    23 /daw/midi/note/resize       41 /daw/midi/clip/duplicate
     6 /daw/transport/loop/region 24 /daw/midi/note/remove       42 /daw/track/volume/set
     7 /daw/position/set          25 /daw/midi/clip/clear        43 /daw/track/pan/set
     8 /daw/bpm/set               26 /daw/midi/remove            44 /daw/track/mute/set
     9 /daw/track/add             27 /daw/midi/clip/loop/set     45 /daw/track/solo/set
    10 /daw/track/remove          28 /daw/audio/clip/loop/set    46 /daw/export
    11 /daw/track/list            29 /daw/plugin/add             47 /daw/project/save
    12 /daw/track/rename          30 /daw/midi/list              48 /daw/project/load
    13 /daw/clip/add              31 /daw/midi/rename            49 /daw/devices/list
    14 /daw/clip/list             32 /daw/midi/clip/contents     50 /daw/devices/settings/get
    15 /daw/clip/move             33 /daw/plugin/remove          51 /daw/devices/set
    16 /daw/clip/resize           34 /daw/plugin/enable          52 /daw/devices/samplerate/set
    17 /daw/clip/trim             35 /daw/plugin/list            53 /daw/devices/buffersize/set
    18 /daw/clip/remove           36 /daw/plugin/preset/apply
*/
const std::vector<Orvanth::Route>& Orvanth::getRoutes()
{
    // This is a function-local static, built on the first call and shared by every later one. C++
    // runs that first construction once, even if two threads make the first call at the same time.
    static const std::vector<Route> routes
    {
        { "/daw/init",                  &Orvanth::handleInit },
        { "/daw/play",                  &Orvanth::handlePlay },
        { "/daw/pause",                 &Orvanth::handlePause },
        { "/daw/stop",                  &Orvanth::handleStop },
        { "/daw/transport/loop/set",    &Orvanth::handleLoopSet },
        { "/daw/transport/loop/region", &Orvanth::handleLoopRegion },
        { "/daw/position/set",          &Orvanth::handlePositionSet },
        { "/daw/bpm/set",               &Orvanth::handleBpmSet },
        { "/daw/track/add",             &Orvanth::handleTrackAdd },
        { "/daw/track/remove",          &Orvanth::handleTrackRemove },
        { "/daw/track/list",            &Orvanth::handleTrackList },
        { "/daw/track/rename",          &Orvanth::handleTrackRename },
        { "/daw/clip/add",              &Orvanth::handleClipAdd },
        { "/daw/clip/list",             &Orvanth::handleClipList },
        { "/daw/clip/move",             &Orvanth::handleClipMove },
        { "/daw/clip/resize",           &Orvanth::handleClipResize },
        { "/daw/clip/trim",             &Orvanth::handleClipTrim },
        { "/daw/clip/remove",           &Orvanth::handleClipRemove },
        { "/daw/clip/rename",           &Orvanth::handleClipRename },
        { "/daw/midi/add",              &Orvanth::handleMidiAdd },
        { "/daw/midi/note/add",         &Orvanth::handleMidiNoteAdd },
        { "/daw/midi/note/move",        &Orvanth::handleMidiNoteMove },
        { "/daw/midi/note/resize",      &Orvanth::handleMidiNoteResize },
        { "/daw/midi/note/remove",      &Orvanth::handleMidiNoteRemove },
        { "/daw/midi/clip/clear",       &Orvanth::handleMidiClipClear },
        { "/daw/midi/remove",           &Orvanth::handleMidiRemove },
        { "/daw/midi/clip/loop/set",    &Orvanth::handleMidiClipLoopSet },
        { "/daw/audio/clip/loop/set",   &Orvanth::handleAudioClipLoopSet },
        { "/daw/plugin/add",            &Orvanth::handlePluginAdd },
        { "/daw/midi/list",             &Orvanth::handleMidiList },
        { "/daw/midi/rename",           &Orvanth::handleMidiRename },
        { "/daw/midi/clip/contents",    &Orvanth::handleMidiClipContents },
        { "/daw/plugin/remove",         &Orvanth::handlePluginRemove },
        { "/daw/plugin/enable",         &Orvanth::handlePluginEnable },
        { "/daw/plugin/list",           &Orvanth::handlePluginList },
        { "/daw/plugin/preset/apply",   &Orvanth::handlePluginPresetApply },
        { "/daw/plugin/param/set",      &Orvanth::handlePluginParamSet },
        { "/daw/plugin/soundfont/load", &Orvanth::handlePluginSoundFontLoad },
        { "/daw/midi/clip/move",        &Orvanth::handleMidiClipMove },
        { "/daw/midi/clip/resize",      &Orvanth::handleMidiClipResize },
        { "/daw/midi/clip/duplicate",   &Orvanth::handleMidiClipDuplicate },
        { "/daw/track/volume/set",      &Orvanth::handleTrackVolumeSet },
        { "/daw/track/pan/set",         &Orvanth::handleTrackPanSet },
        { "/daw/track/mute/set",        &Orvanth::handleTrackMuteSet },
        { "/daw/track/solo/set",        &Orvanth::handleTrackSoloSet },
        { "/daw/export",                &Orvanth::handleExport },
        { "/daw/project/save",          &Orvanth::handleProjectSave },
        { "/daw/project/load",          &Orvanth::handleProjectLoad },
        { "/daw/devices/list",          &Orvanth::handleDevicesListRoute },
        { "/daw/devices/settings/get",  &Orvanth::handleDevicesSettingsGetRoute },
        { "/daw/devices/set",           &Orvanth::handleDevicesSetRoute },
        { "/daw/devices/samplerate/set", &Orvanth::handleDevicesSampleRateSetRoute },
        { "/daw/devices/buffersize/set", &Orvanth::handleDevicesBufferSizeSetRoute },
    };

    // The reference stays valid for the whole run, since the static is never rebuilt or changed.
    return routes;
}

// Finds the handler for a request address by exact byte comparison, with no OSC wildcards, case
// folding or trimming. So "/daw/play" finds handlePlay, while "/daw/play/" or "/DAW/play" finds
// nothing.
Orvanth::RequestHandler Orvanth::findRouteHandler (const juce::String& address)
{
    // Built once from the table; emplace keeps the first of equal addresses, as the walk would.
    static const auto handlers = []
    {
        // The keys are views, not copies: they point at the address text kept by the route table.
        // That table finishes construction before this map does, so it is destroyed after it and
        // outlives every key.
        std::unordered_map<std::string_view, RequestHandler> byAddress;

        // Adding a row to the table is enough to make its address reachable here; the map needs no
        // edit of its own. Row order only matters for duplicates; a lookup costs the same for the
        // first row as for the last.
        for (const auto& route : getRoutes())
            byAddress.emplace (route.address, route.handler);

        // From here on the map is never changed, so every lookup only reads it.
        return byAddress;
    }();

    // The view spans the string's UTF-8 bytes without the terminating null, so its length matches
    // the key's. Addresses with non-ASCII characters are compared byte for byte.
    const auto found = handlers.find (std::string_view (address.toRawUTF8(), address.getNumBytesAsUTF8()));
    // An unknown address yields nullptr rather than a fallback handler, and deciding what to do
    // then is left to the caller.
    return found != handlers.end() ? found->second : nullptr;
}

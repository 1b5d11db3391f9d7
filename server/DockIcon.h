#pragma once

// A headless server shows no icon in the dock. Only macOS has a dock (juce::Process offers the
// call there alone); on this platform there is nothing to hide.
inline void hideDockIcon() {}

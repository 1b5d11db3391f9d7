#pragma once

namespace engine
{

// The fader law: dB = 20·ln(position) + 6 for position > 0 (so position 1 is +6 dB and 0 dB sits
// at about 0.741), and -100 dB at position 0 or below.
float volumeFaderPositionToDB (float position) noexcept;
float decibelsToVolumeFaderPosition (float dB) noexcept;

constexpr float minimumVolumeDb = -100.0f;
constexpr float maximumVolumeDb = 6.0f;

} // namespace engine

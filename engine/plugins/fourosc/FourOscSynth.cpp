#include "engine/plugins/fourosc/FourOscSynth.h"

namespace engine::fourosc
{

struct Synth::Impl
{
    double sampleRate = 44100.0;
};

Synth::Synth() : impl (std::make_unique<Impl>()) {}
Synth::~Synth() = default;

void Synth::prepare (double sampleRate, int)        { impl->sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0; }
void Synth::reset()                                 {}
double Synth::getSampleRate() const noexcept        { return impl->sampleRate; }
void Synth::setParameters (const float*, bool) noexcept {}
void Synth::setModMatrix (const ModMatrix&) noexcept    {}
void Synth::setTempo (double, double) noexcept          {}
void Synth::handleMidiMessage (const juce::MidiMessage&) noexcept {}
void Synth::silenceAllNotes() noexcept                  {}
void Synth::render (float*, float*, int) noexcept       {}
int Synth::getNumActiveVoices() const noexcept          { return 0; }

} // namespace engine::fourosc

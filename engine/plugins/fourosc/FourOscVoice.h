#pragma once

#include "engine/plugins/fourosc/FourOscEnvelope.h"
#include "engine/plugins/fourosc/FourOscFilter.h"
#include "engine/plugins/fourosc/FourOscFilterLanes.h"
#include "engine/plugins/fourosc/FourOscLfo.h"
#include "engine/plugins/fourosc/FourOscModMatrix.h"
#include "engine/plugins/fourosc/FourOscOscillatorLanes.h"
#include "engine/plugins/fourosc/FourOscParameters.h"

#include <array>
#include <cstdint>
#include <limits>

namespace engine::fourosc
{

// The most samples rendered with one set of modulated values; values glide linearly within.
constexpr int controlBlockSize = 32;

// What every voice reads while it renders one control block.
struct BlockContext
{
    double sampleRate = 44100.0;
    const float* values = nullptr;          // smoothed property values, numParams
    const float* normalised = nullptr;      // their normalised positions
    const ModMatrix* matrix = nullptr;
    const float* controllers = nullptr;     // 128 controller values, 0..1
    double beat = 0.0;                      // edit beat at the block start
    int numSamples = 0;
    // Moves whenever the values, their normalised positions or the matrix may have moved; the
    // same number means the same inputs as the last block that saw it. 0: not known.
    uint64_t valuesVersion = 0;
};

// The filter's response and slope in a block: the same for every voice.
struct FilterShape
{
    FilterType type = FilterType::off;
    bool twoStages = false;                 // the 24 dB slope
};

FilterShape filterShapeOf (const BlockContext&) noexcept;

// One sounding note: four oscillators with unison copies, the filter, four envelopes and two
// LFOs. Everything it needs is preallocated. A control block takes four steps: renderSource(),
// then the oscillator copies it hands out as lanes (the synth renders many voices' copies side by
// side, see renderOscillatorLanes()), then the filter on the lanes getFilterLanes() hands out (the
// synth filters every voice's lanes together, see filterLanes()), then mixInto(), which adds its
// sound to the bus.
class Voice
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Starts a note. `retrigger`: the voice was sounding (mono modes) and keeps its phases.
    void start (const BlockContext&, int note, float velocity, uint64_t order, float glideSeconds, bool retrigger) noexcept;
    // Legato: a new pitch without new envelopes.
    void glideTo (int note, float velocity, float glideSeconds) noexcept;
    void release() noexcept;
    void kill() noexcept;                    // a short fade to silence

    bool isActive() const noexcept          { return ampEnvelope.isActive(); }
    bool isReleasing() const noexcept       { return ampEnvelope.isReleasing(); }
    bool isDying() const noexcept           { return ampEnvelope.getStage() == Envelope::Stage::fastRelease; }

    // Modulation, envelopes and oscillators of the next block, into the voice's own buffers. The
    // copies of table waves are listed in `lanes` (at most maxOscillatorLanes) rather than
    // rendered; returns how many. The buffers hold the oscillators once those have run.
    int renderSource (const BlockContext&, OscillatorLane* lanes) noexcept;
    // This block's channels for the filter (none while it is off); returns how many it wrote.
    int getFilterLanes (FilterLane* lanes) noexcept;
    void mixInto (const BlockContext&, float* busLeft, float* busRight) noexcept;

    static constexpr int maxFilterLanes = 2;
    static constexpr int maxOscillatorLanes = numOscillators * maxUnisonVoices;

    // This voice's modulation sources as of its last block.
    float getModEnvelope (int index) const noexcept  { return modEnvelopes[(size_t) index].getLevel(); }
    float getAmpLevel() const noexcept               { return ampEnvelope.getLevel(); }

    int note = -1;
    float velocity = 0.0f;                  // 0..1
    uint64_t order = 0;                     // start order, for stealing the oldest
    bool keyDown = false, sustained = false;

    static constexpr float killFadeSeconds = 0.005f;

private:
    // The last result of a costly pure function, worked out again only when its argument changes
    // (a held note's pitch and cutoff stay put block after block).
    struct Remembered
    {
        float argument = std::numeric_limits<float>::quiet_NaN(), result = 0.0f;

        template <typename Function>
        float operator() (float x, Function&& function) noexcept
        {
            if (x != argument)      // always so for a NaN, which is worked out every time
            {
                argument = x;
                result = function (x);
            }

            return result;
        }

        void forget() noexcept      { argument = std::numeric_limits<float>::quiet_NaN(); }
    };

    struct UnisonCopy
    {
        Remembered incrementOfPitch, cosOfAngle, sinOfAngle;
        float phase = 0.0f;
        float increment = 0.0f;
        float gainLeft = 0.0f, gainRight = 0.0f;
    };

    struct Oscillator
    {
        std::array<UnisonCopy, (size_t) maxUnisonVoices> copies;
        Remembered gainOfLevel;
        int numCopies = 0;
        float pulseWidth = 0.5f;
        bool wasSounding = false;
    };

    double sampleRate = 44100.0;
    std::array<Oscillator, (size_t) numOscillators> oscillators;
    std::array<Lfo, (size_t) numLfos> lfos;
    std::array<float, (size_t) numLfos> lfoValues {};
    Envelope ampEnvelope, filterEnvelope;
    std::array<Envelope, 2> modEnvelopes;
    std::array<SvfStage, 2> filterLeft, filterRight;   // two stages for the 24 dB slope
    RandomGenerator noise;

    float pitch = 60.0f, targetPitch = 60.0f, glideStep = 0.0f;   // semitones; step per sample
    float lastG = -1.0f, lastK1 = 1.0f, lastK2 = 1.0f;
    Remembered cutoffHzOfNote, gOfCutoffHz;
    bool freshStart = true;

    // The block between renderSource() and mixInto().
    float blockLeft[controlBlockSize] = {}, blockRight[controlBlockSize] = {};
    bool blockStereo = false, blockFiltered = false;
    FilterLane filterRamp;                  // the ramps of both channels' lanes

    // Modulation offsets (normalised) of this block, by destination.
    std::array<float, (size_t) numParams> modOffsets {};

    float value (const BlockContext& context, Param p) const noexcept
    {
        const auto index = (size_t) toIndex (p);
        return context.matrix->isModulated[index] ? modulatedValue (context, p) : context.values[index];
    }

    float modulatedValue (const BlockContext&, Param) const noexcept;
    void updateEnvelopeSettings (const BlockContext&) noexcept;
    void computeModulation (const BlockContext&) noexcept;
    int renderOscillators (const BlockContext&, OscillatorLane* lanes, float* left, float* right, bool& stereo) noexcept;

    // One copy's values at the end of the block, which its ramps glide to.
    struct Target { float increment, gainLeft, gainRight; };

    // The first step of a block's oscillators: what every copy glides to, and whether the voice
    // needs two channels.
    struct OscillatorPlan
    {
        Target targets[numOscillators][maxUnisonVoices] {};
        WaveShape shapes[numOscillators] {};
        int copies[numOscillators] {};
        bool stereo = false;
    };

    OscillatorPlan plan;
    uint64_t plannedVersion = 0;            // the values the plan and the envelope settings were worked out on
    uint64_t envelopeSettingsVersion = 0;
    float plannedPitch = 0.0f;
    bool planSettled = false;               // worked out on inputs that had held still a block

    // The filter's coefficients at the end of the block, as last worked out, and on what.
    float plannedG = 0.0f, plannedK1 = 1.0f, plannedK2 = 1.0f, filterEnvelopeLevel = 0.0f;
    uint64_t filterVersion = 0;

    void forgetPlan() noexcept              { plannedVersion = envelopeSettingsVersion = filterVersion = 0; planSettled = false; }
    void planOscillators (const BlockContext&) noexcept;

    template <bool stereo>
    void runOscillators (const BlockContext&, const Target (&targets)[numOscillators][maxUnisonVoices],
                         const WaveShape (&shapes)[numOscillators], const int (&copies)[numOscillators],
                         float* left, float* right) noexcept;
    int listOscillatorLanes (const BlockContext&, const Target (&targets)[numOscillators][maxUnisonVoices],
                             const WaveShape (&shapes)[numOscillators], const int (&copies)[numOscillators],
                             OscillatorLane* lanes, float* left, float* right) noexcept;
    void prepareFilter (const BlockContext&) noexcept;
    void planFilter (const BlockContext&, FilterShape) noexcept;
};

} // namespace engine::fourosc

/*
 * Renders one note of the four-oscillator synth, one control block at a time. start(), glideTo(),
 * release() and kill() set the note and envelope state. Each block then runs renderSource(), hands
 * out oscillator and filter lanes for the synth to process across many voices, and ends with
 * mixInto(). Results that depend only on unchanged inputs are kept, either in Remembered helpers
 * or by comparing stored version numbers with the block's valuesVersion. forgetPlan() clears those
 * versions whenever note, pitch or rate change. Per-block values glide linearly from the last
 * block's end state to this block's target.
 */
#include "engine/plugins/fourosc/FourOscVoice.h"

#include "engine/plugins/fourosc/FourOscWavetables.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace engine::fourosc
{

namespace
{
    // Pitches are MIDI note numbers in semitones, so note 69 maps to 440 Hz and each 12 semitones
    // doubles the frequency.
    constexpr float referencePitch = 69.0f;          // A4
    constexpr float referenceHz = 440.0f;
    constexpr float semitonesPerOctave = 12.0f;
    constexpr float silentDb = -100.0f;
    // Scale factors that turn the filter envelope amount and the filter velocity amount into
    // semitones of cutoff movement.
    constexpr float filterEnvelopeRangeSemitones = 72.0f;
    constexpr float filterVelocityRangeSemitones = 48.0f;
    constexpr float keyTrackCentreNote = 60.0f;
    constexpr float percent = 100.0f;
    // Passed to the amp envelope as its shortest segment. The other envelopes get 0.
    constexpr float minimumAmpSegmentSeconds = 0.001f;
    constexpr float midiNoteRange = 127.0f;
    // A filterSlope value at or above this selects the two-stage 24 dB response; anything below
    // gives one stage.
    constexpr float slope24Threshold = 18.0f;
    constexpr float quarterPi = juce::MathConstants<float>::pi * 0.25f;

    // Example: pitch 81 gives 440 * 2^(12/12) = 880 Hz, and pitch 57 gives 220 Hz.
    float pitchToHz (float pitch) noexcept
    {
        return referenceHz * std::exp2 ((pitch - referencePitch) / semitonesPerOctave);
    }

    Param osc (Param first, int index) noexcept      { return oscParam (first, index); }
}

// Cached increments and filter gains were computed for the old rate, so they are dropped before
// the envelopes take the new rate and the voice resets.
void Voice::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    forgetPlan();

    // What was worked out for the last rate does not hold for this one.
    cutoffHzOfNote.forget();
    gOfCutoffHz.forget();

    for (auto& oscillator : oscillators)
        for (auto& copy : oscillator.copies)
            copy.incrementOfPitch.forget();

    for (auto* envelope : { &ampEnvelope, &filterEnvelope, &modEnvelopes[0], &modEnvelopes[1] })
        envelope->setSampleRate (sampleRate);

    reset();
}

// Leaves the voice silent with no note. freshStart makes the next plan set copy gains directly
// instead of fading them in.
void Voice::reset() noexcept
{
    for (auto* envelope : { &ampEnvelope, &filterEnvelope, &modEnvelopes[0], &modEnvelopes[1] })
        envelope->reset();

    for (auto& stage : filterLeft)  stage.reset();
    for (auto& stage : filterRight) stage.reset();

    note = -1;
    keyDown = sustained = false;
    freshStart = true;
    forgetPlan();
}

// wasActive must be read before any state changes. A retrigger counts only when the voice is still
// sounding; otherwise the note starts from scratch. Example glide: from pitch 60 to 72 over 0.1 s
// at 48 kHz gives glideStep = 12 / 4800 = 0.0025 semitones per sample.
void Voice::start (const BlockContext& context, int newNote, float newVelocity, uint64_t newOrder, float glideSeconds, bool retrigger) noexcept
{
    const auto wasActive = isActive();
    forgetPlan();
    note = newNote;
    velocity = newVelocity;
    order = newOrder;
    keyDown = true;
    sustained = false;
    targetPitch = (float) newNote;

    if (retrigger && wasActive && glideSeconds > 0.0f)
    {
        glideStep = (targetPitch - pitch) / (glideSeconds * (float) sampleRate);
    }
    else
    {
        pitch = targetPitch;
        glideStep = 0.0f;
    }

    if (! (retrigger && wasActive))
    {
        // A fresh note: the first unison copy starts at phase 0 (a sine starts from silence);
        // further copies start spread out, so they do not sum into one loud spike.
        noise.seed ((uint32_t) (newOrder * 2654435761u + 1u));

        for (auto& oscillator : oscillators)
        {
            // Zero copies makes every unison copy count as joining in planOscillators(), so all of
            // them get fresh phases.
            oscillator.numCopies = 0;
            oscillator.wasSounding = false;
        }

        for (size_t i = 0; i < lfos.size(); ++i)
            lfos[i].restart ((uint32_t) (newOrder * 40503u + i + 1u));

        for (auto& stage : filterLeft)  stage.reset();
        for (auto& stage : filterRight) stage.reset();

        modOffsets.fill (0.0f);
        // A negative lastG tells prepareFilter() to start the coefficient ramp at this note's own
        // values instead of gliding from the previous note's.
        lastG = -1.0f;
        freshStart = true;
    }

    // The envelopes start with this moment's settings (not those of the voice's last block).
    updateEnvelopeSettings (context);
    ampEnvelope.noteOn();
    filterEnvelope.noteOn();
    modEnvelopes[0].noteOn();
    modEnvelopes[1].noteOn();
}

// Legato: only the pitch target and velocity move and the envelopes keep running. forgetPlan() is
// needed because the cached oscillator plan assumed the old pitch. A zero glide time jumps
// straight to the new pitch.
void Voice::glideTo (int newNote, float newVelocity, float glideSeconds) noexcept
{
    note = newNote;
    velocity = newVelocity;
    keyDown = true;
    forgetPlan();
    targetPitch = (float) newNote;
    glideStep = glideSeconds > 0.0f ? (targetPitch - pitch) / (glideSeconds * (float) sampleRate) : 0.0f;

    if (glideStep == 0.0f)
        pitch = targetPitch;
}

// All four envelopes enter their release together. Clearing sustained means a sustain pedal no
// longer holds this voice.
void Voice::release() noexcept
{
    keyDown = false;
    sustained = false;
    ampEnvelope.noteOff();
    filterEnvelope.noteOff();
    modEnvelopes[0].noteOff();
    modEnvelopes[1].noteOff();
}

// Only the amp envelope fades, over killFadeSeconds (5 ms). isDying() reports this stage so the
// caller can tell a killed voice from a released one. An inactive voice is left alone.
void Voice::kill() noexcept
{
    keyDown = false;
    sustained = false;

    if (isActive())
        ampEnvelope.fastRelease (killFadeSeconds);
}

// Offsets are added in normalised space and then mapped back. For example, an offset of 0.1 moves
// the value by a tenth of the parameter's normalised range, whatever its units.
float Voice::modulatedValue (const BlockContext& context, Param p) const noexcept
{
    const auto index = (size_t) toIndex (p);
    return info (p).fromNormalised (context.normalised[index] + modOffsets[index]);
}

// LFOs always advance, so their phase stays continuous even when no per-voice modulation reads
// them. Offsets are rebuilt only when the matrix has per-voice items.
void Voice::computeModulation (const BlockContext& context) noexcept
{
    const auto& matrix = *context.matrix;

    for (int i = 0; i < numLfos; ++i)
    {
        const auto shape = (LfoShape) (int) context.values[(size_t) toIndex (lfoParam (Param::lfoWaveShape1, i))];
        const auto synced = context.values[(size_t) toIndex (lfoParam (Param::lfoSync1, i))] > 0.5f;
        const auto raw = lfos[(size_t) i].advance (shape, synced, value (context, lfoParam (Param::lfoRate1, i)),
                                                  value (context, lfoParam (Param::lfoBeat1, i)), context.beat,
                                                  context.numSamples, sampleRate, matrix.anyVoice);

        if (matrix.anyVoice)    // otherwise nothing reads the values (they are worked out before any use)
            lfoValues[(size_t) i] = raw * value (context, lfoParam (Param::lfoDepth1, i));
    }

    if (! matrix.anyVoice)
        return;

    // Every destination used by the matrix is zeroed first, so several items aimed at the same
    // destination add together instead of accumulating across blocks.
    for (int i = 0; i < matrix.numItems; ++i)
        modOffsets[(size_t) toIndex (matrix.items[(size_t) i].destination)] = 0.0f;

    for (int i = 0; i < matrix.numItems; ++i)
    {
        const auto& item = matrix.items[(size_t) i];
        float source = 0.0f;

        switch (item.source)
        {
            case ModSource::lfo1:          source = lfoValues[0]; break;
            case ModSource::lfo2:          source = lfoValues[1]; break;
            case ModSource::env1:          source = modEnvelopes[0].getLevel(); break;
            case ModSource::env2:          source = modEnvelopes[1].getLevel(); break;
            case ModSource::midiVelocity:  source = velocity; break;
            // Note 127 gives 1 and note 0 gives 0.
            case ModSource::midiNoteNum:   source = (float) note / midiNoteRange; break;
            case ModSource::ccFirst:
            case ModSource::count:
            default:
                // Controller sources are numbered from ccFirst upward. Masking with 127 keeps the
                // index inside the 128 controller values.
                source = context.controllers[(size_t) (static_cast<int> (item.source) - static_cast<int> (ModSource::ccFirst)) & 127u];
                break;
        }

        modOffsets[(size_t) toIndex (item.destination)] += item.offset * source;
    }
}

// Called from start() and from every renderSource(). A valuesVersion of 0 means unknown and always
// forces a fresh computation. start() clears envelopeSettingsVersion through forgetPlan(), so a
// new note always reads current settings.
void Voice::updateEnvelopeSettings (const BlockContext& context) noexcept
{
    // Envelope settings may move with modulation; the modulation and filter envelopes run at
    // control rate (their end-of-block level drives the block's target values). Settings worked
    // out on the same values again would be the same (and a sustain already sits on its level).
    if (context.valuesVersion != 0 && context.valuesVersion == envelopeSettingsVersion && ! context.matrix->anyVoice)
        return;

    envelopeSettingsVersion = context.valuesVersion;
    // One switch makes the curves of all four envelopes exponential.
    const auto exponential = context.values[(size_t) toIndex (Param::ampAnalog)] > 0.5f;
    auto envelopeSettings = [&] (Param attack, Param decay, Param sustain, Param releaseTime, float minimum)
    {
        return Envelope::Settings { value (context, attack), value (context, decay), value (context, sustain) / percent,
                                    value (context, releaseTime), exponential, minimum };
    };

    ampEnvelope.setSettings (envelopeSettings (Param::ampAttack, Param::ampDecay, Param::ampSustain, Param::ampRelease,
                                               minimumAmpSegmentSeconds));
    filterEnvelope.setSettings (envelopeSettings (Param::filterAttack, Param::filterDecay, Param::filterSustain,
                                                  Param::filterRelease, 0.0f));

    for (int i = 0; i < 2; ++i)
        modEnvelopes[(size_t) i].setSettings (envelopeSettings (modEnvParam (Param::modAttack1, i), modEnvParam (Param::modDecay1, i),
                                                                modEnvParam (Param::modSustain1, i), modEnvParam (Param::modRelease1, i), 0.0f));

}

int Voice::renderSource (const BlockContext& context, OscillatorLane* lanes) noexcept
{
    const auto n = context.numSamples;
    jassert (n > 0 && n <= controlBlockSize);

    // Modulation runs first because value() reads the offsets it writes, and envelope settings may
    // themselves be modulated.
    computeModulation (context);

    updateEnvelopeSettings (context);

    // The filter and modulation envelopes advance a whole block at once. Their end-of-block level
    // is what the next block's modulation and cutoff read.
    filterEnvelope.skip (n);
    modEnvelopes[0].skip (n);
    modEnvelopes[1].skip (n);

    // The glide moves a block at a time and clamps at the target so it cannot overshoot. Example:
    // at 0.0025 semitones per sample, a 32-sample block moves the pitch 0.08 semitones.
    if (glideStep != 0.0f)
    {
        pitch += glideStep * (float) n;

        if ((glideStep > 0.0f && pitch >= targetPitch) || (glideStep < 0.0f && pitch <= targetPitch))
        {
            pitch = targetPitch;
            glideStep = 0.0f;
        }
    }

    // The whole buffer, a fixed size: a few stores rather than a call to memset. The right one
    // is cleared only should the voice turn out stereo (nothing reads it otherwise).
    std::fill (blockLeft, blockLeft + controlBlockSize, 0.0f);
    blockStereo = false;
    const auto numLanes = renderOscillators (context, lanes, blockLeft, blockRight, blockStereo);
    prepareFilter (context);
    return numLanes;
}

// Both lanes share filterRamp's coefficients but point at separate sample buffers and filter
// states. A mono voice hands out only the left lane.
int Voice::getFilterLanes (FilterLane* lanes) noexcept
{
    if (! blockFiltered)
        return 0;

    lanes[0] = filterRamp;
    lanes[0].samples = blockLeft;
    lanes[0].stages = filterLeft.data();

    if (! blockStereo)
        return 1;

    lanes[1] = filterRamp;
    lanes[1].samples = blockRight;
    lanes[1].stages = filterRight.data();
    return 2;
}

// Precondition: renderSource() and, when filtered, the synth's filter pass have run on this block.
// n must not exceed controlBlockSize, the size of the amp buffer.
void Voice::mixInto (const BlockContext& context, float* busLeft, float* busRight) noexcept
{
    const auto n = context.numSamples;
    const auto* left = blockLeft;
    const auto* right = blockRight;

    if (blockFiltered)
    {
        // While mono, only the left stages ran. Copying them keeps the right filter's state
        // continuous if a later block turns stereo.
        if (! blockStereo)
            filterRight = filterLeft;     // keeps the right side in step should the voice turn stereo

        // Never let a broken state sound (or stay).
        bool finite = true;

        for (auto* stages : { &filterLeft, &filterRight })
            for (auto& stage : *stages)
                finite = finite && stage.isFinite();

        // A non-finite filter state would persist through its feedback. Resetting both channels
        // and silencing the block stops it.
        if (! finite)
        {
            for (auto& stage : filterLeft)  stage.reset();
            for (auto& stage : filterRight) stage.reset();
            std::fill (blockLeft, blockLeft + n, 0.0f);
            std::fill (blockRight, blockRight + n, 0.0f);
        }
    }

    // Example: with ampVelocity at 100% and velocity 0.5, the gain is 1 - 1 * 0.5 = 0.5. At 0%
    // velocity sensitivity the gain is always 1.
    const auto velocityGain = 1.0f - value (context, Param::ampVelocity) / percent * (1.0f - velocity);
    float amp[controlBlockSize];
    // The amp envelope runs per sample, unlike the other envelopes, so level changes stay smooth
    // within the block.
    ampEnvelope.next (amp, n);

    if (blockStereo)
    {
        for (int s = 0; s < n; ++s)
        {
            const auto gain = amp[s] * velocityGain;
            busLeft[s] += left[s] * gain;
            busRight[s] += right[s] * gain;
        }
    }
    else
    {
        for (int s = 0; s < n; ++s)
        {
            const auto sample = left[s] * amp[s] * velocityGain;
            busLeft[s] += sample;
            busRight[s] += sample;
        }
    }

    // After the first mixed block, copies that join later fade in from zero instead of jumping to
    // their gain.
    freshStart = false;
}

// Returns the number of oscillator lanes handed to the synth, or 0 when the voice rendered its
// copies into left and right itself.
int Voice::renderOscillators (const BlockContext& context, OscillatorLane* lanes, float* left, float* right, bool& stereo) noexcept
{
    // The plan is worked out on the state it leaves behind once its inputs have held still for a
    // block; from then on, while they stay, working it out again would give the same plan and
    // change no state, so it is taken as it is.
    const auto sameInputs = context.valuesVersion != 0 && context.valuesVersion == plannedVersion
                            && ! context.matrix->anyVoice && pitch == plannedPitch && ! freshStart;

    // planSettled takes the value of sameInputs. After a change, the plan is recomputed once more
    // on the following block, since the first pass still moved state such as joining copies and
    // wasSounding. Only then is it reused.
    if (! (sameInputs && planSettled))
    {
        planOscillators (context);
        planSettled = sameInputs;
        plannedVersion = context.valuesVersion;
        plannedPitch = pitch;
    }

    const auto& targets = plan.targets;
    const auto& shapes = plan.shapes;
    const auto& copies = plan.copies;
    // The flag is ORed, so a voice already marked stereo for this block stays stereo.
    stereo = stereo || plan.stereo;

    if (stereo)
        std::fill (right, right + controlBlockSize, 0.0f);

    // Copies that all read a table go to the synth, which runs many voices' copies side by side;
    // a voice with any other wave renders its copies itself, in their order.
    bool onlyTables = true;

    // Oscillators with no copies this block do not count, so a silent noise oscillator still
    // allows the table path.
    for (int o = 0; o < numOscillators; ++o)
        onlyTables = onlyTables && (copies[o] == 0 || shapes[o] == WaveShape::sine || shapes[o] == WaveShape::triangle
                                     || shapes[o] == WaveShape::sawUp || shapes[o] == WaveShape::sawDown);

    if (onlyTables)
        return listOscillatorLanes (context, targets, shapes, copies, lanes, left, stereo ? right : nullptr);

    // Whether to add to the right channel too, decided once for the block rather than every sample.
    if (stereo)
        runOscillators<true> (context, targets, shapes, copies, left, right);
    else
        runOscillators<false> (context, targets, shapes, copies, left, right);

    return 0;
}

// Besides the plan, this updates each oscillator's copy count, its sounding flag, its pulse width,
// and the starting state of joining copies.
void Voice::planOscillators (const BlockContext& context) noexcept
{
    // This block's targets for every copy, and whether the voice needs two channels.
    auto& targets = plan.targets;
    auto& shapes = plan.shapes;
    auto& copies = plan.copies;
    auto& stereo = plan.stereo;
    stereo = false;

    for (int o = 0; o < numOscillators; ++o)
    {
        auto& oscillator = oscillators[(size_t) o];
        shapes[o] = (WaveShape) (int) context.values[(size_t) toIndex (osc (Param::waveShape1, o))];
        const auto levelDb = value (context, osc (Param::level1, o));
        const auto sounding = shapes[o] != WaveShape::none && levelDb > silentDb;
        copies[o] = 0;

        // An oscillator that has just gone silent gets one more block with zero-gain targets, so
        // its copies fade out. On the block after that it is skipped.
        if (! sounding && ! oscillator.wasSounding)
            continue;

        // Noise always uses a single copy. Each copy's gain is scaled by 1/sqrt(copies): four
        // copies get half the level each.
        const auto numCopies = shapes[o] == WaveShape::noise ? 1 : (int) context.values[(size_t) toIndex (osc (Param::voices1, o))];
        const auto gain = sounding ? oscillator.gainOfLevel (levelDb, [] (float db) { return juce::Decibels::decibelsToGain (db, silentDb); })
                                       / std::sqrt ((float) numCopies)
                                   : 0.0f;
        const auto basePitch = pitch + value (context, osc (Param::tune1, o)) + value (context, osc (Param::fineTune1, o));
        const auto detune = value (context, osc (Param::detune1, o));
        const auto spread = value (context, osc (Param::spread1, o)) / percent;
        const auto pan = value (context, osc (Param::pan1, o));

        for (int c = 0; c < numCopies; ++c)
        {
            // The offsets spread evenly from -1 to 1. Three copies get -1, 0 and 1; four get -1,
            // -1/3, 1/3 and 1; a single copy gets 0.
            const auto offset = numCopies > 1 ? 2.0f * (float) c / (float) (numCopies - 1) - 1.0f : 0.0f;
            auto& copy = oscillator.copies[(size_t) c];
            auto increment = copy.incrementOfPitch (basePitch + detune * offset,
                                                    [this] (float copyPitch) { return pitchToHz (copyPitch) / (float) sampleRate; });
            auto copyGain = gain;

            // A copy pitched beyond what the tables can play cleanly is silent rather than aliased.
            if (increment >= Wavetables::highestHarmonicFraction)
            {
                increment = Wavetables::highestHarmonicFraction;
                copyGain = 0.0f;
            }

            // The pan is clamped to -1..1 and mapped to an angle from 0 to pi/2, with left gain
            // set to the cosine and right to the sine. Centre gives 0.707 on both sides; -1 gives
            // left only.
            const auto angle = (juce::jlimit (-1.0f, 1.0f, pan + spread * offset) + 1.0f) * quarterPi;
            targets[o][c] = { increment, copyGain * copy.cosOfAngle (angle, [] (float a) { return std::cos (a); }),
                                         copyGain * copy.sinOfAngle (angle, [] (float a) { return std::sin (a); }) };

            // At a fresh start, gains take their targets immediately, since the amp envelope opens
            // the sound. Later joiners start at zero gain and fade in.
            if (c >= oscillator.numCopies || freshStart)
            {
                // A copy that joins fades in from silence at its own pitch.
                copy.increment = increment;
                copy.gainLeft = freshStart ? targets[o][c].gainLeft : 0.0f;
                copy.gainRight = freshStart ? targets[o][c].gainRight : 0.0f;

                if (c >= oscillator.numCopies)
                    copy.phase = c == 0 ? 0.0f : (noise.nextBipolar() + 1.0f) * 0.5f;
            }

            // Current gains are checked as well as targets, so a voice gliding back from a pan to
            // centre stays stereo until the glide ends.
            stereo = stereo || targets[o][c].gainLeft != targets[o][c].gainRight || copy.gainLeft != copy.gainRight;
        }

        oscillator.numCopies = numCopies;
        oscillator.wasSounding = sounding;
        oscillator.pulseWidth = value (context, osc (Param::pulseWidth1, o));
        copies[o] = numCopies;
    }
}

// Each lane carries start values and per-sample steps. The synth renders the ramp and writes the
// phase back through lane.phase. The copy's own increment and gains are set to their targets
// straight away.
int Voice::listOscillatorLanes (const BlockContext& context, const Target (&targets)[numOscillators][maxUnisonVoices],
                                const WaveShape (&shapes)[numOscillators], const int (&copies)[numOscillators],
                                OscillatorLane* lanes, float* left, float* right) noexcept
{
    const auto& tables = Wavetables::get();
    const auto inverseN = 1.0f / (float) context.numSamples;
    int numLanes = 0;

    for (int o = 0; o < numOscillators; ++o)
    {
        auto& oscillator = oscillators[(size_t) o];

        for (int c = 0; c < copies[o]; ++c)
        {
            auto& copy = oscillator.copies[(size_t) c];
            const auto& target = targets[o][c];
            const auto widestIncrement = std::fmax (copy.increment, target.increment);
            auto& lane = lanes[numLanes++];
            // The table is chosen for the widest increment in the ramp, so the band limit holds
            // even at the ramp's highest pitch.
            lane.table = shapes[o] == WaveShape::sine ? tables.getSine()
                       : tables.getTable (shapes[o] == WaveShape::triangle ? Wavetables::Shape::triangle : Wavetables::Shape::saw,
                                          widestIncrement);
            lane.sign = shapes[o] == WaveShape::sawDown ? -1.0f : 1.0f;
            lane.phase = &copy.phase;
            lane.increment = copy.increment;
            // Example: an increment moving from 0.01 to 0.012 over 32 samples steps 0.0000625 per
            // sample.
            lane.incrementStep = (target.increment - copy.increment) * inverseN;
            lane.gainLeft = copy.gainLeft;
            lane.leftStep = (target.gainLeft - copy.gainLeft) * inverseN;
            lane.gainRight = copy.gainRight;
            lane.rightStep = (target.gainRight - copy.gainRight) * inverseN;
            lane.left = left;
            lane.right = right;

            copy.increment = target.increment;
            copy.gainLeft = target.gainLeft;
            copy.gainRight = target.gainRight;
        }
    }

    return numLanes;
}

template <bool stereo>
void Voice::runOscillators (const BlockContext& context, const Target (&targets)[numOscillators][maxUnisonVoices],
                            const WaveShape (&shapes)[numOscillators], const int (&copies)[numOscillators],
                            float* left, float* right) noexcept
{
    const auto n = context.numSamples;
    const auto& tables = Wavetables::get();
    const auto inverseN = 1.0f / (float) n;

    for (int o = 0; o < numOscillators; ++o)
    {
        auto& oscillator = oscillators[(size_t) o];

        for (int c = 0; c < copies[o]; ++c)
        {
            auto& copy = oscillator.copies[(size_t) c];
            const auto& target = targets[o][c];
            auto phase = copy.phase;
            auto increment = copy.increment;
            auto gainLeft = copy.gainLeft;
            auto gainRight = copy.gainRight;
            const auto incrementStep = (target.increment - increment) * inverseN;
            const auto leftStep = (target.gainLeft - gainLeft) * inverseN;
            const auto rightStep = (target.gainRight - gainRight) * inverseN;
            const auto widestIncrement = std::fmax (increment, target.increment);

            // The loop keeps state in locals and applies the same linear ramps as the lanes. The
            // single wrap keeps the phase in [0, 1) only while the increment stays below 1.
            auto run = [&] (auto&& sampleAt)
            {
                for (int s = 0; s < n; ++s)
                {
                    const auto x = sampleAt (phase);
                    phase += increment;
                    phase = phase >= 1.0f ? phase - 1.0f : phase;     // a select: shorter than a subtraction of 0 or 1
                    increment += incrementStep;

                    left[s] += x * gainLeft;
                    gainLeft += leftStep;

                    if constexpr (stereo)
                    {
                        right[s] += x * gainRight;
                        gainRight += rightStep;
                    }
                }
            };

            switch (shapes[o])
            {
                case WaveShape::sine:
                {
                    const auto* table = tables.getSine();
                    run ([table] (float p) { return Wavetables::read (table, p); });
                    break;
                }
                case WaveShape::triangle:
                {
                    const auto* table = tables.getTable (Wavetables::Shape::triangle, widestIncrement);
                    run ([table] (float p) { return Wavetables::read (table, p); });
                    break;
                }
                case WaveShape::sawUp:
                {
                    const auto* table = tables.getTable (Wavetables::Shape::saw, widestIncrement);
                    run ([table] (float p) { return Wavetables::read (table, p); });
                    break;
                }
                case WaveShape::sawDown:
                {
                    const auto* table = tables.getTable (Wavetables::Shape::saw, widestIncrement);
                    run ([table] (float p) { return -Wavetables::read (table, p); });
                    break;
                }
                case WaveShape::square:
                {
                    // A pulse is the difference of two band-limited saws a pulse width apart.
                    const auto* table = tables.getTable (Wavetables::Shape::saw, widestIncrement);
                    // Example: pulse width 0.5 offsets the second saw by half a cycle. The offset
                    // phase is wrapped once, so it stays below 2 before the wrap.
                    const auto shift = 1.0f - oscillator.pulseWidth;
                    run ([table, shift] (float p)
                    {
                        auto other = p + shift;
                        other -= (float) (other >= 1.0f);
                        return Wavetables::read (table, other) - Wavetables::read (table, p);
                    });
                    break;
                }
                case WaveShape::noise:
                    // Noise ignores the phase, which still advances, and draws from the voice's
                    // own generator.
                    run ([this] (float) { return noise.nextBipolar(); });
                    break;
                case WaveShape::none:
                case WaveShape::count:
                    // An oscillator set to none after sounding still runs here for one block, so
                    // its gains reach their zero targets.
                    run ([] (float) { return 0.0f; });
                    break;
            }

            copy.phase = phase;
            copy.increment = target.increment;
            copy.gainLeft = target.gainLeft;
            copy.gainRight = target.gainRight;
        }
    }

}

// Exposed so that every voice, and the synth, read the same filter response for a block.
FilterShape filterShapeOf (const BlockContext& context) noexcept
{
    return { (FilterType) (int) context.values[(size_t) toIndex (Param::filterType)],
             context.values[(size_t) toIndex (Param::filterSlope)] >= slope24Threshold };
}

void Voice::prepareFilter (const BlockContext& context) noexcept
{
    const auto shape = filterShapeOf (context);
    blockFiltered = shape.type != FilterType::off && shape.type != FilterType::count;

    // Forgetting lastG while the filter is off means that when it turns on again, the ramp starts
    // at the new coefficients, not stale ones.
    if (! blockFiltered)
    {
        lastG = -1.0f;
        return;
    }

    // The coefficients follow the values, the filter envelope and the note alone.
    const auto envelopeLevel = filterEnvelope.getLevel();

    // Coefficients are recomputed when the values' version changes, when per-voice modulation is
    // present, or when the filter envelope level has moved.
    if (! (context.valuesVersion != 0 && context.valuesVersion == filterVersion && ! context.matrix->anyVoice
           && envelopeLevel == filterEnvelopeLevel))
    {
        planFilter (context, shape);
        filterVersion = context.valuesVersion;
        filterEnvelopeLevel = envelopeLevel;
    }

    const auto g = plannedG, k1 = plannedK1, k2 = plannedK2;

    // On the first filtered block, the ramp is flat at the new coefficients.
    if (lastG < 0.0f)
    {
        lastG = g;
        lastK1 = k1;
        lastK2 = k2;
    }

    // The coefficients glide from the last block's to this one's over the block.
    const auto inverseN = 1.0f / (float) context.numSamples;
    filterRamp.g = lastG;
    filterRamp.gStep = (g - lastG) * inverseN;
    filterRamp.k1 = lastK1;
    filterRamp.k1Step = (k1 - lastK1) * inverseN;
    filterRamp.k2 = lastK2;
    filterRamp.k2Step = (k2 - lastK2) * inverseN;

    lastG = g;
    lastK1 = k1;
    lastK2 = k2;
}

// Cutoff in semitones. Example: filterKey at 100% on note 72 adds 12. filterVelocity at 50% with
// velocity 0.5 adds 0.5 * -0.5 * 48 = -12. filterAmount 1 at full envelope adds 72.
void Voice::planFilter (const BlockContext& context, FilterShape shape) noexcept
{
    const auto cutoffNote = value (context, Param::filterFreq)
                          + value (context, Param::filterKey) / percent * ((float) note - keyTrackCentreNote)
                          + value (context, Param::filterVelocity) / percent * (velocity - 1.0f) * filterVelocityRangeSemitones
                          + value (context, Param::filterAmount) * filterEnvelopeRangeSemitones * filterEnvelope.getLevel();
    const auto cutoffHz = juce::jlimit (FilterConstants::minimumCutoffHz,
                                        FilterConstants::maximumCutoffFraction * (float) sampleRate,
                                        cutoffHzOfNote (cutoffNote, pitchToHz));
    // g is the tangent-prewarped integrator gain that the state-variable stages use.
    const auto g = gOfCutoffHz (cutoffHz, [this] (float hz) { return std::tan (juce::MathConstants<float>::pi * hz / (float) sampleRate); });
    const auto q = value (context, Param::filterResonance);
    // With two stages, the first stage's damping is fixed and the resonance control acts only
    // through the second stage. With one stage, damping is 1/q directly.
    const auto k1 = shape.twoStages ? 1.0f / FilterConstants::firstStageQ24 : 1.0f / q;
    const auto k2 = 1.0f / (q + FilterConstants::secondStageQOffset24);
    plannedG = g;
    plannedK1 = k1;
    plannedK2 = k2;
}

} // namespace engine::fourosc

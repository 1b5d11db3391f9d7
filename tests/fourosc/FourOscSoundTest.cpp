/*
 * Renders short edits through SynthRenderFixture and checks measurable properties of the fourosc
 * sound: pitch, velocity scaling, envelope timing, filter slope, unison width, LFO rate, aliasing,
 * numeric stability, headroom, DC after distortion and repeatable renders. Each case builds a
 * fresh fixture, picks a single oscillator or the default patch, sets properties by name with set,
 * schedules notes with addNote and calls render for a fixed length. The audio then goes through
 * the helpers in SignalMeasures and AudioAnalysis, such as slice, spectrum, envelope, frequency
 * tracks and RMS and peak levels. Tolerances are stated in cents, decibels or shares of a set
 * time, and most tests loop over a Case table inside SCOPED_TRACE so a failure names its case.
 */
#include <gtest/gtest.h>

#include "tests/fourosc/SignalMeasures.h"
#include "tests/fourosc/SynthRenderFixture.h"
#include "tests/support/AudioAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace orvanth::test;

namespace
{
    // Wave-shape codes as the waveShape and lfoWaveShape properties take them here; other codes,
    // such as 4 and 6, appear below as bare numbers.
    constexpr int sine = 1, triangle = 2, sawUp = 3, square = 5;
    constexpr double rate = SynthRenderFixture::rate;

    // Equal-tempered MIDI note to Hz with note 69 at 440 Hz. Fractional notes are allowed, so tune
    // and fine tune add straight on: note 57 with tune -12 and fine 0.5 is 45.5, about 113 Hz.
    double hzOf (double note)                  { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
    // Pitch error in cents. 100 cents is one semitone, so a 1-cent tolerance is about 0.06 % in
    // frequency.
    double cents (double hz, double expected)  { return 1200.0 * std::log2 (hz / expected); }
    // Amplitude ratio to decibels; a ratio of 127/32 is about 12 dB.
    double db (double gain)                    { return 20.0 * std::log10 (gain); }
}

TEST (FourOscSound, NotesSoundAtTheirPitchWithTuneAndFineTune)
{
    struct Case { int note; double tune, fineTune; int shape; };
    const Case cases[] = {
        { 69, 0.0, 0.0, sine }, { 45, 0.0, 0.0, sawUp }, { 60, 7.0, 0.0, sine }, { 57, -12.0, 0.5, triangle },
        { 93, 0.0, -0.25, square }, { 30, 24.0, 0.1, sawUp } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " tune " << c.tune << " fine " << c.fineTune);
        SynthRenderFixture synth;
        synth.useSingleOscillator (c.shape);
        synth.set ({ { "tune1", c.tune }, { "fineTune1", c.fineTune } });
        synth.addNote (c.note, 0.0, 1.0);
        auto audio = synth.render (1.0);

        // Saws and squares cross zero once a cycle only after a low-pass; measure their
        // fundamental from the spectrum's strongest peak instead of the crossings.
        const auto expected = hzOf (c.note + c.tune + c.fineTune);
        // Skips the first 0.2 s so onset transients don't bias the measurement, and stops at 0.9
        // s, before the note ends at 1.0 s.
        auto samples = signal::slice (audio, 0.2, 0.9);
        double measured = 0.0;

        // Sine and triangle have one clean crossing in each direction per cycle, so counting
        // crossings gives the pitch directly.
        if (c.shape == sine || c.shape == triangle)
        {
            auto hz = signal::zeroCrossingFrequency (samples, rate);
            ASSERT_TRUE (hz.has_value());
            measured = *hz;
        }
        else
        {
            juce::dsp::IIR::Filter<float> lowPass;
            // A second-order low-pass with Q 0.7 and its corner at 1.3 times the expected pitch
            // keeps the fundamental and damps the upper harmonics that would add crossings. For
            // note 45 (110 Hz) the corner is 143 Hz.
            lowPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, expected * 1.3, 0.7);

            for (auto& sample : samples)
                sample = lowPass.processSample (sample);

            // Clearing the filter state makes the second pass start from rest. Two second-order
            // passes give roughly a 24 dB per octave slope.
            lowPass.reset();

            for (auto& sample : samples)
                sample = lowPass.processSample (sample);

            // Drops the first 4800 samples to leave out the start-up transient of the second pass,
            // which began from the reset state.
            auto hz = signal::zeroCrossingFrequency (std::vector<float> (samples.begin() + 4800, samples.end()), rate);
            ASSERT_TRUE (hz.has_value());
            measured = *hz;
        }

        // Every case must land within one cent of the target, whichever path measured it.
        EXPECT_NEAR (cents (measured, expected), 0.0, 1.0) << measured << " Hz, expected " << expected;
    }
}

TEST (FourOscSound, HigherVelocityIsLouderByTheVelocitySensitivity)
{
    struct Case { double sensitivity; int soft, loud; double expectedDbApart; };
    // Expected gaps follow a gain of 1 - (s/100)(1 - v/127) for velocity v at sensitivity s. At
    // 100 this is v/127, so 32 against 127 is about 12 dB. At 50, velocity 1 gives about 0.504,
    // some 6 dB below velocity 127. At 0 every velocity plays at the same level.
    const Case cases[] = { { 100.0, 32, 127, db (127.0 / 32.0) }, { 100.0, 64, 100, db (100.0 / 64.0) },
                           { 50.0, 1, 127, db (1.0 / (1.0 - 0.5 * (126.0 / 127.0))) }, { 0.0, 20, 127, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << ", velocities " << c.soft << "/" << c.loud);
        SynthRenderFixture synth;
        synth.useSingleOscillator (sine);
        synth.set ({ { "ampVelocity", c.sensitivity } });
        // Two 0.4 s A4 notes play one after the other, and each is measured in its own window
        // below; a sine keeps harmonics out of the RMS.
        synth.addNote (69, 0.0, 0.4, c.soft);
        synth.addNote (69, 0.5, 0.4, c.loud);
        auto audio = synth.render (1.0);

        // Each window starts 0.1 s into its note, so the attack is left out.
        const auto soft = rmsDb (audio, { 0.1, 0.35 });
        const auto loud = rmsDb (audio, { 0.6, 0.85 });
        EXPECT_NEAR (loud - soft, c.expectedDbApart, 0.2);
    }
}

TEST (FourOscSound, AmpEnvelopeAttackAndReleaseLastTheirSetTimes)
{
    struct Case { bool analog; double attack, release; };
    const Case cases[] = { { false, 0.2, 0.3 }, { false, 0.05, 0.5 }, { true, 0.2, 0.3 }, { true, 0.4, 0.1 } };
    constexpr double noteStart = 0.1, noteLength = 0.8;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.analog ? "analog" : "linear") << " attack " << c.attack << " release " << c.release);
        SynthRenderFixture synth;
        synth.useSingleOscillator (sine);
        synth.set ({ { "ampAttack", c.attack }, { "ampRelease", c.release }, { "ampAnalog", c.analog ? 1.0 : 0.0 } });
        synth.addNote (69, noteStart, noteLength);
        // Renders past the note end by the release time plus 0.2 s, so the release can finish and
        // the silence after it can be checked.
        auto audio = synth.render (noteStart + noteLength + c.release + 0.2);

        // The level is taken over windows of one 440 Hz cycle, and the indexing below treats entry
        // i as time i/440 s.
        auto envelope = signal::envelope (audio, 1.0 / 440.0);
        // The reference level is read 0.05 s before the note ends, after the attack and before the
        // release.
        const auto held = envelope.level[(size_t) ((noteStart + noteLength - 0.05) * 440.0)];
        const auto noteEnd = noteStart + noteLength;

        if (! c.analog)
        {
            // Straight segments: 10 % to 90 % takes 0.8 of the time, up and down.
            auto rise10 = envelope.firstRise (0.1 * held), rise90 = envelope.firstRise (0.9 * held);
            // Falls are searched only after noteEnd, so the attack's crossings of the same levels
            // are not picked up.
            auto fall90 = envelope.firstFall (0.9 * held, noteEnd), fall10 = envelope.firstFall (0.1 * held, noteEnd);
            ASSERT_TRUE (rise10 && rise90 && fall90 && fall10);
            // A 10 % tolerance on each span. A 0.2 s linear attack rises from 10 % to 90 % in 0.16
            // s, and 0.16 / 0.8 gives back 0.2.
            EXPECT_NEAR ((*rise90 - *rise10) / 0.8, c.attack, 0.1 * c.attack);
            EXPECT_NEAR ((*fall10 - *fall90) / 0.8, c.release, 0.1 * c.release);
        }
        else
        {
            // Curved segments still end on time: full level when the attack is over, and the
            // release is down to -60 dB (and then silence) when its time is over.
            auto full = envelope.firstRise (0.99 * held);
            // 0.001 of the held level is -60 dB, the depth the curved release must reach by its
            // set time.
            auto gone = envelope.firstFall (0.001 * held, noteEnd);
            ASSERT_TRUE (full && gone);
            EXPECT_NEAR (*full - noteStart, c.attack, 0.1 * c.attack);
            EXPECT_NEAR (*gone - noteEnd, c.release, 0.1 * c.release);
            // From 1.1 times the release plus 10 ms after note end, the output must be below -100
            // dB, so a long faint tail fails.
            EXPECT_LT (peakDb (audio, { noteEnd + c.release * 1.1 + 0.01, audio.lengthSeconds() }), -100.0);
        }
    }
}

TEST (FourOscSound, FilterAttenuatesBeyondItsCutoffByItsSlope)
{
    // A 55 Hz saw has a harmonic every 55 Hz; cutoff 1760 Hz is harmonic 32. Each harmonic is
    // compared with the same harmonic unfiltered, so the saw's own spectrum cancels out.
    constexpr int note = 33;
    // hzOf(93) is 1760 Hz and hzOf(33) is 55 Hz, so filterFreq is given as a note number.
    constexpr double cutoffNote = 93.0, cutoffHz = 1760.0;
    // Rendered once with no filter properties changed, and reused as the baseline for every case.
    const auto unfiltered = [&]
    {
        SynthRenderFixture synth;
        synth.useSingleOscillator (sawUp);
        synth.addNote (note, 0.0, 1.2);
        return signal::spectrum (signal::slice (synth.render (1.2), 0.2, 1.2), rate);
    }();

    struct Case { int type, slope; double probeHz, expectedDb; };
    // Every probe frequency is a harmonic of 55 Hz. Probes one octave past the cutoff expect about
    // the slope (12 or 24 dB), and probes two octaves into the passband expect 0 dB. Type 1 loses
    // level above the cutoff and type 2 below it.
    const Case cases[] = {
        { 1, 12, 2.0 * cutoffHz, -12.3 }, { 1, 24, 2.0 * cutoffHz, -24.1 }, { 1, 12, cutoffHz / 4.0, 0.0 },
        { 2, 12, cutoffHz / 2.0, -12.3 }, { 2, 24, cutoffHz / 2.0, -24.1 }, { 2, 24, cutoffHz * 4.0, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", " << c.slope << " dB, at " << c.probeHz << " Hz");
        SynthRenderFixture synth;
        synth.useSingleOscillator (sawUp);
        // A resonance of 0.7071 (1/√2) is the flattest second-order response, so the slope alone
        // sets the attenuation at the probe.
        synth.set ({ { "filterType", (double) c.type }, { "filterSlope", (double) c.slope }, { "filterFreq", cutoffNote },
                     { "filterResonance", 0.7071 } });
        synth.addNote (note, 0.0, 1.2);
        auto filtered = signal::spectrum (signal::slice (synth.render (1.2), 0.2, 1.2), rate);

        const auto attenuation = filtered.peakDbNear (c.probeHz, 3.0) - unfiltered.peakDbNear (c.probeHz, 3.0);
        // Passband probes allow 1 dB and stopband probes 3 dB.
        EXPECT_NEAR (attenuation, c.expectedDb, c.expectedDb == 0.0 ? 1.0 : 3.0);
    }
}

TEST (FourOscSound, UnisonDetuneWidensTheSpectrumAroundEachHarmonic)
{
    // The spread (standard deviation) of the energy within ±40 Hz of the 220 Hz fundamental.
    auto widthAt = [] (int copies, double detune)
    {
        SynthRenderFixture synth;
        synth.useSingleOscillator (sawUp);
        synth.set ({ { "voices1", (double) copies }, { "detune1", detune } });
        synth.addNote (57, 0.0, 1.5);
        auto spectrum = signal::spectrum (signal::slice (synth.render (1.5), 0.2, 1.5), rate);

        double sum = 0.0, weighted = 0.0;
        // Bins from 180 to 260 Hz, truncated to whole indices; the loop includes the last bin.
        const auto first = (size_t) ((220.0 - 40.0) / spectrum.binHz), last = (size_t) ((220.0 + 40.0) / spectrum.binHz);

        for (auto bin = first; bin <= last; ++bin)
        {
            // Converts dB back to power, so the spread is weighted by energy rather than by level
            // in dB.
            const auto power = std::pow (10.0, spectrum.db[bin] / 10.0);
            sum += power;
            weighted += power * std::pow (spectrum.frequencyOfBin (bin) - 220.0, 2.0);
        }

        // The power-weighted standard deviation, in Hz, of bin frequency about 220 Hz.
        return std::sqrt (weighted / sum);
    };

    const auto single = widthAt (1, 0.0);
    const auto together = widthAt (4, 0.0);
    const auto slight = widthAt (4, 0.1);
    const auto wide = widthAt (4, 0.4);

    // Copies in tune pile onto one frequency, so only a modest factor plus 0.5 Hz of slack over a
    // single voice is allowed.
    EXPECT_LT (together, 1.5 * single + 0.5);      // copies in tune are no wider than one
    EXPECT_GT (slight, 1.5 * together);
    // Quadrupling the detune must more than double the width.
    EXPECT_GT (wide, slight * 2.0);
    // ±0.4 semitone copies at 220 Hz lie about ±5 Hz out: the width is of that order.
    EXPECT_GT (wide, 3.0);
    EXPECT_LT (wide, 8.0);
}

TEST (FourOscSound, AnLfoRoutedToPitchModulatesAtItsRateFreeOrOnTheBeat)
{
    struct Case { bool synced; double rateHz, beats, expectedHz; };
    // Synced cases ignore rateHz, and their expected rates imply two beats a second: a half-beat
    // cycle gives 4 Hz and a two-beat cycle gives 1 Hz.
    const Case cases[] = { { false, 5.0, 1.0, 5.0 }, { false, 2.5, 1.0, 2.5 }, { true, 1.0, 0.5, 4.0 }, { true, 9.0, 2.0, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.synced ? "synced, beats " : "free, Hz ") << (c.synced ? c.beats : c.rateHz));
        SynthRenderFixture synth;
        synth.useSingleOscillator (sine);
        synth.set ({ { "lfoWaveShape1", 1.0 }, { "lfoSync1", c.synced ? 1.0 : 0.0 }, { "lfoRate1", c.rateHz },
                     { "lfoBeat1", c.beats }, { "lfoDepth1", 1.0 } });
        synth.addModulation ("fineTune1", "lfo1", 0.5);   // ±1 semitone
        synth.addNote (69, 0.0, 2.2);
        auto audio = synth.render (2.2);

        // Tracks pitch from 0.05 s to 2.05 s, inside the 2.2 s note.
        auto track = signal::frequencyTrack (signal::slice (audio, 0.05, 2.05), rate);
        // More than 100 pitch estimates are required before the extremes and crossings below are
        // trusted.
        ASSERT_GT (track.hz.size(), 100u);

        // The pitch swings a semitone either side of 440 Hz...
        const auto [low, high] = std::minmax_element (track.hz.begin(), track.hz.end());
        EXPECT_NEAR (cents (*high, 440.0), 100.0, 10.0);
        EXPECT_NEAR (cents (*low, 440.0), -100.0, 10.0);

        // ...as often as the LFO cycles: count upward crossings of 440 Hz.
        std::vector<double> upward;

        for (size_t i = 1; i < track.hz.size(); ++i)
            if (track.hz[i - 1] < 440.0 && track.hz[i] >= 440.0)
                upward.push_back (track.times[i]);

        ASSERT_GE (upward.size(), 2u);
        // Complete cycles between the first and last upward crossings, divided by the time they
        // span. For example, 9 crossings 2 s apart give 4 Hz.
        const auto measured = (double) (upward.size() - 1) / (upward.back() - upward.front());
        EXPECT_NEAR (measured, c.expectedHz, 0.03 * c.expectedHz);
    }
}

TEST (FourOscSound, HighSawAndPulseStayFreeOfAliasing)
{
    // Note 107 is 3951 Hz: everything that is not one of its harmonics is aliasing.
    constexpr int note = 107;
    // About 3951 Hz, so harmonics lie that far apart and leave wide gaps where folded-back
    // partials would show.
    const auto fundamental = hzOf (note);
    struct Case { int shape; double pulseWidth; };
    const Case cases[] = { { sawUp, 0.5 }, { 4, 0.5 }, { square, 0.5 }, { square, 0.2 }, { triangle, 0.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "shape " << c.shape << ", width " << c.pulseWidth);
        SynthRenderFixture synth;
        synth.useSingleOscillator (c.shape);
        synth.set ({ { "pulseWidth1", c.pulseWidth } });
        synth.addNote (note, 0.0, 1.2);
        auto spectrum = signal::spectrum (signal::slice (synth.render (1.2), 0.1, 1.1), rate);

        const auto reference = spectrum.peakDbNear (fundamental, 5.0);
        double worst = -1000.0, worstHz = 0.0;

        // Starts at 30 Hz to leave DC and the lowest bins out.
        for (size_t bin = (size_t) (30.0 / spectrum.binHz); bin < spectrum.db.size(); ++bin)
        {
            const auto hz = spectrum.frequencyOfBin (bin);
            const auto harmonic = std::round (hz / fundamental);

            // Rounding hz/fundamental picks the nearest harmonic, and a bin within 12 Hz of it is
            // skipped. Bins below about 1975 Hz round to 0 and are never skipped.
            if (harmonic >= 1.0 && std::abs (hz - harmonic * fundamental) < 12.0)
                continue;

            if (spectrum.db[bin] > worst)
            {
                worst = spectrum.db[bin];
                worstHz = hz;
            }
        }

        // The strongest bin that is not a harmonic must be more than 60 dB below the fundamental's
        // peak.
        EXPECT_LT (worst - reference, -60.0) << "strongest alias at " << worstHz << " Hz";
    }
}

TEST (FourOscSound, ExtremeSettingsNeverProduceNanOrInfinity)
{
    // Every table entry gets its minimum or maximum, so all properties are covered without being
    // named.
    const auto& table = engine::fourosc::getParamTable();
    const char* sources[] = { "lfo1", "lfo2", "env1", "env2", "midiVelocity", "midiNoteNum", "cc1" };

    for (int variant = 0; variant < 4; ++variant)
    {
        SCOPED_TRACE (testing::Message() << "variant " << variant);
        SynthRenderFixture synth;
        // Seeded by the variant, so each variant draws the same extremes, modulations and
        // velocities on every run.
        juce::Random random (variant);

        // 0: every property at its maximum, 1: at its minimum, 2 and 3: a random extreme each,
        // with oscillators sounding and the effects on.
        for (const auto& p : table)
        {
            const auto extreme = variant == 0 ? p.maximum : variant == 1 ? p.minimum
                                                         : (random.nextBool() ? p.maximum : p.minimum);
            synth.set ({ { p.name, (double) extreme } });
        }

        // From variant 1 on, these overrides keep oscillators audible and the effects running
        // whatever extremes were drawn; variant 0 stays at pure maxima.
        if (variant >= 1)
            synth.set ({ { "waveShape1", (double) sawUp }, { "waveShape2", (double) square }, { "waveShape3", 6.0 },
                         { "level1", 0.0 }, { "level2", 0.0 }, { "level3", -6.0 }, { "ampSustain", 100.0 },
                         { "filterResonance", 20.0 }, { "distortionOn", 1.0 }, { "reverbOn", 1.0 },
                         { "delayOn", 1.0 }, { "chorusOn", 1.0 }, { "voices", 64.0 } });

        // About one modulatable property in three is modulated, from a random source at full
        // positive or negative depth.
        for (const auto& p : table)
            if (p.isModulatable() && random.nextInt (3) == 0)
                synth.addModulation (p.name, sources[random.nextInt (7)], random.nextBool() ? 1.0 : -1.0);

        // Notes 0, 24, 60, 96 and 127 start at 0, 0.2, 0, 0.05 and 0.1 s (0.05 times n mod 5),
        // with random velocities from 1 to 127.
        for (int n : { 0, 24, 60, 96, 127 })
            synth.addNote (n, 0.05 * (n % 5), 0.4, 1 + random.nextInt (127));

        auto audio = synth.render (0.8);
        ASSERT_GT (audio.numFrames(), 0);

        for (int channel = 0; channel < audio.numChannels(); ++channel)
        {
            const auto* samples = audio.samples.getReadPointer (channel);
            const auto bad = std::count_if (samples, samples + audio.numFrames(), [] (float x) { return ! std::isfinite (x); });
            EXPECT_EQ (bad, 0) << "channel " << channel;
        }

        // Besides being finite, the output must peak below +60 dB, so a blow-up that stays finite
        // still fails.
        EXPECT_LT (peakDb (audio), 60.0);
    }
}

namespace
{
    // The mean of each channel over the range as a share of that channel's RMS; the worst one.
    double dcShare (const TestAudio& audio, TimeRange range)
    {
        const auto first = (int) (range.start * audio.sampleRate);
        // Converts the range from seconds to sample indices, with the end clamped to the audio
        // length.
        const auto end = std::min (audio.numFrames(), (int) (range.end * audio.sampleRate));
        double worst = 0.0;

        for (int channel = 0; channel < audio.numChannels(); ++channel)
        {
            const auto* samples = audio.samples.getReadPointer (channel);
            double sum = 0.0, squares = 0.0;

            for (int i = first; i < end; ++i)
            {
                sum += samples[i];
                squares += (double) samples[i] * samples[i];
            }

            const auto count = (double) (end - first);
            // Absolute mean divided by RMS. A channel with DC 0.01 and RMS 0.5 scores 0.02, and
            // the worst channel is kept.
            worst = std::max (worst, std::abs (sum / count) / std::sqrt (squares / count));
        }

        return worst;
    }
}

TEST (FourOscSound, ChordsAndNarrowPulsesStayBelowFullScaleAtTheLevelOfTheirNotes)
{
    // The synth leaves room for notes to add up: a five-note chord of the default patch and a
    // single full-level narrow pulse (a wave whose peak is nearly twice its step) stay below
    // full scale. It is gain staging, not a limiter: each note of the chord plays at the level
    // it has alone.
    constexpr int loud = 101;       // 0.8, as a note request stores it
    struct Case { const char* name; bool defaultPatch; double pulseWidth; std::vector<int> notes; int velocity; };
    const Case cases[] = {
        { "default patch, five notes", true, 0.5, { 60, 64, 67, 71, 74 }, loud },
        { "default patch, a fourth above a triad", true, 0.5, { 60, 64, 67, 72 }, 127 },
        { "pulse of width 0.05 at 0 dB", false, 0.05, { 48 }, 127 },
        { "pulse of width 0.1 at 0 dB", false, 0.1, { 36 }, 127 },
        { "square at 0 dB, a triad", false, 0.5, { 48, 52, 55 }, loud } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Renders the given notes with this case's patch and velocity, all starting together, for
        // 1 s.
        auto play = [&c] (const std::vector<int>& notes)
        {
            SynthRenderFixture synth;

            if (! c.defaultPatch)
            {
                synth.useSingleOscillator (square);
                synth.set ({ { "pulseWidth1", c.pulseWidth } });
            }

            for (auto note : notes)
                synth.addNote (note, 0.0, 1.0, c.velocity);

            return synth.render (1.0);
        };

        const auto chord = play (c.notes);
        // A peak of -0.1 dBFS leaves a small margin under full scale.
        EXPECT_LT (peakDb (chord), -0.1);

        // For chords, the first note's tone is measured both in the chord and alone; matching
        // within 0.2 dB shows the gain does not depend on how many notes sound.
        if (c.notes.size() > 1)
        {
            const auto alone = play ({ c.notes.front() });
            // The window from 0.3 s to 1.0 s skips the attack.
            const TimeRange held { 0.3, 1.0 };
            const auto hz = hzOf (c.notes.front());
            EXPECT_NEAR (toneLevelDb (chord, hz, held), toneLevelDb (alone, hz, held), 0.2);
        }
    }
}

TEST (FourOscSound, DistortionOfAnyWaveShapeAddsNoDC)
{
    // An uneven wave (a narrow pulse above all) comes out of a soft clipper with a DC offset;
    // none of it may reach the output.
    struct Shape { int shape; double pulseWidth; };
    const Shape shapes[] = { { sine, 0.5 }, { triangle, 0.5 }, { sawUp, 0.5 }, { square, 0.25 }, { square, 0.1 }, { 6, 0.5 } };

    for (const auto& s : shapes)
    {
        for (const auto drive : { 0.05, 0.4, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "shape " << s.shape << ", width " << s.pulseWidth << ", drive " << drive);
            SynthRenderFixture synth;
            synth.useSingleOscillator (s.shape);
            synth.set ({ { "pulseWidth1", s.pulseWidth }, { "distortionOn", 1.0 }, { "distortion", drive } });
            synth.addNote (48, 0.0, 1.0);
            const auto audio = synth.render (1.0);

            // The RMS floor makes sure the note sounds, so a silent render can't pass the DC
            // check.
            ASSERT_GT (rmsDb (audio), -40.0);
            // The mean must stay under 1 % of the RMS on every channel over the whole render.
            EXPECT_LT (dcShare (audio, { 0.0, 1.0 }), 0.01);
        }
    }
}

TEST (FourOscSound, RenderingTheSameEditTwiceGivesTheSameSamples)
{
    // Unison copies start at random phases, the noise oscillator and the random LFO draw their
    // own numbers: each render starts all of them from the same seeds.
    SynthRenderFixture synth;
    synth.useSingleOscillator (sawUp);
    synth.set ({ { "voices1", 5.0 }, { "detune1", 0.2 }, { "spread1", 80.0 }, { "waveShape2", 6.0 }, { "level2", -12.0 },
                 { "lfoWaveShape2", 5.0 }, { "lfoRate2", 8.0 }, { "filterType", 1.0 }, { "filterFreq", 90.0 } });
    // The filter moved by LFO 2, the noise oscillator and the unison phases together draw on every
    // random source in one render.
    synth.addModulation ("filterFreq", "lfo2", 0.3);
    synth.addNote (48, 0.0, 0.6);
    synth.addNote (55, 0.2, 0.6);
    synth.addNote (60, 0.4, 0.4);

    // Both renders use the same fixture and its scheduled notes, and the second must reproduce the
    // first exactly.
    const auto first = synth.render (1.0);
    const auto second = synth.render (1.0);
    ASSERT_EQ (first.numFrames(), second.numFrames());
    ASSERT_GT (peakDb (first), -40.0);

    for (int channel = 0; channel < first.numChannels(); ++channel)
    {
        const auto* a = first.samples.getReadPointer (channel);
        const auto* b = second.samples.getReadPointer (channel);
        int differing = 0;

        // Exact float inequality is counted on purpose, so any difference in random state shows up
        // here.
        for (int i = 0; i < first.numFrames(); ++i)
            differing += a[i] != b[i] ? 1 : 0;

        EXPECT_EQ (differing, 0) << "channel " << channel;
    }
}

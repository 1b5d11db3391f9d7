#!/usr/bin/env python3
"""Writes plugins/instruments/FourOscPresets.h: the synth's 67 named patches as XML texts.

The patches are designed here, as overrides of the "default" patch in the synth's own units
(engine/plugins/fourosc/Properties.md), so that each reads as a sound rather than a wall of
numbers. Run it after changing a patch and commit both files:

    scripts/generate-fourosc-presets.py > plugins/instruments/FourOscPresets.h
"""

import sys

# ---------------------------------------------------------------------------------------------
# The synth's 92 properties with the "default" patch's values, in the property table's order.

OSC_FIELDS = ["waveShape", "tune", "fineTune", "level", "pulseWidth", "voices", "detune", "spread", "pan"]
LFO_FIELDS = ["lfoWaveShape", "lfoSync", "lfoRate", "lfoDepth", "lfoBeat"]
MODENV_FIELDS = ["modAttack", "modDecay", "modSustain", "modRelease"]
AMP = ["ampAttack", "ampDecay", "ampSustain", "ampRelease", "ampVelocity", "ampAnalog"]
FILTER = ["filterAttack", "filterDecay", "filterSustain", "filterRelease", "filterFreq", "filterResonance",
          "filterAmount", "filterKey", "filterVelocity", "filterType", "filterSlope"]
DISTORTION = ["distortionOn", "distortion"]
REVERB = ["reverbOn", "reverbSize", "reverbDamping", "reverbWidth", "reverbMix"]
DELAY = ["delayOn", "delay", "delayFeedback", "delayCrossfeed", "delayMix"]
CHORUS = ["chorusOn", "chorusSpeed", "chorusDepth", "chorusWidth", "chorusMix"]
VOICE = ["voiceMode", "voices", "legato", "masterLevel"]

GROUPS = {
    "osc": [f + str(i) for i in range(1, 5) for f in OSC_FIELDS],
    "lfo": [f + str(i) for i in (1, 2) for f in LFO_FIELDS],
    "modenv": [f + str(i) for i in (1, 2) for f in MODENV_FIELDS],
    "amp": AMP,
    "filter": FILTER,
    "effects": DISTORTION + REVERB + DELAY + CHORUS,
    "voice": VOICE,
}
ENGINE_PROPERTIES = [p for g in GROUPS.values() for p in g]
assert len(ENGINE_PROPERTIES) == 92

DEFAULT = {
    "waveShape1": "1", "tune1": "0", "fineTune1": "0", "level1": "0", "pulseWidth1": "0.5", "voices1": "1",
    "detune1": "0", "spread1": "0", "pan1": "0",
    "waveShape2": "0", "tune2": "0", "fineTune2": "0", "level2": "-6", "pulseWidth2": "0.5", "voices2": "1",
    "detune2": "0", "spread2": "0", "pan2": "0",
    "waveShape3": "0", "tune3": "12", "fineTune3": "0", "level3": "-12", "pulseWidth3": "0.5", "voices3": "1",
    "detune3": "0", "spread3": "0", "pan3": "0",
    "waveShape4": "0", "tune4": "24", "fineTune4": "0", "level4": "-18", "pulseWidth4": "0.5", "voices4": "1",
    "detune4": "0", "spread4": "0", "pan4": "0",
    "lfoWaveShape1": "1", "lfoSync1": "0", "lfoRate1": "1", "lfoDepth1": "1.0", "lfoBeat1": "1",
    "lfoWaveShape2": "0", "lfoSync2": "0", "lfoRate2": "1", "lfoDepth2": "1.0", "lfoBeat2": "1",
    "modAttack1": "0.1", "modDecay1": "0.1", "modSustain1": "80.0", "modRelease1": "0.1",
    "modAttack2": "0.1", "modDecay2": "0.1", "modSustain2": "80.0", "modRelease2": "0.1",
    "ampAttack": "0.1", "ampDecay": "0.1", "ampSustain": "80.0", "ampRelease": "0.1", "ampVelocity": "100.0",
    "ampAnalog": "1",
    "filterAttack": "0.1", "filterDecay": "0.1", "filterSustain": "80.0", "filterRelease": "0.1",
    "filterFreq": "69.0", "filterResonance": "0.5", "filterAmount": "0.0", "filterKey": "0.0",
    "filterVelocity": "0.0", "filterType": "1", "filterSlope": "12",
    "distortionOn": "0", "distortion": "0.0",
    "reverbOn": "0", "reverbSize": "0.0", "reverbDamping": "0.0", "reverbWidth": "0.0", "reverbMix": "0.0",
    "delayOn": "0", "delay": "1.0", "delayFeedback": "-10.0", "delayCrossfeed": "-100.0", "delayMix": "0.0",
    "chorusOn": "0", "chorusSpeed": "1.0", "chorusDepth": "3.0", "chorusWidth": "0.5", "chorusMix": "0.0",
    "voiceMode": "2", "voices": "32", "legato": "0", "masterLevel": "0",
}
assert sorted(DEFAULT) == sorted(ENGINE_PROPERTIES)

# Shapes (Properties.md): oscillators and LFOs.
OFF, SINE, TRI, SAW, SAWDOWN, SQUARE, NOISE = range(7)
L_TRI, L_SINE, L_SAWUP, L_SAWDOWN, L_SQUARE, L_RANDOM = range(6)
LP, HP, BP, NOTCH = 1, 2, 3, 4
MONO, LEGATO, POLY = 0, 1, 2


def num(value):
    """Short decimal text: whole numbers without a fraction, others with up to six digits."""
    if isinstance(value, str):
        return value
    if float(value).is_integer():
        return str(int(value))
    return ("%.6f" % value).rstrip("0")


# ---------------------------------------------------------------------------------------------
# Building blocks of a patch: each returns property overrides.

def osc(i, shape, tune=0, fine=0, level=0, pw=0.5, voices=1, detune=0, spread=0, pan=0):
    values = [shape, tune, fine, level, pw, voices, detune, spread, pan]
    return {f + str(i): num(v) for f, v in zip(OSC_FIELDS, values)}


def off(i, tune=0):
    return osc(i, OFF, tune=tune, level=-100)


def lfo(i, shape, rate, depth=1.0, sync=0, beat=1):
    return {"lfoWaveShape%d" % i: num(shape), "lfoSync%d" % i: num(sync), "lfoRate%d" % i: num(rate),
            "lfoDepth%d" % i: num(depth), "lfoBeat%d" % i: num(beat)}


def modenv(i, a, d, s, r):
    return {"modAttack%d" % i: num(a), "modDecay%d" % i: num(d), "modSustain%d" % i: num(s),
            "modRelease%d" % i: num(r)}


def amp(a, d, s, r, velocity=100, analog=1):
    return {"ampAttack": num(a), "ampDecay": num(d), "ampSustain": num(s), "ampRelease": num(r),
            "ampVelocity": num(velocity), "ampAnalog": num(analog)}


def filt(kind, freq, res=0.7, amount=0.0, key=0, velocity=0, slope=12, a=0.01, d=0.3, s=50, r=0.3):
    return {"filterType": num(kind), "filterFreq": num(freq), "filterResonance": num(res),
            "filterAmount": num(amount), "filterKey": num(key), "filterVelocity": num(velocity),
            "filterSlope": num(slope), "filterAttack": num(a), "filterDecay": num(d), "filterSustain": num(s),
            "filterRelease": num(r)}


def dist(amount):
    return {"distortionOn": "1", "distortion": num(amount)}


def reverb(size, mix, damping=0.5, width=0.8):
    return {"reverbOn": "1", "reverbSize": num(size), "reverbDamping": num(damping), "reverbWidth": num(width),
            "reverbMix": num(mix)}


def delay(beats, feedback, mix, crossfeed=-100):
    return {"delayOn": "1", "delay": num(beats), "delayFeedback": num(feedback),
            "delayCrossfeed": num(crossfeed), "delayMix": num(mix)}


def chorus(speed, depth, mix, width=0.7):
    return {"chorusOn": "1", "chorusSpeed": num(speed), "chorusDepth": num(depth), "chorusWidth": num(width),
            "chorusMix": num(mix)}


def voice(mode=POLY, voices=32, glide=0, master=0):
    return {"voiceMode": num(mode), "voices": num(voices), "legato": num(glide), "masterLevel": num(master)}


def merge(*parts):
    result = {}
    for part in parts:
        result.update(part)
    return result


# Modulation items: (destination, source, depth).
def vibrato(depth, oscs=(1, 2, 3, 4), source="lfo1"):
    return [("fineTune%d" % i, source, depth) for i in oscs]


def drift(depths, source="lfo2"):
    """Slow opposite pitch drift per oscillator, for width and life."""
    return [("fineTune%d" % (i + 1), source, d) for i, d in enumerate(depths)]


def autopan(depths, source="lfo2"):
    return [("pan%d" % (i + 1), source, d) for i, d in enumerate(depths)]


def expression(brightness=0.15, reverb=0.1, chorus=0.08):
    """The usual controller wiring: cc74 brightness, cc91 reverb send, cc93 chorus send."""
    items = [("filterFreq", "cc74", brightness)]
    if reverb:
        items.append(("reverbMix", "cc91", reverb))
    if chorus:
        items.append(("chorusMix", "cc93", chorus))
    return items


# ---------------------------------------------------------------------------------------------
# The patches. Each entry: key -> (overrides, modulation items). Values in the synth's units:
# levels and feedback in dB, times in seconds, sustain in %, cutoff as a note number, delay in
# beats, modulation depths in normalised units (cutoff depths too: converted further down).

P = {}

P["default"] = ({}, [])

P["organ"] = (merge(
    osc(1, SINE, 0, 0.003, 0), osc(2, SINE, 12, -0.005, -3), osc(3, SINE, 19, 0.007, -6), osc(4, SINE, 7, -0.004, -9),
    lfo(1, L_SINE, 6.2, 1.0), lfo(2, L_TRI, 0.8, 1.0),
    modenv(1, 0.002, 0.005, "100.0", 0.004), modenv(2, 0.003, 0.006, "100.0", 0.005),
    amp(0.004, 0.008, "100.0", 0.006, velocity=20),
    filt(LP, "118.0", 0.7, 0.0, 0, 0, 12, 0.001, 0.007, "100.0", 0.008),
    dist(0.02), reverb(0.45, 0.18, 0.55, 0.9), chorus(5.8, 1.5, 0.3, 0.9), voice(POLY, 32, 0, -10)), [
    ("fineTune1", "lfo1", 0.025), ("fineTune2", "lfo1", -0.022), ("fineTune3", "lfo1", 0.028),
    ("fineTune4", "lfo1", -0.02), ("pan1", "lfo2", 0.15), ("pan2", "lfo2", -0.15), ("pan3", "lfo2", 0.12),
    ("pan4", "lfo2", -0.12), ("level1", "lfo2", 0.08)])

P["lead"] = (merge(
    osc(1, SAW, 0, 0, -4, voices=2, detune=0.08, spread=30), osc(2, SQUARE, 0, 0.04, -7, pw=0.42), off(3, 12),
    osc(4, SAW, 12, -0.03, -16),
    lfo(1, L_SINE, 5.5, 0.8), lfo(2, L_TRI, 0.35, 1.0), modenv(1, 0.0, 0.35, 20, 0.2), modenv(2, 0.6, 0.1, 100, 0.3),
    amp(0.005, 0.2, 85, 0.25, velocity=60), filt(LP, 76, 2.2, 0.35, 50, 30, 24, 0.005, 0.4, 40, 0.25),
    delay(0.75, -14, 0.15, crossfeed=-20), reverb(0.35, 0.12), voice(LEGATO, 1, 0.05, -6)), [
    ("fineTune1", "lfo1", 0.02), ("fineTune2", "lfo1", 0.02), ("fineTune4", "lfo1", 0.02),
    ("filterFreq", "env1", 0.12), ("filterFreq", "midiVelocity", 0.08), ("filterFreq", "cc74", 0.2),
    ("pulseWidth2", "lfo2", 0.15), ("fineTune1", "cc1", 0.05), ("delayMix", "cc93", 0.1)])

P["lead_simple"] = (merge(
    osc(1, SAW, 0, 0, -4), off(2), off(3, 12), off(4, 24),
    lfo(1, L_SINE, 5.0, 1.0),
    amp(0.003, 0.1, 90, 0.15, velocity=50), filt(LP, 88, 1.0, 0.15, 40, 0, 12, 0.003, 0.25, 60, 0.15),
    voice(MONO, 1, 0.0, -6)), [
    ("fineTune1", "lfo1", 0.015), ("filterFreq", "cc74", 0.2), ("fineTune1", "cc1", 0.04)])

P["synth"] = (merge(
    osc(1, SAW, 0, 0, -6, voices=4, detune=0.14, spread=0), osc(2, SAW, -12, 0, -9, voices=2, detune=0.08),
    osc(3, SQUARE, 12, 0.05, -18), osc(4, SINE, 24, 0, -100),
    lfo(1, L_SINE, 4.8, 0.6),
    amp(0.01, 0.4, 70, 0.35, velocity=70),
    filt(LP, 84, 1.4, 0.3, 30, 0, 24, 0.005, 0.6, 35, 0.3),
    {"chorusOn": "1", "reverbOn": "1"}, voice(POLY, 16, 0, -7)), [
    ("filterFreq", "cc1", "-0.3156406283378601"), ("fineTune1", "lfo1", "0.04657812789082527")])

P["pad"] = (merge(
    osc(1, SAW, 0, 0, -8, voices=4, detune=0.18, spread=70), osc(2, SAW, 0, 0.07, -10, voices=3, detune=0.12,
                                                                       spread=50, pan=-0.3),
    osc(3, TRI, 12, -0.05, -14, pan=0.3), off(4, 24),
    amp(0.9, 1.0, 85, 1.6, velocity=40), filt(LP, 80, 0.8, 0.12, 30, 0, 12, 1.2, 1.5, 70, 1.6),
    chorus(0.4, 5.0, 0.35, 1.0), reverb(0.72, 0.3, 0.6, 1.0), voice(POLY, 24, 0, -6)), [])

P["cosmic_drift_pad"] = (merge(
    osc(1, SAW, 0, 0, -9, voices=5, detune=0.22, spread=90), osc(2, TRI, 7, 0.03, -12, pan=0.4),
    osc(3, SINE, 19, -0.04, -18, pan=-0.4), osc(4, NOISE, 0, 0, -34),
    lfo(1, L_SINE, 0.12, 1.0), lfo(2, L_RANDOM, 0.35, 0.7),
    modenv(1, 1.8, 1.5, 60, 1.5),
    amp(0.8, 1.2, 80, 1.8, velocity=30), filt(LP, 76, 1.8, 0.2, 20, 0, 12, 2.0, 2.0, 60, 1.8),
    chorus(0.25, 7.0, 0.4, 1.0), delay(0.75, -14, 0.2, crossfeed=-16), reverb(0.78, 0.32, 0.4, 1.0),
    voice(POLY, 16, 0, -3)), [
    ("filterFreq", "lfo1", 0.12), ("filterFreq", "env1", 0.08), ("pan2", "lfo2", 0.3), ("pan3", "lfo2", -0.3),
    ("fineTune2", "lfo2", 0.02), ("level4", "lfo1", 0.08), ("reverbMix", "cc91", 0.15),
    ("chorusMix", "cc93", 0.1)])

P["vintage_string_pad"] = (merge(
    osc(1, SAWDOWN, 0, 0, -8, voices=3, detune=0.1, spread=60), osc(2, SAWDOWN, 12, -0.06, -13, voices=2,
                                                                        detune=0.08, spread=60),
    off(3, 12), off(4, 24),
    lfo(1, L_TRI, 5.2, 0.6), lfo(2, L_SINE, 0.25, 1.0),
    amp(0.45, 0.8, 90, 1.2, velocity=50), filt(LP, 92, 0.6, 0.05, 40, 10, 12, 0.5, 1.0, 80, 1.2),
    chorus(0.7, 6.0, 0.5, 1.0), reverb(0.65, 0.25, 0.7, 0.9), voice(POLY, 24, 0, -6)), [
    ("fineTune1", "lfo1", 0.012), ("fineTune2", "lfo1", -0.012), ("pan1", "lfo2", 0.2), ("pan2", "lfo2", -0.2),
    ("filterFreq", "cc74", 0.18), ("reverbMix", "cc91", 0.12)])

P["glass_shimmer_pad"] = (merge(
    osc(1, SINE, 0, 0, -8), osc(2, TRI, 12, 0.04, -12, voices=3, detune=0.06, spread=80),
    osc(3, SINE, 24, -0.03, -18, pan=0.5), osc(4, SINE, 31, 0.05, -24, pan=-0.5),
    lfo(1, L_SINE, 0.3, 1.0), lfo(2, L_TRI, 3.5, 0.5),
    amp(0.7, 1.0, 85, 1.6, velocity=35), filt(HP, 50, 0.9, 0.0, 0, 0, 12, 0.01, 0.3, 80, 1.0),
    chorus(0.5, 4.0, 0.4, 1.0), delay(0.75, -15, 0.18, crossfeed=-18), reverb(0.8, 0.35, 0.25, 1.0),
    voice(POLY, 24, 0, -4)), [
    ("level3", "lfo1", 0.1), ("level4", "lfo1", -0.1), ("pan3", "lfo1", 0.3), ("pan4", "lfo1", -0.3),
    ("fineTune2", "lfo2", 0.01), ("reverbMix", "cc91", 0.15), ("chorusMix", "cc93", 0.1)])

P["warm_analog_pad"] = (merge(
    osc(1, SAW, 0, -0.04, -8, voices=2, detune=0.09, spread=40), osc(2, SQUARE, 0, 0.05, -10, pw=0.4, voices=2,
                                                                         detune=0.07, spread=40),
    osc(3, SINE, -12, 0, -12), off(4, 24),
    lfo(1, L_TRI, 0.18, 1.0), lfo(2, L_SINE, 0.07, 1.0),
    amp(0.6, 0.9, 80, 1.4, velocity=40), filt(LP, 70, 1.1, 0.18, 35, 15, 24, 0.8, 1.4, 55, 1.4),
    chorus(0.35, 4.5, 0.3, 0.8), reverb(0.6, 0.22, 0.75, 0.8), voice(POLY, 16, 0, -5)), [
    ("pulseWidth2", "lfo1", 0.18), ("filterFreq", "lfo2", 0.04), ("fineTune1", "lfo2", 0.01),
    ("fineTune2", "lfo2", -0.01), ("filterFreq", "cc74", 0.2), ("reverbMix", "cc91", 0.1)])

P["evolving_texture_pad"] = (merge(
    osc(1, SAW, 0, 0, -9, voices=3, detune=0.15, spread=80), osc(2, SQUARE, 7, 0.02, -13, pw=0.3),
    osc(3, TRI, 12, -0.03, -14, voices=2, detune=0.1, spread=100), osc(4, NOISE, 0, 0, -36),
    lfo(1, L_SINE, 0.09, 1.0), lfo(2, L_TRI, 0.23, 1.0),
    modenv(1, 2.5, 2.0, 40, 1.5), modenv(2, 0.1, 3.0, 0, 1.0),
    amp(1.5, 1.5, 80, 2.0, velocity=30), filt(LP, 66, 2.6, 0.2, 30, 0, 24, 2.0, 2.5, 50, 2.0),
    chorus(0.2, 8.0, 0.4, 1.0), delay(0.75, -14, 0.18, crossfeed=-18), reverb(0.75, 0.3, 0.5, 1.0),
    voice(POLY, 16, 0, 0)), [
    ("filterFreq", "lfo1", 0.14), ("filterFreq", "env1", 0.1), ("pulseWidth2", "lfo2", 0.25),
    ("level2", "lfo1", -0.12), ("level3", "lfo1", 0.12), ("pan2", "lfo2", 0.35), ("pan3", "lfo2", -0.35),
    ("filterResonance", "env2", 0.1), ("lfoRate1", "env1", 0.1), ("reverbMix", "cc91", 0.1),
    ("delayMix", "cc93", 0.1)])

P["vocal_chorus_pad"] = (merge(
    osc(1, SAW, 0, 0, -9, voices=4, detune=0.12, spread=80), osc(2, SQUARE, 0, 0.05, -12, pw=0.35, voices=2,
                                                                         detune=0.08),
    osc(3, SINE, 12, -0.04, -16), off(4, 24),
    lfo(1, L_SINE, 5.0, 0.5), lfo(2, L_SINE, 0.15, 1.0),
    amp(0.5, 0.8, 85, 1.5, velocity=40), filt(LP, 79, 3.0, 0.08, 30, 0, 12, 0.6, 1.0, 70, 1.5),
    chorus(0.6, 7.0, 0.5, 1.0), reverb(0.7, 0.3, 0.4, 1.0), voice(POLY, 20, 0, -6)), [
    ("fineTune1", "lfo1", 0.01), ("fineTune2", "lfo1", 0.012), ("filterFreq", "lfo2", 0.05),
    ("pulseWidth2", "lfo2", 0.2), ("pan1", "lfo2", 0.15), ("pan2", "lfo2", -0.15), ("filterFreq", "cc74", 0.15),
    ("chorusMix", "cc93", 0.1)])

P["glass_shard_lead"] = (merge(
    osc(1, SQUARE, 0, 0, -8, pw=0.12), osc(2, SINE, 24, 0.07, -14), osc(3, TRI, 31, -0.08, -20), off(4, 24),
    lfo(1, L_SINE, 6.0, 0.7),
    amp(0.002, 0.25, 60, 0.3, velocity=70), filt(HP, 60, 3.5, 0.2, 30, 0, 12, 0.002, 0.15, 0, 0.2),
    delay(0.5, -14, 0.15, crossfeed=-20), reverb(0.5, 0.18, 0.2, 1.0), voice(MONO, 1, 0.03, -5)), [
    ("fineTune1", "lfo1", 0.015), ("fineTune2", "lfo1", 0.015), ("pulseWidth1", "env1", 0.2),
    ("filterFreq", "cc74", 0.15), ("level3", "midiVelocity", 0.1)])

P["velvet_scream"] = (merge(
    osc(1, SAW, 0, 0, -6, voices=3, detune=0.1, spread=50), osc(2, SAW, 12, 0.1, -12), off(3, 12), off(4, 24),
    amp(0.01, 0.3, 90, 0.3, velocity=40), filt(LP, 82, 9.0, 0.25, 50, 20, 24, 0.05, 0.5, 60, 0.3),
    dist(0.45), delay(0.75, -14, 0.12, crossfeed=-20), reverb(0.4, 0.15), voice(LEGATO, 1, 0.08, -9)), [])

P["neon_siren"] = (merge(
    osc(1, SQUARE, 0, 0, -8, pw=0.5), osc(2, SAW, 7, 0.05, -12), off(3, 12), off(4, 24),
    lfo(1, L_TRI, 2.5, 1.0),
    amp(0.01, 0.2, 95, 0.25, velocity=30), filt(BP, 88, 4.0, 0.0, 60, 0, 12, 0.01, 0.2, 100, 0.2),
    chorus(1.2, 3.0, 0.25), reverb(0.45, 0.2), voice(MONO, 1, 0.15, -4)), [])

P["laser_whistle"] = (merge(
    osc(1, SINE, 12, 0, -6), osc(2, TRI, 24, 0.02, -18), off(3, 12), off(4, 24),
    amp(0.02, 0.1, 100, 0.2, velocity=20), filt(LP, 120, 0.7, 0.0, 0, 0, 12, 0.01, 0.1, 100, 0.1),
    delay(0.25, -10, 0.2, crossfeed=-14), reverb(0.5, 0.15), voice(LEGATO, 1, 0.25, -4)), [])

P["digital_edge"] = (merge(
    osc(1, SQUARE, 0, 0, -8, pw=0.25), osc(2, SAWDOWN, 0, -0.12, -9), osc(3, SQUARE, -12, 0, -14, pw=0.5),
    off(4, 24),
    amp(0.001, 0.15, 80, 0.12, velocity=60), filt(LP, 96, 2.0, 0.25, 50, 20, 12, 0.001, 0.12, 30, 0.1),
    dist(0.25), delay(0.25, -16, 0.1, crossfeed=-10), voice(MONO, 1, 0, -9)), [])

P["synth_brass_1"] = (merge(
    osc(1, SAW, 0, 0, -7, voices=2, detune=0.08, spread=40), osc(2, SAW, 0, 0.06, -9), off(3, 12), off(4, 24),
    lfo(1, L_SINE, 5.2, 0.5),
    amp(0.04, 0.3, 80, 0.3, velocity=60), filt(LP, 64, 1.0, 0.42, 40, 30, 24, 0.08, 0.35, 45, 0.3),
    chorus(0.8, 2.0, 0.2), reverb(0.4, 0.15), voice(POLY, 16, 0, -6)), [
    ("fineTune1", "lfo1", 0.01), ("fineTune2", "lfo1", 0.01), ("filterFreq", "midiVelocity", 0.08),
    ("filterFreq", "cc74", 0.15), ("filterAmount", "cc1", 0.1)])

P["analog_brass"] = (merge(
    osc(1, SAW, 0, -0.03, -7), osc(2, SAW, 0, 0.05, -8), osc(3, SQUARE, -12, 0, -16, pw=0.45), off(4, 24),
    lfo(1, L_SINE, 5.0, 0.6), lfo(2, L_RANDOM, 0.5, 0.5),
    amp(0.06, 0.4, 75, 0.3, velocity=60), filt(LP, 60, 1.2, 0.45, 40, 35, 12, 0.1, 0.45, 40, 0.3),
    reverb(0.45, 0.15), voice(POLY, 12, 0, -6)), [
    ("fineTune1", "lfo1", 0.012), ("fineTune2", "lfo1", 0.012), ("fineTune1", "lfo2", 0.008),
    ("fineTune2", "lfo2", -0.008), ("filterFreq", "midiVelocity", 0.08), ("filterFreq", "cc74", 0.15)])

P["brassy_lead"] = (merge(
    osc(1, SAW, 0, 0, -5), osc(2, SQUARE, 12, 0.03, -13, pw=0.4), off(3, 12), off(4, 24),
    lfo(1, L_SINE, 5.6, 0.7),
    modenv(2, 0.5, 0.1, 100, 0.2),
    amp(0.02, 0.25, 85, 0.2, velocity=50), filt(LP, 68, 2.0, 0.4, 50, 25, 24, 0.05, 0.3, 50, 0.2),
    dist(0.1), delay(0.75, -14, 0.12), reverb(0.35, 0.12), voice(LEGATO, 1, 0.06, -7)), [
    ("fineTune1", "lfo1", 0.018), ("fineTune2", "lfo1", 0.018), ("filterFreq", "env2", 0.04),
    ("filterFreq", "midiVelocity", 0.1), ("filterFreq", "cc74", 0.15), ("fineTune1", "cc1", 0.04)])

P["poly_brass"] = (merge(
    osc(1, SAW, 0, 0, -8, voices=3, detune=0.1, spread=60), osc(2, SAW, -12, 0.04, -12), off(3, 12), off(4, 24),
    lfo(1, L_TRI, 0.4, 1.0),
    amp(0.03, 0.35, 80, 0.35, velocity=50), filt(LP, 66, 0.9, 0.38, 35, 25, 12, 0.07, 0.4, 50, 0.35),
    chorus(0.6, 3.5, 0.25, 0.9), reverb(0.5, 0.2), voice(POLY, 24, 0, -6)), [
    ("pan1", "lfo1", 0.1), ("filterFreq", "midiVelocity", 0.08), ("filterFreq", "cc74", 0.15),
    ("chorusMix", "cc93", 0.1), ("reverbMix", "cc91", 0.1)])

P["soft_brass_pad"] = (merge(
    osc(1, SAW, 0, 0, -9, voices=3, detune=0.09, spread=70), osc(2, TRI, 0, 0.05, -10), osc(3, SAW, 12, -0.05, -20),
    off(4, 24),
    lfo(1, L_SINE, 4.6, 0.4), lfo(2, L_SINE, 0.2, 1.0),
    amp(0.35, 0.8, 85, 1.2, velocity=40), filt(LP, 63, 0.8, 0.3, 35, 20, 12, 0.5, 0.9, 60, 1.2),
    chorus(0.5, 4.0, 0.35, 1.0), reverb(0.65, 0.26, 0.6, 1.0), voice(POLY, 20, 0, -5)), [
    ("fineTune1", "lfo1", 0.01), ("fineTune3", "lfo1", -0.01), ("pan1", "lfo2", 0.15), ("pan3", "lfo2", -0.2),
    ("filterFreq", "lfo2", 0.03), ("filterFreq", "cc74", 0.15), ("reverbMix", "cc91", 0.1)])

P["layered_brass"] = (merge(
    osc(1, SAW, 0, 0, -8, voices=2, detune=0.07, spread=40), osc(2, SAW, 12, 0.04, -12, voices=2, detune=0.06,
                                                                         spread=40),
    osc(3, SQUARE, -12, -0.02, -13, pw=0.45), osc(4, SAWDOWN, 7, 0.03, -22),
    lfo(1, L_SINE, 5.0, 0.5),
    amp(0.05, 0.4, 80, 0.35, velocity=55), filt(LP, 64, 1.1, 0.4, 40, 30, 24, 0.09, 0.4, 45, 0.35),
    chorus(0.7, 2.5, 0.2), reverb(0.5, 0.18), voice(POLY, 16, 0, -7)), [
    ("fineTune1", "lfo1", 0.01), ("fineTune2", "lfo1", 0.01), ("fineTune3", "lfo1", 0.01),
    ("filterFreq", "midiVelocity", 0.08), ("filterFreq", "cc74", 0.15), ("level4", "cc1", 0.1)])

P["stab_brass"] = (merge(
    osc(1, SAW, 0, 0, -7, voices=2, detune=0.08, spread=50), osc(2, SAW, 12, -0.04, -11), off(3, 12), off(4, 24),
    amp(0.005, 0.22, 0, 0.15, velocity=70), filt(LP, 62, 1.4, 0.5, 40, 30, 24, 0.005, 0.18, 10, 0.15),
    reverb(0.45, 0.16), voice(POLY, 16, 0, -1)), [
    ("filterFreq", "midiVelocity", 0.1), ("filterFreq", "cc74", 0.15), ("filterAmount", "cc1", 0.1),
    ("reverbMix", "cc91", 0.1)])

P["bright_brass"] = (merge(
    osc(1, SAW, 0, 0, -6, voices=2, detune=0.06, spread=40), osc(2, SAW, 0, 0.07, -8), osc(3, SAW, 12, 0, -16),
    off(4, 24),
    lfo(1, L_SINE, 5.4, 0.6),
    amp(0.03, 0.3, 85, 0.3, velocity=50), filt(LP, 80, 1.3, 0.3, 50, 20, 12, 0.05, 0.3, 60, 0.3),
    dist(0.06), reverb(0.4, 0.14), voice(POLY, 16, 0, -8)), [
    ("fineTune1", "lfo1", 0.012), ("fineTune2", "lfo1", 0.012), ("filterFreq", "midiVelocity", 0.08),
    ("filterFreq", "cc74", 0.12), ("distortion", "midiVelocity", 0.05)])

P["fm_brass"] = (merge(
    osc(1, SINE, 0, 0, -6), osc(2, SINE, 12, 0.01, -9), osc(3, TRI, 19, -0.02, -15), osc(4, SAW, 0, 0.04, -14),
    amp(0.05, 0.4, 80, 0.3, velocity=60), filt(LP, 74, 1.0, 0.35, 50, 30, 12, 0.06, 0.4, 50, 0.3),
    reverb(0.4, 0.15), voice(POLY, 16, 0, -6)), [])

P["muted_brass"] = (merge(
    osc(1, SAW, 0, 0, -6), osc(2, SQUARE, 0, 0.05, -12, pw=0.35), off(3, 12), off(4, 24),
    amp(0.04, 0.3, 70, 0.25, velocity=60), filt(BP, 72, 2.5, 0.15, 40, 20, 12, 0.05, 0.3, 50, 0.25),
    reverb(0.3, 0.12, 0.7), voice(POLY, 16, 0, -3)), [])

P["digital_keys"] = (merge(
    osc(1, SQUARE, 0, 0, -8, pw=0.3), osc(2, SINE, 12, 0.02, -10), osc(3, TRI, 24, 0, -20), off(4, 24),
    lfo(1, L_SINE, 4.0, 0.5),
    modenv(1, 0.001, 0.4, 0, 0.3),
    amp(0.002, 0.9, 35, 0.4, velocity=80), filt(LP, 84, 0.9, 0.25, 50, 40, 12, 0.001, 0.5, 20, 0.4),
    chorus(0.9, 2.5, 0.25), reverb(0.45, 0.16), voice(POLY, 24, 0, -6)), [
    ("pulseWidth1", "env1", 0.2), ("fineTune2", "lfo1", 0.008), ("filterFreq", "midiVelocity", 0.1),
    ("filterFreq", "cc74", 0.15), ("level3", "midiVelocity", 0.1), ("chorusMix", "cc93", 0.1)])

P["ep_soft"] = (merge(
    osc(1, SINE, 0, 0, -6), osc(2, SINE, 12, 0.01, -16), osc(3, TRI, 0, -0.03, -18), off(4, 24),
    lfo(1, L_SINE, 4.5, 1.0), lfo(2, L_SINE, 4.5, 1.0),
    modenv(1, 0.001, 0.3, 0, 0.2),
    amp(0.003, 1.5, 30, 0.4, velocity=80), filt(LP, 92, 0.7, 0.1, 40, 30, 12, 0.001, 0.6, 40, 0.4),
    chorus(0.6, 2.0, 0.2, 0.9), reverb(0.45, 0.15, 0.6), voice(POLY, 24, 0, -4)), [
    ("level2", "env1", 0.15), ("level2", "midiVelocity", 0.1), ("pan1", "lfo1", 0.2), ("pan3", "lfo2", -0.2),
    ("filterFreq", "midiVelocity", 0.08), ("filterFreq", "cc74", 0.12), ("chorusMix", "cc93", 0.1)])

P["pluck_synth_1"] = (merge(
    osc(1, SAW, 0, 0, -7, voices=2, detune=0.06, spread=50), osc(2, SQUARE, 12, 0.04, -13, pw=0.4), off(3, 12),
    off(4, 24),
    amp(0.001, 0.35, 0, 0.2, velocity=70), filt(LP, 66, 2.0, 0.5, 50, 30, 24, 0.001, 0.2, 0, 0.2),
    delay(0.75, -14, 0.15, crossfeed=-20), reverb(0.45, 0.15), voice(POLY, 24, 0, -2)), [
    ("filterFreq", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.1), ("filterFreq", "cc74", 0.15),
    ("delayMix", "cc93", 0.1), ("reverbMix", "cc91", 0.1), ("filterDecay", "cc1", 0.1)])

P["fm_pluck"] = (merge(
    osc(1, SINE, 0, 0, -5), osc(2, SINE, 19, 0.02, -12), osc(3, SINE, 28, -0.03, -18), osc(4, TRI, 12, 0, -16),
    lfo(1, L_SINE, 5.0, 0.4), lfo(2, L_TRI, 0.3, 1.0),
    modenv(1, 0.001, 0.15, 0, 0.1), modenv(2, 0.001, 0.4, 0, 0.2),
    amp(0.001, 0.45, 0, 0.25, velocity=70), filt(LP, 100, 0.8, 0.2, 40, 30, 12, 0.001, 0.25, 0, 0.2),
    delay(0.5, -14, 0.12, crossfeed=-20), reverb(0.4, 0.14), voice(POLY, 24, 0, -5)), [
    ("level2", "env1", 0.3), ("level3", "env1", 0.35), ("level4", "env2", 0.15), ("level2", "midiVelocity", 0.1),
    ("level3", "midiVelocity", 0.1), ("fineTune2", "lfo1", 0.01), ("pan2", "lfo2", 0.25), ("pan3", "lfo2", -0.25),
    ("filterFreq", "cc74", 0.12), ("delayMix", "cc93", 0.1), ("reverbMix", "cc91", 0.1)])

# From here on every patch is wired for expression: per-oscillator vibrato and drift, the usual
# controllers, velocity and key scaling.

P["classic_bell_key"] = (merge(
    osc(1, SINE, 0, 0, -6), osc(2, SINE, 12, 0.0, -14),
    # Inharmonic partials: ratios of about 2.76 and 5.40 over the fundamental.
    osc(3, SINE, 17, 0.57, -16), osc(4, SINE, 29, 0.21, -22),
    lfo(1, L_SINE, 5.0, 0.3), lfo(2, L_SINE, 0.4, 1.0),
    modenv(1, 0.001, 0.8, 0, 0.6), modenv(2, 0.001, 2.0, 0, 1.0),
    amp(0.001, 3.0, 0, 1.5, velocity=70), filt(LP, 118, 0.7, 0.0, 20, 20, 12, 0.001, 1.0, 100, 1.0),
    chorus(0.4, 2.5, 0.2, 1.0), reverb(0.6, 0.25, 0.3, 1.0), voice(POLY, 32, 0, -4)),
    vibrato(0.004) + autopan([0.05, -0.1, 0.2, -0.25]) + [
        ("level3", "env1", 0.2), ("level4", "env1", 0.25), ("level2", "env2", 0.1), ("level3", "midiVelocity", 0.08),
        ("level4", "midiVelocity", 0.1), ("filterFreq", "midiVelocity", 0.05)] + expression())

P["synth_piano"] = (merge(
    osc(1, TRI, 0, 0, -6), osc(2, SAW, 0, 0.03, -14), osc(3, SINE, 12, -0.01, -16), osc(4, SINE, 24, 0.02, -26),
    lfo(1, L_SINE, 4.5, 0.3), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.001, 0.25, 0, 0.2),
    amp(0.002, 2.0, 10, 0.45, velocity=85), filt(LP, 80, 0.8, 0.35, 60, 50, 12, 0.001, 0.8, 20, 0.4),
    reverb(0.5, 0.18, 0.6, 0.8), voice(POLY, 32, 0, -4)),
    vibrato(0.003, (1, 2, 3)) + autopan([0.05, -0.05, 0.1, -0.1]) + [
        ("level2", "env1", 0.12), ("level4", "env1", 0.2), ("filterFreq", "midiVelocity", 0.1),
        ("filterAmount", "midiVelocity", 0.05), ("level2", "midiVelocity", 0.08), ("ampRelease", "cc64", 0.05)]
    + expression())

P["short_pluck"] = (merge(
    osc(1, SAW, 0, 0, -6), osc(2, SQUARE, 0, 0.05, -12, pw=0.3), osc(3, SINE, -12, 0, -14), off(4, 24),
    lfo(1, L_SINE, 5.0, 0.3), lfo(2, L_TRI, 0.5, 1.0),
    modenv(1, 0.001, 0.06, 0, 0.05),
    amp(0.001, 0.14, 0, 0.08, velocity=70), filt(LP, 70, 2.5, 0.45, 50, 30, 24, 0.001, 0.08, 0, 0.08),
    reverb(0.3, 0.12), voice(POLY, 24, 0, 1)),
    vibrato(0.003, (1, 2, 3)) + autopan([0.1, -0.1, 0.05]) + [
        ("filterFreq", "env1", 0.05), ("filterFreq", "midiVelocity", 0.08), ("filterAmount", "midiVelocity", 0.1),
        ("pulseWidth2", "lfo2", 0.15), ("ampDecay", "cc1", 0.05)] + expression(chorus=0))

P["glass_keys"] = (merge(
    osc(1, SINE, 0, 0, -7), osc(2, TRI, 12, 0.03, -12),
    # Glassy inharmonic partials.
    osc(3, SINE, 22, 0.42, -18), osc(4, SINE, 31, -0.31, -24),
    lfo(1, L_SINE, 5.2, 0.3), lfo(2, L_SINE, 0.35, 1.0),
    modenv(1, 0.001, 0.5, 0, 0.4),
    amp(0.001, 2.2, 15, 1.0, velocity=70), filt(LP, 116, 0.8, 0.0, 20, 20, 12, 0.001, 0.5, 100, 0.5),
    chorus(0.5, 3.0, 0.25, 1.0), delay(0.5, -16, 0.1, crossfeed=-16), reverb(0.6, 0.22, 0.3, 1.0),
    voice(POLY, 32, 0, -4)),
    vibrato(0.004) + autopan([0.1, -0.1, 0.3, -0.3]) + [
        ("level3", "env1", 0.2), ("level4", "env1", 0.25), ("level3", "midiVelocity", 0.08),
        ("filterFreq", "midiVelocity", 0.05)] + expression() + [("delayMix", "cc1", 0.1)])

P["hard_attack_keys"] = (merge(
    osc(1, SQUARE, 0, 0, -8, pw=0.45), osc(2, SAW, 12, 0.02, -13), osc(3, NOISE, 0, 0, -30), off(4, 24),
    lfo(1, L_SINE, 4.8, 0.3), lfo(2, L_TRI, 0.4, 1.0),
    modenv(1, 0.001, 0.02, 0, 0.02),
    amp(0.001, 1.2, 25, 0.3, velocity=90), filt(LP, 90, 1.2, 0.3, 50, 40, 12, 0.001, 0.3, 30, 0.3),
    dist(0.08), reverb(0.35, 0.12), voice(POLY, 24, 0, -6)),
    vibrato(0.003, (1, 2)) + autopan([0.05, -0.1]) + [
        ("level3", "env1", 0.6), ("filterFreq", "env1", 0.08), ("filterFreq", "midiVelocity", 0.12),
        ("filterAmount", "midiVelocity", 0.08), ("level2", "midiVelocity", 0.1), ("distortion", "midiVelocity", 0.06),
        ("pulseWidth1", "lfo2", 0.1)] + expression())

P["soft_wurli"] = (merge(
    osc(1, TRI, 0, 0, -6), osc(2, SQUARE, 0, 0.02, -22, pw=0.35), osc(3, SINE, 12, -0.02, -18), off(4, 24),
    lfo(1, L_SINE, 5.5, 0.6), lfo(2, L_SINE, 5.5, 1.0),
    modenv(1, 0.001, 0.2, 0, 0.2),
    amp(0.004, 1.6, 30, 0.35, velocity=80), filt(LP, 84, 0.8, 0.2, 50, 40, 12, 0.002, 0.6, 40, 0.35),
    chorus(0.8, 2.0, 0.15), reverb(0.4, 0.14, 0.6), voice(POLY, 24, 0, -4)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.25, -0.25, 0.15]) + [
        ("level2", "env1", 0.1), ("level2", "midiVelocity", 0.15), ("filterFreq", "midiVelocity", 0.1),
        ("level1", "lfo2", 0.03), ("ampRelease", "cc64", 0.05)] + expression())

P["hard_wurli"] = (merge(
    osc(1, TRI, 0, 0, -6), osc(2, SQUARE, 0, 0.02, -14, pw=0.3), osc(3, SAW, 12, -0.02, -20), off(4, 24),
    lfo(1, L_SINE, 5.8, 0.6), lfo(2, L_SINE, 5.8, 1.0),
    modenv(1, 0.001, 0.15, 0, 0.15),
    amp(0.002, 1.3, 30, 0.3, velocity=85), filt(LP, 92, 1.2, 0.25, 50, 45, 12, 0.001, 0.4, 40, 0.3),
    dist(0.22), reverb(0.35, 0.12, 0.6), voice(POLY, 24, 0, -6)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.2, -0.2, 0.1]) + [
        ("level2", "env1", 0.15), ("level2", "midiVelocity", 0.2), ("filterFreq", "midiVelocity", 0.12),
        ("distortion", "midiVelocity", 0.15), ("level1", "lfo2", 0.04), ("ampRelease", "cc64", 0.05)] + expression())

P["analog_pluck"] = (merge(
    osc(1, SAW, 0, -0.03, -7), osc(2, SAW, 0, 0.04, -8), osc(3, SQUARE, -12, 0, -16, pw=0.4), off(4, 24),
    lfo(1, L_SINE, 4.8, 0.3), lfo(2, L_RANDOM, 0.8, 0.5),
    modenv(1, 0.001, 0.2, 0, 0.15),
    amp(0.002, 0.45, 0, 0.25, velocity=70), filt(LP, 60, 3.0, 0.55, 50, 35, 24, 0.001, 0.25, 0, 0.2),
    delay(0.5, -14, 0.12, crossfeed=-20), reverb(0.4, 0.14), voice(POLY, 16, 0, -6)),
    vibrato(0.003, (1, 2, 3)) + drift([0.01, -0.01], "lfo2") + [
        ("filterFreq", "env1", 0.04), ("filterFreq", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.1),
        ("filterResonance", "cc1", 0.1), ("pan1", "lfo2", 0.1), ("pan2", "lfo2", -0.1)] + expression() +
    [("delayMix", "cc1", 0.05)])

# Basses: low, punchy, mono where a bass line wants it.

P["bass"] = (None, [])  # the short form, written out below

P["sub_bass"] = (merge(
    osc(1, SINE, -12, 0, -3), osc(2, TRI, -12, 0.01, -18), off(3, 12), off(4, 24),
    lfo(1, L_SINE, 4.0, 0.2), lfo(2, L_SINE, 0.2, 1.0),
    modenv(1, 0.001, 0.04, 0, 0.03),
    amp(0.004, 0.3, 90, 0.12, velocity=40), filt(LP, 58, 0.7, 0.0, 0, 0, 24, 0.001, 0.1, 100, 0.1),
    voice(MONO, 1, 0.02, -4)),
    vibrato(0.002, (1, 2)) + [
        ("fineTune1", "env1", 0.02), ("level2", "midiVelocity", 0.15), ("level2", "cc1", 0.2),
        ("filterFreq", "midiVelocity", 0.05), ("filterFreq", "midiNoteNum", 0.05), ("filterFreq", "cc74", 0.15),
        ("level1", "env1", 0.03), ("filterResonance", "cc1", 0.05), ("ampRelease", "cc64", 0.03),
        ("legato", "cc1", 0.03), ("ampDecay", "cc73", 0.05), ("level2", "lfo2", 0.02)])

P["deep_mono_bass"] = (merge(
    osc(1, SAW, -12, 0, -6), osc(2, SQUARE, -24, 0.02, -8, pw=0.5), osc(3, SINE, -12, 0, -10), off(4, 24),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_TRI, 0.25, 1.0),
    modenv(1, 0.001, 0.12, 0, 0.1),
    amp(0.003, 0.5, 80, 0.15, velocity=50), filt(LP, 50, 1.6, 0.4, 30, 30, 24, 0.002, 0.25, 15, 0.15),
    dist(0.05), voice(MONO, 1, 0.04, -6)),
    vibrato(0.002, (1, 2, 3)) + [
        ("filterFreq", "env1", 0.05), ("filterFreq", "midiVelocity", 0.08), ("filterAmount", "midiVelocity", 0.08),
        ("filterResonance", "cc1", 0.1), ("filterFreq", "cc74", 0.15), ("distortion", "midiVelocity", 0.05),
        ("pulseWidth2", "lfo2", 0.1), ("level3", "cc1", 0.05), ("filterFreq", "lfo2", 0.01),
        ("ampRelease", "cc64", 0.03), ("legato", "cc1", 0.02)])

P["punchy_bass"] = (merge(
    osc(1, SAW, -12, 0, -6), osc(2, SQUARE, -12, 0.03, -9, pw=0.4), osc(3, SINE, -24, 0, -8), osc(4, NOISE, 0, 0, -30),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_TRI, 0.3, 1.0),
    modenv(1, 0.001, 0.03, 0, 0.02), modenv(2, 0.001, 0.08, 0, 0.05),
    amp(0.001, 0.25, 55, 0.1, velocity=80), filt(LP, 55, 1.8, 0.5, 30, 40, 24, 0.001, 0.15, 10, 0.1),
    dist(0.12), voice(MONO, 1, 0, -6)),
    vibrato(0.002, (1, 2, 3)) + [
        ("level4", "env1", 0.7), ("tune3", "env2", 0.04), ("filterFreq", "env2", 0.05),
        ("filterFreq", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.1), ("distortion", "midiVelocity", 0.1),
        ("filterFreq", "cc74", 0.15), ("filterResonance", "cc1", 0.1), ("pulseWidth2", "lfo2", 0.1),
        ("ampDecay", "cc73", 0.05), ("level2", "cc1", 0.05)])

P["warm_low_end"] = (merge(
    osc(1, TRI, -12, 0, -5), osc(2, SAW, -12, 0.05, -14), osc(3, SINE, -24, 0, -9), off(4, 24),
    lfo(1, L_SINE, 4.0, 0.2), lfo(2, L_SINE, 0.15, 1.0),
    modenv(1, 0.001, 0.2, 0, 0.15),
    amp(0.008, 0.6, 85, 0.2, velocity=50), filt(LP, 54, 0.9, 0.2, 30, 20, 12, 0.005, 0.4, 40, 0.2),
    chorus(0.3, 2.0, 0.12, 0.5), voice(MONO, 1, 0.03, -5)),
    vibrato(0.002, (1, 2, 3)) + [
        ("filterFreq", "env1", 0.04), ("filterFreq", "midiVelocity", 0.06), ("level2", "midiVelocity", 0.1),
        ("fineTune2", "lfo2", 0.01), ("filterFreq", "lfo2", 0.01), ("filterFreq", "cc74", 0.15),
        ("level2", "cc1", 0.1), ("chorusMix", "cc93", 0.1), ("pan2", "lfo2", 0.05), ("level3", "cc1", -0.05)])

P["synth_bass_1"] = (merge(
    osc(1, SAW, -12, 0, -6, voices=2, detune=0.05, spread=20), osc(2, SQUARE, -12, -0.04, -9, pw=0.35),
    osc(3, SINE, -24, 0, -10), off(4, 24),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_TRI, 0.5, 1.0),
    modenv(1, 0.001, 0.15, 0, 0.1),
    amp(0.002, 0.35, 65, 0.14, velocity=70), filt(LP, 58, 2.4, 0.45, 35, 35, 24, 0.001, 0.2, 15, 0.14),
    voice(MONO, 1, 0.02, -6)),
    vibrato(0.002, (1, 2, 3)) + [
        ("filterFreq", "env1", 0.05), ("filterFreq", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.1),
        ("filterResonance", "cc1", 0.1), ("filterFreq", "cc74", 0.15), ("pulseWidth2", "lfo2", 0.15),
        ("pan1", "lfo2", 0.05), ("pan2", "lfo2", -0.05), ("level3", "cc1", 0.05), ("filterDecay", "cc73", 0.1),
        ("level2", "midiVelocity", 0.05), ("fineTune1", "lfo2", 0.005)])

P["fm_bass"] = (merge(
    osc(1, SINE, -12, 0, -4), osc(2, SINE, 0, 0.01, -12), osc(3, TRI, 7, -0.01, -20), osc(4, SINE, -24, 0, -12),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_SINE, 0.4, 1.0),
    modenv(1, 0.001, 0.12, 0, 0.1), modenv(2, 0.001, 0.3, 0, 0.15),
    amp(0.001, 0.5, 60, 0.12, velocity=70), filt(LP, 76, 0.8, 0.15, 40, 30, 12, 0.001, 0.2, 30, 0.12),
    dist(0.04), voice(MONO, 1, 0, -5)),
    vibrato(0.002) + [
        ("level2", "env1", 0.4), ("level3", "env2", 0.3), ("level2", "midiVelocity", 0.15),
        ("level3", "midiVelocity", 0.1), ("filterFreq", "midiVelocity", 0.06), ("filterFreq", "cc74", 0.12),
        ("pan2", "lfo2", 0.05), ("pan3", "lfo2", -0.05), ("level2", "cc1", 0.1), ("distortion", "cc1", 0.05)])

P["square_bass"] = (merge(
    osc(1, SQUARE, -12, 0, -7, pw=0.5), osc(2, SQUARE, -24, 0.02, -10, pw=0.3), off(3, 12), off(4, 24),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_TRI, 0.35, 1.0),
    modenv(1, 0.001, 0.1, 0, 0.08),
    amp(0.002, 0.4, 75, 0.12, velocity=60), filt(LP, 60, 1.5, 0.35, 35, 30, 24, 0.001, 0.2, 20, 0.12),
    voice(MONO, 1, 0.03, -6)),
    vibrato(0.002, (1, 2)) + [
        ("pulseWidth1", "lfo2", 0.08), ("pulseWidth2", "lfo2", -0.1), ("pulseWidth2", "env1", 0.2),
        ("filterFreq", "env1", 0.04), ("filterFreq", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.08),
        ("filterFreq", "cc74", 0.15), ("filterResonance", "cc1", 0.08), ("pan1", "lfo2", 0.04),
        ("pan2", "lfo2", -0.04), ("legato", "cc1", 0.03), ("level2", "cc1", 0.05)])

P["saw_bass"] = (merge(
    osc(1, SAW, -12, 0, -6), osc(2, SAW, -12, 0.08, -7), osc(3, SINE, -24, 0, -12), off(4, 24),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_TRI, 0.4, 1.0),
    modenv(1, 0.001, 0.12, 0, 0.1),
    amp(0.002, 0.4, 70, 0.13, velocity=65), filt(LP, 62, 2.0, 0.4, 40, 30, 24, 0.001, 0.25, 20, 0.13),
    voice(MONO, 1, 0.02, -7)),
    vibrato(0.002, (1, 2, 3)) + drift([0.006, -0.006], "lfo2") + [
        ("filterFreq", "env1", 0.05), ("filterFreq", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.1),
        ("filterFreq", "cc74", 0.15), ("filterResonance", "cc1", 0.1), ("pan1", "lfo2", 0.06),
        ("pan2", "lfo2", -0.06), ("filterDecay", "cc73", 0.1), ("level3", "cc1", 0.05)])

P["gritty_bass"] = (merge(
    osc(1, SAW, -12, 0, -6, voices=3, detune=0.1, spread=30), osc(2, SQUARE, -12, -0.05, -9, pw=0.25),
    osc(3, SINE, -24, 0, -10), osc(4, NOISE, 0, 0, -32),
    lfo(1, L_SINE, 4.5, 0.2), lfo(2, L_SAWDOWN, 2.0, 1.0),
    modenv(1, 0.001, 0.1, 0, 0.08), modenv(2, 0.001, 0.05, 0, 0.04),
    amp(0.002, 0.4, 75, 0.14, velocity=70), filt(LP, 62, 3.5, 0.45, 35, 35, 24, 0.001, 0.2, 25, 0.14),
    dist(0.4), voice(MONO, 1, 0.03, -10)),
    vibrato(0.002) + [
        ("filterFreq", "env1", 0.05), ("filterFreq", "lfo2", 0.04), ("filterFreq", "midiVelocity", 0.1),
        ("filterAmount", "midiVelocity", 0.1), ("filterFreq", "cc74", 0.15), ("filterResonance", "cc1", 0.1),
        ("distortion", "midiVelocity", 0.1), ("distortion", "cc1", 0.1), ("level4", "env2", 0.5),
        ("pulseWidth2", "lfo2", 0.15), ("pan1", "lfo2", 0.05), ("pan2", "lfo2", -0.05),
        ("level3", "cc1", 0.05), ("fineTune2", "lfo2", 0.004), ("filterDecay", "cc73", 0.1),
        ("ampRelease", "cc64", 0.03)])

# Plucked, struck and blown instruments.

P["harp"] = (merge(
    osc(1, TRI, 0, 0, -6), osc(2, SINE, 12, 0.01, -14), osc(3, SINE, 19, -0.01, -22), off(4, 24),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.001, 0.15, 0, 0.1),
    amp(0.002, 1.8, 0, 0.8, velocity=75), filt(LP, 88, 0.8, 0.25, 60, 40, 12, 0.001, 0.4, 0, 0.6),
    reverb(0.6, 0.25, 0.5, 1.0), voice(POLY, 32, 0, -4)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.05, -0.1, 0.15]) + [
        ("level2", "env1", 0.1), ("level3", "env1", 0.15), ("filterFreq", "midiVelocity", 0.08),
        ("filterAmount", "midiVelocity", 0.08), ("level2", "midiVelocity", 0.05), ("ampDecay", "cc1", 0.05),
        ("ampRelease", "cc64", 0.05)] + expression())

P["kalimba"] = (merge(
    osc(1, SINE, 0, 0, -5),
    # The tines' inharmonic overtones: about 5.9 and 7.8 times the fundamental.
    osc(2, SINE, 30, 0.7, -18), osc(3, SINE, 35, 0.5, -24), osc(4, NOISE, 0, 0, -34),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.001, 0.05, 0, 0.05), modenv(2, 0.001, 0.01, 0, 0.01),
    amp(0.001, 1.0, 0, 0.5, velocity=80), filt(LP, 112, 0.7, 0.0, 40, 30, 12, 0.001, 0.3, 100, 0.3),
    reverb(0.5, 0.2, 0.5, 0.9), voice(POLY, 32, 0, -4)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.05, -0.2, 0.2, -0.04]) + [
        ("level2", "env1", 0.3), ("level3", "env1", 0.35), ("level4", "env2", 0.6), ("level2", "midiVelocity", 0.1),
        ("filterFreq", "midiVelocity", 0.06)] + expression())

P["music_box"] = (merge(
    osc(1, SINE, 12, 0, -7),
    # A steel comb's partials: bright and inharmonic.
    osc(2, SINE, 36, -0.3, -18), osc(3, SINE, 33, -0.4, -24), osc(4, TRI, 24, 0.02, -22),
    lfo(1, L_SINE, 5.5, 0.2), lfo(2, L_SINE, 0.5, 1.0),
    modenv(1, 0.001, 0.1, 0, 0.1),
    amp(0.001, 1.6, 0, 1.0, velocity=60), filt(HP, 60, 0.7, 0.0, 0, 0, 12, 0.001, 0.2, 100, 0.2),
    chorus(0.3, 1.5, 0.15, 1.0), reverb(0.55, 0.22, 0.3, 1.0), voice(POLY, 32, 0, -4)),
    vibrato(0.002) + autopan([0.04, 0.2, -0.2, 0.1]) + [
        ("level2", "env1", 0.25), ("level3", "env1", 0.3), ("level4", "midiVelocity", 0.1),
        ("level2", "midiVelocity", 0.08)] + expression())

P["accordion"] = (merge(
    # Three reeds: one in tune, one sharp and one flat for the musette beat.
    osc(1, SAW, 0, 0, -9), osc(2, SQUARE, 0, 0.12, -11, pw=0.35), osc(3, SAW, 0, -0.1, -12), osc(4, SQUARE, 12, 0, -20),
    lfo(1, L_SINE, 5.0, 0.3), lfo(2, L_SINE, 0.6, 1.0),
    modenv(1, 0.05, 0.2, 80, 0.1),
    amp(0.06, 0.2, 90, 0.12, velocity=30), filt(LP, 90, 1.0, 0.0, 40, 20, 12, 0.05, 0.2, 80, 0.12),
    reverb(0.35, 0.12, 0.6), voice(POLY, 16, 0, -7)),
    vibrato(0.003) + autopan([0.05, 0.15, -0.15, -0.04]) + [
        ("level1", "lfo2", 0.03), ("level2", "lfo2", 0.03), ("filterFreq", "midiVelocity", 0.05),
        ("level4", "cc1", 0.1), ("filterFreq", "env1", 0.02), ("level3", "midiVelocity", 0.05)] + expression())

P["harmonica"] = (merge(
    osc(1, SQUARE, 0, 0, -8, pw=0.3), osc(2, SAW, 0, 0.03, -14), osc(3, NOISE, 0, 0, -32), off(4, 24),
    lfo(1, L_SINE, 5.5, 0.6), lfo(2, L_SINE, 4.0, 1.0),
    modenv(1, 0.08, 0.3, 40, 0.1), modenv(2, 0.01, 0.15, 0, 0.1),
    amp(0.04, 0.3, 85, 0.12, velocity=40), filt(BP, 84, 1.6, 0.1, 50, 20, 12, 0.05, 0.3, 70, 0.12),
    reverb(0.35, 0.12, 0.6), voice(LEGATO, 1, 0.03, -3)),
    vibrato(0.006, (1, 2)) + autopan([0.05, -0.05, 0.04]) + [
        ("level1", "lfo2", 0.03), ("level2", "lfo2", 0.03), ("filterFreq", "env1", 0.05),
        ("filterFreq", "lfo2", 0.01), ("level3", "env2", 0.2), ("level3", "midiVelocity", 0.05),
        ("filterFreq", "midiVelocity", 0.06), ("pulseWidth1", "lfo2", 0.05), ("fineTune1", "cc1", 0.02),
        ("fineTune2", "cc1", 0.02), ("pulseWidth1", "cc1", 0.05), ("ampAttack", "cc73", 0.05)] + expression())

P["flute"] = (merge(
    osc(1, SINE, 0, 0, -5), osc(2, TRI, 12, 0.01, -20), osc(3, NOISE, 0, 0, -30), off(4, 24),
    lfo(1, L_SINE, 5.0, 0.7), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.4, 0.2, 100, 0.2), modenv(2, 0.01, 0.2, 20, 0.1),
    amp(0.07, 0.2, 90, 0.2, velocity=40), filt(LP, 100, 0.7, 0.0, 40, 20, 12, 0.05, 0.2, 80, 0.2),
    reverb(0.5, 0.2, 0.5, 0.9), voice(LEGATO, 1, 0.04, -4)),
    vibrato(0.006, (1, 2)) + autopan([0.02, -0.02, 0.05]) + [
        ("level1", "lfo1", 0.02), ("level3", "env2", 0.15), ("level3", "midiVelocity", 0.05),
        ("fineTune1", "env1", 0.005), ("level2", "midiVelocity", 0.08), ("filterFreq", "midiVelocity", 0.05),
        ("fineTune1", "cc1", 0.02), ("level3", "cc1", 0.1), ("ampAttack", "cc73", 0.05)] + expression())

P["pan_flute"] = (merge(
    osc(1, SINE, 0, 0, -5), osc(2, SINE, 12, -0.02, -24), osc(3, NOISE, 0, 0, -24), off(4, 24),
    lfo(1, L_SINE, 4.6, 0.6), lfo(2, L_RANDOM, 6.0, 0.4),
    modenv(1, 0.001, 0.12, 0, 0.05), modenv(2, 0.3, 0.2, 100, 0.2),
    amp(0.03, 0.3, 85, 0.25, velocity=40), filt(BP, 90, 0.9, 0.0, 50, 10, 12, 0.01, 0.2, 80, 0.2),
    reverb(0.6, 0.25, 0.4, 1.0), voice(LEGATO, 1, 0.02, -2)),
    vibrato(0.005, (1, 2)) + autopan([0.02, -0.04, 0.1]) + [
        ("level3", "env1", 0.25), ("level3", "lfo2", 0.04), ("level1", "env2", 0.02), ("fineTune1", "env2", 0.004),
        ("level3", "midiVelocity", 0.05), ("filterFreq", "midiVelocity", 0.05), ("filterFreq", "lfo2", 0.01),
        ("fineTune1", "cc1", 0.02), ("level3", "cc1", 0.08), ("ampAttack", "cc73", 0.05), ("ampRelease", "cc64", 0.03),
        ("level2", "cc1", 0.05)] + expression())

P["oboe"] = (merge(
    osc(1, SQUARE, 0, 0, -9, pw=0.15), osc(2, SAW, 0, 0.02, -12), osc(3, SQUARE, 12, -0.02, -20, pw=0.2),
    osc(4, NOISE, 0, 0, -36),
    lfo(1, L_SINE, 5.2, 0.6), lfo(2, L_SINE, 0.4, 1.0),
    modenv(1, 0.12, 0.3, 60, 0.1), modenv(2, 0.01, 0.1, 0, 0.05),
    amp(0.05, 0.3, 90, 0.15, velocity=40), filt(BP, 86, 1.4, 0.05, 60, 20, 12, 0.06, 0.3, 80, 0.15),
    reverb(0.45, 0.18, 0.5), voice(LEGATO, 1, 0.03, -2)),
    vibrato(0.005, (1, 2, 3)) + autopan([0.02, -0.02, 0.05, -0.04]) + [
        ("filterFreq", "env1", 0.04), ("level4", "env2", 0.3), ("pulseWidth1", "lfo2", 0.03),
        ("level1", "lfo1", 0.02), ("filterFreq", "midiVelocity", 0.06), ("level3", "midiVelocity", 0.08),
        ("fineTune1", "cc1", 0.02), ("ampAttack", "cc73", 0.04)] + expression())

P["clarinet"] = (merge(
    # Odd harmonics: a square wave at the heart of it.
    osc(1, SQUARE, 0, 0, -8, pw=0.5), osc(2, SINE, 0, 0.01, -10), osc(3, SQUARE, 19, -0.01, -24, pw=0.5),
    osc(4, NOISE, 0, 0, -38),
    lfo(1, L_SINE, 4.8, 0.5), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.15, 0.3, 70, 0.1), modenv(2, 0.01, 0.1, 0, 0.05),
    amp(0.05, 0.3, 90, 0.15, velocity=40), filt(LP, 82, 0.9, 0.1, 50, 25, 12, 0.06, 0.4, 70, 0.15),
    reverb(0.45, 0.18, 0.55), voice(LEGATO, 1, 0.03, -2)),
    vibrato(0.004, (1, 2, 3)) + autopan([0.02, -0.02, 0.04, -0.04]) + [
        ("filterFreq", "env1", 0.04), ("level4", "env2", 0.3), ("level3", "midiVelocity", 0.1),
        ("filterFreq", "midiVelocity", 0.06), ("level1", "lfo1", 0.015), ("pulseWidth1", "lfo2", 0.02),
        ("fineTune1", "cc1", 0.02), ("ampAttack", "cc73", 0.04)] + expression())

P["sitar"] = (merge(
    osc(1, SAW, 0, 0, -8), osc(2, SQUARE, 0, 0.04, -12, pw=0.12),
    # The buzzing bridge and sympathetic strings.
    osc(3, SAW, 12, -0.03, -18), osc(4, NOISE, 0, 0, -32),
    lfo(1, L_SINE, 6.0, 0.5), lfo(2, L_TRI, 0.25, 1.0),
    modenv(1, 0.001, 0.5, 20, 0.3), modenv(2, 0.001, 0.04, 0, 0.03),
    amp(0.002, 2.0, 10, 0.6, velocity=70), filt(BP, 88, 4.5, 0.15, 50, 30, 12, 0.001, 0.6, 30, 0.5),
    dist(0.1), chorus(0.3, 1.5, 0.15, 1.0), reverb(0.5, 0.2, 0.5, 1.0), voice(POLY, 16, 0, -4)),
    vibrato(0.004, (1, 2, 3)) + autopan([0.05, -0.05, 0.2, -0.1]) + [
        ("filterFreq", "env1", 0.08), ("filterFreq", "lfo2", 0.02), ("level4", "env2", 0.4),
        ("pulseWidth2", "env1", 0.1), ("filterFreq", "midiVelocity", 0.06), ("fineTune1", "cc1", 0.03),
        ("level3", "cc1", 0.05)] + expression())

P["nylon_guitar"] = (merge(
    osc(1, TRI, 0, 0, -5), osc(2, SAW, 0, 0.02, -16), osc(3, SINE, 12, -0.01, -18), osc(4, NOISE, 0, 0, -34),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.001, 0.15, 0, 0.1), modenv(2, 0.001, 0.02, 0, 0.02),
    amp(0.002, 1.4, 0, 0.4, velocity=80), filt(LP, 78, 0.8, 0.3, 60, 40, 12, 0.001, 0.4, 0, 0.3),
    reverb(0.45, 0.17, 0.6, 0.9), voice(POLY, 12, 0, -4)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.05, -0.05, 0.1, -0.04]) + [
        ("level2", "env1", 0.1), ("level4", "env2", 0.4), ("filterFreq", "env1", 0.03),
        ("filterFreq", "midiVelocity", 0.08), ("filterAmount", "midiVelocity", 0.08), ("level2", "midiVelocity", 0.06),
        ("fineTune1", "cc1", 0.02), ("ampRelease", "cc64", 0.05)] + expression())

P["steel_guitar"] = (merge(
    osc(1, SAW, 0, 0, -8), osc(2, TRI, 12, 0.02, -12), osc(3, SINE, 19, -0.02, -20), osc(4, NOISE, 0, 0, -32),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.3, 1.0),
    modenv(1, 0.001, 0.1, 0, 0.08), modenv(2, 0.001, 0.015, 0, 0.015),
    amp(0.001, 1.6, 0, 0.45, velocity=75), filt(LP, 90, 1.0, 0.3, 60, 35, 12, 0.001, 0.5, 10, 0.35),
    chorus(0.5, 2.0, 0.15), reverb(0.45, 0.17, 0.4, 0.9), voice(POLY, 12, 0, -5)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.05, -0.1, 0.1, -0.04]) + [
        ("level2", "env1", 0.15), ("level4", "env2", 0.45), ("filterFreq", "env1", 0.04),
        ("filterFreq", "midiVelocity", 0.08), ("filterAmount", "midiVelocity", 0.08), ("level3", "midiVelocity", 0.06),
        ("fineTune1", "cc1", 0.02)] + expression())

P["clean_electric_guitar"] = (merge(
    osc(1, SAW, 0, 0, -8), osc(2, SQUARE, 0, 0.02, -14, pw=0.3), osc(3, SINE, 12, -0.01, -16), osc(4, NOISE, 0, 0, -36),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.4, 1.0),
    modenv(1, 0.001, 0.2, 0, 0.1), modenv(2, 0.001, 0.015, 0, 0.01),
    amp(0.002, 1.8, 25, 0.35, velocity=70), filt(LP, 80, 1.1, 0.25, 50, 35, 12, 0.001, 0.4, 30, 0.3),
    chorus(0.7, 2.5, 0.25), delay(0.75, -16, 0.1, crossfeed=-20), reverb(0.45, 0.15), voice(POLY, 12, 0, -5)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.05, -0.05, 0.1, -0.04]) + [
        ("filterFreq", "env1", 0.04), ("level4", "env2", 0.4), ("filterFreq", "midiVelocity", 0.08),
        ("filterAmount", "midiVelocity", 0.06), ("level2", "midiVelocity", 0.06), ("fineTune1", "cc1", 0.02),
        ("delayMix", "cc1", 0.05)] + expression())

P["jazz_guitar"] = (merge(
    osc(1, TRI, 0, 0, -5), osc(2, SINE, 12, 0.01, -16), osc(3, SAW, 0, -0.02, -22), off(4, 24),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.3, 1.0),
    amp(0.003, 1.5, 30, 0.35, velocity=75), filt(LP, 72, 0.8, 0.15, 50, 30, 12, 0.002, 0.5, 40, 0.3),
    {"reverbSize": "0.4", "reverbDamping": "0.7", "reverbWidth": "0.8", "reverbMix": "0.15",
     "delayFeedback": "-14", "delayCrossfeed": "-100", "delayMix": "0.0",
     "chorusSpeed": "0.6", "chorusDepth": "2.0", "chorusWidth": "0.6", "chorusMix": "0.0"},
    voice(POLY, 12, 0, -4)), [])

P["muted_guitar"] = (merge(
    osc(1, SAW, 0, 0, -7), osc(2, SQUARE, 0, 0.02, -12, pw=0.4), osc(3, SINE, -12, 0, -14), osc(4, NOISE, 0, 0, -30),
    lfo(1, L_SINE, 5.0, 0.2), lfo(2, L_SINE, 0.4, 1.0),
    modenv(1, 0.001, 0.04, 0, 0.03), modenv(2, 0.001, 0.01, 0, 0.01),
    amp(0.001, 0.18, 0, 0.06, velocity=80), filt(LP, 66, 1.2, 0.3, 50, 35, 24, 0.001, 0.08, 0, 0.06),
    reverb(0.3, 0.1), voice(POLY, 12, 0, 0)),
    vibrato(0.002, (1, 2, 3)) + autopan([0.05, -0.05, 0.04, 0.1]) + [
        ("filterFreq", "env1", 0.05), ("level4", "env2", 0.5), ("filterFreq", "midiVelocity", 0.1),
        ("filterAmount", "midiVelocity", 0.08), ("level2", "midiVelocity", 0.06), ("ampDecay", "cc1", 0.03),
        ("fineTune1", "cc1", 0.02)] + expression())

P["overdrive_guitar"] = (merge(
    osc(1, SAW, 0, 0, -7, voices=2, detune=0.04, spread=30), osc(2, SQUARE, 0, 0.03, -11, pw=0.4),
    osc(3, SAW, 12, -0.02, -18), osc(4, NOISE, 0, 0, -36),
    lfo(1, L_SINE, 5.5, 0.3), lfo(2, L_SINE, 0.5, 1.0),
    modenv(1, 0.001, 0.3, 20, 0.2), modenv(2, 0.001, 0.02, 0, 0.02),
    amp(0.002, 1.5, 55, 0.3, velocity=60), filt(LP, 84, 1.6, 0.2, 50, 30, 24, 0.001, 0.5, 40, 0.3),
    dist(0.35), delay(0.75, -16, 0.1, crossfeed=-16), reverb(0.4, 0.14), voice(POLY, 8, 0, -10)),
    vibrato(0.004, (1, 2, 3)) + autopan([0.05, -0.05, 0.1, -0.04]) + [
        ("filterFreq", "env1", 0.05), ("level4", "env2", 0.3), ("filterFreq", "midiVelocity", 0.08),
        ("distortion", "midiVelocity", 0.1), ("filterAmount", "midiVelocity", 0.05), ("fineTune1", "cc1", 0.03),
        ("distortion", "cc1", 0.1)] + expression())

P["distorted_guitar"] = (merge(
    osc(1, SAW, 0, 0, -7, voices=3, detune=0.06, spread=50), osc(2, SQUARE, -12, 0.02, -10, pw=0.35),
    osc(3, SAW, 7, -0.03, -18), osc(4, NOISE, 0, 0, -36),
    lfo(1, L_SINE, 5.5, 0.3), lfo(2, L_TRI, 0.5, 1.0),
    modenv(1, 0.001, 0.3, 30, 0.2), modenv(2, 0.001, 0.02, 0, 0.02),
    amp(0.002, 1.5, 70, 0.25, velocity=50), filt(LP, 86, 1.8, 0.15, 50, 25, 24, 0.001, 0.5, 50, 0.25),
    dist(0.75), delay(0.75, -18, 0.08, crossfeed=-18), reverb(0.4, 0.12), voice(POLY, 8, 0, -12)),
    vibrato(0.004, (1, 2, 3)) + autopan([0.1, -0.1, 0.1, -0.04]) + [
        ("filterFreq", "env1", 0.05), ("level4", "env2", 0.3), ("filterFreq", "midiVelocity", 0.06),
        ("distortion", "midiVelocity", 0.05), ("filterAmount", "midiVelocity", 0.05), ("fineTune1", "cc1", 0.03),
        ("distortion", "cc1", 0.1)] + expression())

P["funk_wah_guitar"] = (merge(
    osc(1, SAW, 0, 0, -8), osc(2, SQUARE, 0, 0.03, -12, pw=0.35), osc(3, SINE, 12, -0.02, -18), osc(4, NOISE, 0, 0, -34),
    lfo(1, L_SINE, 3.0, 1.0, sync=0, beat=0.5), lfo(2, L_TRI, 0.4, 1.0),
    modenv(1, 0.001, 0.2, 0, 0.1), modenv(2, 0.001, 0.02, 0, 0.02),
    amp(0.002, 0.6, 30, 0.15, velocity=75), filt(BP, 70, 12, 0.25, 40, 30, 24, 0.001, 0.25, 20, 0.15),
    dist(0.2), chorus(0.8, 2.5, 0.2), delay(0.5, -16, 0.1, crossfeed=-16), reverb(0.35, 0.12),
    voice(POLY, 8, 0, 1)), [
    ("filterFreq", "lfo1", 0.65), ("filterFreq", "env1", 0.4), ("filterFreq", "midiVelocity", 0.35),
    ("filterFreq", "cc1", 0.5), ("lfoRate1", "cc74", 0.3), ("filterAmount", "midiNoteNum", 0.15),
    ("reverbMix", "cc91", 0.1), ("delayMix", "cc93", 0.08),
    ("level4", "env2", 0.4), ("fineTune1", "lfo2", 0.004), ("fineTune2", "lfo2", -0.004),
    ("pan1", "lfo2", 0.05), ("pan2", "lfo2", -0.05), ("distortion", "midiVelocity", 0.1),
    ("ampDecay", "cc73", 0.05), ("level2", "midiVelocity", 0.06), ("chorusMix", "cc1", 0.05),
    ("pulseWidth2", "lfo2", 0.08), ("level3", "cc1", 0.05), ("ampRelease", "cc64", 0.03)])

# Second helpings of wiring, mostly the mod wheel deepening the vibrato (lfoDepth1) and the
# sustain pedal lengthening the release.
WHEEL_VIBRATO = ("lfoDepth1", "cc1", 0.2)
PEDAL = ("ampRelease", "cc64", 0.05)
EXTRA = {
    "classic_bell_key": [("lfoDepth1", "cc1", 0.3), PEDAL],
    "synth_piano": [WHEEL_VIBRATO, ("level3", "midiVelocity", 0.05)],
    "short_pluck": [("filterResonance", "midiVelocity", 0.05)],
    "glass_keys": [WHEEL_VIBRATO, PEDAL],
    "hard_attack_keys": [WHEEL_VIBRATO, PEDAL],
    "soft_wurli": [WHEEL_VIBRATO, ("lfoRate2", "cc1", 0.1)],
    "hard_wurli": [("lfoRate2", "cc1", 0.1)],
    "sub_bass": [("filterResonance", "midiVelocity", 0.03)],
    "deep_mono_bass": [("level2", "midiVelocity", 0.05)],
    "punchy_bass": [("ampRelease", "cc64", 0.03)],
    "warm_low_end": [("ampRelease", "cc64", 0.03)],
    "fm_bass": [("ampRelease", "cc64", 0.03)],
    "square_bass": [("ampRelease", "cc64", 0.03)],
    "saw_bass": [("ampRelease", "cc64", 0.03)],
    "harp": [WHEEL_VIBRATO],
    "kalimba": [PEDAL],
    "music_box": [PEDAL],
    "accordion": [WHEEL_VIBRATO],
    "oboe": [("filterResonance", "midiVelocity", 0.04), WHEEL_VIBRATO],
    "clarinet": [WHEEL_VIBRATO, ("filterResonance", "midiVelocity", 0.03)],
    "sitar": [("lfoDepth1", "cc1", 0.3), ("filterResonance", "env1", 0.05), ("pulseWidth2", "lfo2", 0.05)],
    "nylon_guitar": [WHEEL_VIBRATO, ("filterResonance", "midiVelocity", 0.03)],
    "steel_guitar": [WHEEL_VIBRATO, PEDAL, ("filterResonance", "midiVelocity", 0.03)],
    "clean_electric_guitar": [WHEEL_VIBRATO, PEDAL, ("pulseWidth2", "lfo2", 0.05)],
    "muted_guitar": [WHEEL_VIBRATO, ("filterResonance", "midiVelocity", 0.04), ("level3", "midiVelocity", 0.05)],
    "overdrive_guitar": [WHEEL_VIBRATO, PEDAL, ("pulseWidth2", "lfo2", 0.05)],
    "distorted_guitar": [WHEEL_VIBRATO, PEDAL, ("pulseWidth2", "lfo2", 0.06)],
}
for key, items in EXTRA.items():
    P[key] = (P[key][0], P[key][1] + items)

# Envelopes, velocity and controllers never push a partial past -6 dB (a noise layer past
# -14 dB): transients and velocity brighten a patch without stacking its oscillators into
# clipping. (The LFOs swing both ways around the level: a tremolo, not a build-up.)
def capped_level_depths(key):
    overrides, items = P[key]
    if overrides is None or not items:
        return
    values = dict(DEFAULT)
    values.update(overrides)
    result = []
    for param, source, depth in items:
        if param.startswith("level") and not source.startswith("lfo") and not isinstance(depth, str) and depth > 0:
            osc_number = param[len("level"):]
            ceiling = -14.0 if values["waveShape" + osc_number] == num(NOISE) else -6.0
            room = (ceiling - float(values[param])) / 100.0
            depth = max(0.02, round(min(depth, room), 2))
        result.append((param, source, depth))
    P[key] = (overrides, result)


for preset_key in list(P):
    capped_level_depths(preset_key)

# The synth reads a cutoff ("filterFreq") modulation depth as a share of two octaves (Properties.md).
# The sweeps above are voiced as shares of the cutoff's whole 135-note range: convert them, so each
# keeps its width in semitones. "synth" and "funk_wah_guitar" are written in the synth's own units.
CUTOFF_RANGE = 135.0
CUTOFF_SPAN = 24.0
VOICED_IN_SYNTH_UNITS = {"synth", "funk_wah_guitar"}


def cutoff_depths_in_span(key):
    overrides, items = P[key]
    result = []
    for param, source, depth in items:
        if param == "filterFreq" and not isinstance(depth, str):
            depth = max(-1.0, min(1.0, depth * CUTOFF_RANGE / CUTOFF_SPAN))
        result.append((param, source, depth))
    P[key] = (overrides, result)


for preset_key in list(P):
    if preset_key not in VOICED_IN_SYNTH_UNITS:
        cutoff_depths_in_span(preset_key)

ORDER = ["default", "organ", "bass", "lead", "lead_simple", "synth", "pad", "cosmic_drift_pad", "vintage_string_pad",
         "glass_shimmer_pad", "warm_analog_pad", "evolving_texture_pad", "vocal_chorus_pad", "glass_shard_lead",
         "velvet_scream", "neon_siren", "laser_whistle", "digital_edge", "synth_brass_1", "analog_brass",
         "brassy_lead", "poly_brass", "soft_brass_pad", "layered_brass", "stab_brass", "bright_brass", "fm_brass",
         "muted_brass", "digital_keys", "ep_soft", "pluck_synth_1", "fm_pluck", "classic_bell_key", "synth_piano",
         "short_pluck", "glass_keys", "hard_attack_keys", "analog_pluck", "soft_wurli", "hard_wurli", "sub_bass",
         "deep_mono_bass", "punchy_bass", "warm_low_end", "synth_bass_1", "fm_bass", "square_bass", "saw_bass",
         "gritty_bass", "harp", "kalimba", "music_box", "accordion", "harmonica", "flute", "pan_flute", "oboe",
         "clarinet", "sitar", "nylon_guitar", "steel_guitar", "clean_electric_guitar", "jazz_guitar",
         "muted_guitar", "overdrive_guitar", "distorted_guitar", "funk_wah_guitar"]
assert len(ORDER) == 67 and sorted(ORDER) == sorted(P)

# Texts that name "filterType" once; every other text names it twice (right after "enabled" and
# among the filter attributes). "vocal_chorus_pad" names 1 first and 3 second: the first counts.
SINGLE_FILTER_TYPE = {"default", "organ", "bass", "synth", "glass_shard_lead"}
SECOND_FILTER_TYPE = {"vocal_chorus_pad": "3"}

# ---------------------------------------------------------------------------------------------
# Text form.

def title(key):
    words = []
    for word in key.split("_"):
        words.append(word.upper() if word in ("fm", "ep") else word[:1].upper() + word[1:])
    return "4OSC: " + " ".join(words)


def camel(key):
    parts = key.split("_")
    return parts[0] + "".join(p[:1].upper() + p[1:] for p in parts[1:]) + "Preset"


def preset_id(key):
    index = ORDER.index(key)
    if key == "default":
        return "1019"
    if key == "synth":
        return "1063"
    harp = ORDER.index("harp")
    if index < harp:
        return "1069"
    return str(1070 + index - harp)


def attributes_line(pairs, indent):
    """Root attributes, a few to a line."""
    lines = []
    for start in range(0, len(pairs), 6):
        lines.append(indent + " ".join('%s="%s"' % kv for kv in pairs[start:start + 6]))
    return "\n".join(lines)


def group_order(index):
    """The order of the attribute groups varies from text to text and means nothing."""
    names = list(GROUPS)
    shift = index % len(names)
    return names[shift:] + names[:shift]


def children_xml(key, pid, items, macro, modifiers, matrix):
    out = []
    if macro:
        out.append('  <MACROPARAMETERS id="%s"/>' % pid)
    if modifiers:
        out.append("  <MODIFIERASSIGNMENTS/>")
    if matrix:
        if items:
            out.append("  <MODMATRIX>")
            for param, source, depth in items:
                out.append('    <MODMATRIXITEM modParam="%s" modItem="%s" modDepth="%s"/>' % (param, source, num(depth)))
            out.append("  </MODMATRIX>")
        else:
            out.append("  <MODMATRIX/>")
    return out


def full_text(key, index, overrides, items):
    values = dict(DEFAULT)
    values.update(overrides)
    pid = preset_id(key)
    general = [("type", "4osc"), ("windowLocked", "1"), ("id", pid), ("enabled", "1")]
    doubled = key not in SINGLE_FILTER_TYPE
    if doubled:
        general.append(("filterType", values["filterType"]))
    preset_fields = [("presetName", title(key))]
    if key != "glass_shard_lead":
        preset_fields.append(("presetDirty", "0"))

    missing = set()
    if key == "jazz_guitar":
        missing = set(GROUPS["modenv"]) | {"distortionOn", "distortion", "reverbOn", "delayOn", "delay", "chorusOn"}

    body = []
    for group in (GROUPS if key == "default" else group_order(index)):
        for name in GROUPS[group]:
            if name in missing:
                continue
            value = values[name]
            if name == "filterType" and doubled:
                value = SECOND_FILTER_TYPE.get(key, value)
            body.append((name, value))

    pairs = general + (preset_fields + body if index % 2 else body + preset_fields)
    macro = key in ("default",)
    modifiers = key not in ("synth", "jazz_guitar", "funk_wah_guitar")
    matrix = key != "jazz_guitar"
    children = children_xml(key, pid, items, macro, modifiers, matrix)
    if not children:
        return "<PLUGIN\n" + attributes_line(pairs, "    ") + "/>"
    return "\n".join(["<PLUGIN\n" + attributes_line(pairs, "    ") + ">"] + children + ["</PLUGIN>"])


def bass_text():
    pairs = [("type", "4osc"), ("windowLocked", "1"), ("id", "1069"), ("enabled", "1"), ("filterType", "1"),
             ("presetDirty", "0"), ("presetName", "4OSC: Bass"), ("filterFreq", "64.00000000000000000000"),
             ("ampAttack", "0.10000000149011611938"), ("ampDecay", "0.50000000000000000000"),
             ("ampSustain", "80.00000000000000000000"), ("ampRelease", "0.20000000298023223877"),
             ("waveShape1", "1"), ("tune2", "-12.00000000000000000000"), ("waveShape2", "2")]
    return "\n".join(["<PLUGIN\n" + attributes_line(pairs, "    ") + ">", '  <MACROPARAMETERS id="1069"/>',
                      "  <MODIFIERASSIGNMENTS/>", "  <MODMATRIX/>", "</PLUGIN>"])


SYNTH_ATTRIBUTES = (["waveShape%d" % i for i in range(1, 5)] + ["tune%d" % i for i in range(1, 5)]
                    + ["fineTune%d" % i for i in range(1, 5)] + ["level%d" % i for i in range(1, 5)]
                    + ["voices1", "detune1", "spread1", "voices2", "detune2"]
                    + GROUPS["lfo"][:5]
                    + ["ampAttack", "ampDecay", "ampSustain", "ampRelease", "ampVelocity"]
                    + ["filterAttack", "filterDecay", "filterSustain", "filterRelease", "filterFreq",
                       "filterResonance", "filterAmount", "filterType", "filterSlope"]
                    + ["chorusOn", "reverbOn", "voiceMode", "voices", "masterLevel"])


def synth_text(overrides, items):
    values = dict(DEFAULT)
    values.update(overrides)
    pairs = [("type", "4osc"), ("windowLocked", "1"), ("id", "1063"), ("enabled", "1"),
             ("remapOnTempoChange", "1"), ("windowX", "472"), ("windowY", "201")]
    pairs += [(name, values[name]) for name in SYNTH_ATTRIBUTES]
    pairs += [("presetName", title("synth")), ("presetDirty", "0")]
    assert len(pairs) == 54
    children = children_xml("synth", "1063", items, False, False, True)
    return "\n".join(["<PLUGIN\n" + attributes_line(pairs, "    ") + ">"] + children + ["</PLUGIN>"])


def text_for(key):
    overrides, items = P[key]
    if key == "bass":
        return bass_text()
    if key == "synth":
        return synth_text(overrides, items)
    return full_text(key, ORDER.index(key), overrides, items)


# ---------------------------------------------------------------------------------------------
# Checks of the structure before anything is written.

CONTINUOUS = set(ENGINE_PROPERTIES) - {"waveShape%d" % i for i in range(1, 5)} - {"voices%d" % i for i in range(1, 5)} \
    - {"lfoWaveShape1", "lfoWaveShape2", "lfoSync1", "lfoSync2", "ampAnalog", "filterType", "filterSlope",
       "voiceMode", "voices", "distortionOn", "reverbOn", "delayOn", "chorusOn"}
SOURCES = {"lfo1", "lfo2", "env1", "env2", "midiVelocity", "midiNoteNum", "cc1", "cc64", "cc73", "cc74", "cc91", "cc93"}

counts = {key: len(P[key][1]) for key in ORDER}
for key in ORDER:
    for param, source, _ in P[key][1]:
        assert param in CONTINUOUS, (key, param)
        assert source in SOURCES, (key, source)
none = {"default", "bass", "pad", "velvet_scream", "neon_siren", "laser_whistle", "digital_edge", "fm_brass",
        "muted_brass", "jazz_guitar"}
bell = ORDER.index("classic_bell_key")
twenty = {"gritty_bass", "harmonica", "pan_flute", "oboe", "clarinet", "sitar", "nylon_guitar", "steel_guitar",
          "clean_electric_guitar", "muted_guitar", "overdrive_guitar", "distorted_guitar", "funk_wah_guitar"}
for index, key in enumerate(ORDER):
    n = counts[key]
    if key in none:
        assert n == 0, (key, n)
    elif key == "synth":
        assert n == 2
    elif key in ("organ", "lead"):
        assert n == 9, (key, n)
    elif key in ("evolving_texture_pad", "fm_pluck"):
        assert n == 11, (key, n)
    elif index < bell:
        assert 3 <= n <= 11, (key, n)
    elif key in twenty:
        assert n == 20, (key, n)
    else:
        assert 14 <= n <= 20, (key, n)
total = sum(counts.values())
assert total == 743, total

# ---------------------------------------------------------------------------------------------
# The header.

def mapping_entries():
    entries = []
    for i in range(1, 5):
        for f in OSC_FIELDS:
            entries.append((f + str(i), "osc%d.%s" % (i - 1, f)))
    for i in (1, 2):
        for f in ("WaveShape", "Sync", "Rate", "Depth", "Beat"):
            entries.append(("lfo" + f + str(i), "lfo%d.%s" % (i - 1, f[0].lower() + f[1:])))
    for name in AMP:
        rest = name[3:]
        entries.append((name, "amp." + rest[0].lower() + rest[1:]))
    for name in FILTER:
        rest = name[6:]
        entries.append((name, "filter." + rest[0].lower() + rest[1:]))
    for name in ("reverbSize", "reverbDamping", "reverbWidth", "reverbMix"):
        entries.append((name, "effects.reverb." + name[6].lower() + name[7:]))
    for name in ("delayFeedback", "delayCrossfeed", "delayMix"):
        entries.append((name, "effects.delay." + name[5].lower() + name[6:]))
    for name in ("chorusSpeed", "chorusDepth", "chorusWidth", "chorusMix"):
        entries.append((name, "effects.chorus." + name[6].lower() + name[7:]))
    for name in ("voiceMode", "voices", "legato"):
        entries.append((name, "master." + name))
    entries.append(("masterLevel", "master.level"))
    assert len(entries) == 78
    return entries


def main():
    out = sys.stdout
    out.write("""#pragma once

// Generated by scripts/generate-fourosc-presets.py: change the patches there, not here.

#include <juce_core/juce_core.h>

#include <map>
#include <string>

// The four-oscillator synth's named patches. Each text is the complete state of an engine "4osc"
// plugin as one XML element (Properties.md beside the engine synth gives the units); the wrapper
// parses it and restores the engine plugin from it. Keys are lower case with underscores.
namespace FourOscPresets
{
""")
    for key in ORDER:
        out.write("inline constexpr const char* %s = R\"xml(%s)xml\";\n\n" % (camel(key), text_for(key)))

    out.write("// Preset key to its text.\ninline const std::map<juce::String, const char*> presets {\n")
    for key in ORDER:
        out.write('    { "%s", %s },\n' % (key, camel(key)))
    out.write("};\n\n")

    out.write("// Engine property name to the dotted front-end name (no operation reads it).\n")
    out.write("inline const std::map<juce::String, std::string> parameterMappings {\n")
    for prop, name in mapping_entries():
        out.write('    { "%s", "%s" },\n' % (prop, name))
    out.write("};\n} // namespace FourOscPresets\n")


if __name__ == "__main__":
    main()

#pragma once

#include <algorithm>
#include <cmath>

namespace engine::fourosc
{

// An ADSR envelope whose segments end exactly at their time, from whatever level they start at.
// Straight segments, or exponential ones that approach a target a little beyond their end
// (like an analogue RC envelope). A retrigger starts the attack from the current level.
class Envelope
{
public:
    enum class Stage { idle, attack, decay, sustain, release, fastRelease };

    struct Settings
    {
        float attackSeconds = 0.1f, decaySeconds = 0.1f, sustainLevel = 0.8f, releaseSeconds = 0.1f;
        bool exponential = true;
        float minimumSeconds = 0.0f;        // attack and release are never shorter than this
    };

    void setSampleRate (double rate) noexcept       { sampleRate = (float) rate; }
    void setSettings (const Settings& s) noexcept
    {
        settings = s;

        if (stage == Stage::sustain)
            level = settings.sustainLevel;     // a sustain change while holding follows (voices smooth it)
    }

    void noteOn() noexcept                          { startSegment (Stage::attack, 1.0f, settings.attackSeconds, attackRatio); }
    void noteOff() noexcept
    {
        if (stage != Stage::idle && stage != Stage::release && stage != Stage::fastRelease)
            startSegment (Stage::release, 0.0f, settings.releaseSeconds, decayRatio);
    }

    // A quick fade to silence (voice steal, stop, seek).
    void fastRelease (float seconds) noexcept       { startLinear (Stage::fastRelease, 0.0f, seconds); }

    void reset() noexcept                           { stage = Stage::idle; level = 0.0f; }

    Stage getStage() const noexcept                 { return stage; }
    bool isActive() const noexcept                  { return stage != Stage::idle; }
    bool isReleasing() const noexcept               { return stage == Stage::release || stage == Stage::fastRelease; }
    float getLevel() const noexcept                 { return level; }
    // Idle or sustaining: the level stays until a note starts or ends.
    bool isHolding() const noexcept                 { return stage == Stage::idle || stage == Stage::sustain; }

    float next() noexcept
    {
        switch (stage)
        {
            case Stage::idle:
            case Stage::sustain:
                return level;

            case Stage::attack:
            case Stage::decay:
            case Stage::release:
            case Stage::fastRelease:
                break;
        }

        if (remaining <= 0)
        {
            finishSegment();
            return level;
        }

        level = exponentialSegment ? target + (level - target) * coefficient : level + increment;
        --remaining;
        return level;
    }

    // The next n levels, just as n calls of next() give them.
    void next (float* levels, int n) noexcept       { advance (levels, n); }

    // Moves on n samples, as n calls of next() do.
    void skip (int n) noexcept                      { advance (nullptr, n); }

private:
    // How far beyond its end an exponential segment aims, as a share of its span: the attack
    // curves gently, decay and release fall like an RC discharge (-60 dB just before the end).
    static constexpr float attackRatio = 0.3f;
    static constexpr float decayRatio = 0.01f;

    Settings settings;
    float sampleRate = 44100.0f;
    Stage stage = Stage::idle;
    float level = 0.0f, endLevel = 0.0f;
    float target = 0.0f, coefficient = 0.0f, increment = 0.0f;
    bool exponentialSegment = false;
    int remaining = 0;

    // n calls of next(), their levels into `levels` unless it is null. Within a segment the level
    // lives in a local, not in the object, whose stores and loads would sit in the chain from one
    // sample to the next.
    void advance (float* levels, int n) noexcept
    {
        for (int s = 0; s < n;)
        {
            if (isHolding())
            {
                if (levels != nullptr)
                    std::fill (levels + s, levels + n, level);

                return;
            }

            if (remaining <= 0)
            {
                finishSegment();

                if (levels != nullptr)
                    levels[s] = level;

                ++s;
                continue;
            }

            const auto run = std::min (remaining, n - s);
            auto current = level;

            if (exponentialSegment)
            {
                const auto segmentTarget = target, segmentCoefficient = coefficient;

                for (int i = 0; i < run; ++i)
                {
                    current = segmentTarget + (current - segmentTarget) * segmentCoefficient;

                    if (levels != nullptr)
                        levels[s + i] = current;
                }
            }
            else
            {
                const auto step = increment;

                for (int i = 0; i < run; ++i)
                {
                    current = current + step;

                    if (levels != nullptr)
                        levels[s + i] = current;
                }
            }

            level = current;
            remaining -= run;
            s += run;
        }
    }

    int samplesFor (float seconds, bool applyMinimum) const noexcept
    {
        if (applyMinimum)
            seconds = std::fmax (seconds, settings.minimumSeconds);

        return (int) std::lround (std::fmax (0.0f, seconds) * sampleRate);
    }

    void startSegment (Stage newStage, float toLevel, float seconds, float ratio) noexcept
    {
        const auto applyMinimum = newStage == Stage::attack || newStage == Stage::release;
        const auto samples = samplesFor (seconds, applyMinimum);

        if (! settings.exponential)
        {
            startLinearSamples (newStage, toLevel, samples);
            return;
        }

        stage = newStage;
        endLevel = toLevel;
        remaining = samples;
        exponentialSegment = true;
        const auto span = toLevel - level;
        target = toLevel + span * ratio;
        // After `samples` steps the distance to the target has shrunk by ratio / (1 + ratio).
        coefficient = samples > 0 ? std::exp (std::log (ratio / (1.0f + ratio)) / (float) samples) : 0.0f;
    }

    void startLinear (Stage newStage, float toLevel, float seconds) noexcept
    {
        startLinearSamples (newStage, toLevel, samplesFor (seconds, false));
    }

    void startLinearSamples (Stage newStage, float toLevel, int samples) noexcept
    {
        stage = newStage;
        endLevel = toLevel;
        remaining = samples;
        exponentialSegment = false;
        increment = samples > 0 ? (toLevel - level) / (float) samples : 0.0f;
    }

    void finishSegment() noexcept
    {
        level = endLevel;

        switch (stage)
        {
            case Stage::attack:
                startSegment (Stage::decay, settings.sustainLevel, settings.decaySeconds, decayRatio);
                break;
            case Stage::decay:
                stage = Stage::sustain;
                level = settings.sustainLevel;
                break;
            case Stage::release:
            case Stage::fastRelease:
                stage = Stage::idle;
                level = 0.0f;
                break;
            case Stage::idle:
            case Stage::sustain:
                break;
        }
    }
};

} // namespace engine::fourosc

/*
 * Turns the MODMATRIX child of the plugin's tree into the fixed-size ModMatrix that the audio
 * thread copies. Each MODMATRIXITEM holds a destination property name, a source text and a depth.
 * readModMatrix resolves the destination with findParam and the source with parseModSource, clamps
 * the depth, and works out its normalised offset in advance. It also marks which destinations are
 * modulated and whether items reach global parameters, per-voice parameters, or both.
 */
#include "engine/plugins/fourosc/FourOscModMatrix.h"

namespace engine::fourosc
{

namespace
{
    const juce::Identifier modMatrixType ("MODMATRIX");
    const juce::Identifier modMatrixItemType ("MODMATRIXITEM");
    const juce::Identifier modParamId ("modParam");
    const juce::Identifier modItemId ("modItem");
    const juce::Identifier modDepthId ("modDepth");

    // Matches the 128 slots after ModSource::ccFirst, so ccFirst + controller stays below
    // ModSource::count.
    constexpr int numControllers = 128;
}

ModSource parseModSource (const juce::String& name)
{
    static const std::pair<const char*, ModSource> named[] = {
        { "lfo1", ModSource::lfo1 }, { "lfo2", ModSource::lfo2 },
        { "env1", ModSource::env1 }, { "env2", ModSource::env2 },
        { "midiVelocity", ModSource::midiVelocity }, { "midiNoteNum", ModSource::midiNoteNum } };

    for (auto& [text, source] : named)
        if (name == text)
            return source;

    // Needs one to three digits after "cc": "cc74" gives ccFirst + 74, while "cc", "cc-1",
    // "cc0074" and "cc128" all fall through. Since only digits pass, getIntValue is never
    // negative.
    if (name.startsWith ("cc"))
    {
        auto digits = name.substring (2);

        if (digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 3)
        {
            auto controller = digits.getIntValue();

            if (controller < numControllers)
                return static_cast<ModSource> (static_cast<int> (ModSource::ccFirst) + controller);
        }
    }

    // ModSource::count means no match; readModMatrix skips such items.
    return ModSource::count;
}

ModMatrix readModMatrix (const juce::ValueTree& pluginState)
{
    ModMatrix matrix;
    auto tree = pluginState.getChildWithName (modMatrixType);

    for (auto item : tree)
    {
        // The check comes before the item is read, so the 65th item stops the loop and later items
        // are dropped without error.
        if (matrix.numItems >= maxModItems)
            break;

        if (! item.hasType (modMatrixItemType))
            continue;

        auto destination = findParam (item.getProperty (modParamId).toString());
        auto source = parseModSource (item.getProperty (modItemId).toString());
        auto depth = static_cast<float> (item.getProperty (modDepthId, 0.0));

        if (destination == Param::count || source == ModSource::count || ! std::isfinite (depth)
             || ! info (destination).isModulatable())
            continue;

        // Example: depth 0.5 on filterFreq (span 24 semitones over a 135-note range) gives an
        // offset of 0.5 × 24 / 135 ≈ 0.089. On a property without a span, the offset is the depth
        // itself.
        depth = juce::jlimit (-1.0f, 1.0f, depth);
        matrix.items[(size_t) matrix.numItems++] = { source, destination, depth, depth * info (destination).modulationScale() };
        matrix.isModulated[(size_t) toIndex (destination)] = true;

        // One item per scope is enough to set each flag.
        if (info (destination).scope == Scope::global)
            matrix.anyGlobal = true;
        else
            matrix.anyVoice = true;
    }

    return matrix;
}

} // namespace engine::fourosc

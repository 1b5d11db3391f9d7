/*
 * Connects the plugin's value tree to the synth across the message and audio threads. On the
 * message thread, each parameter property is parsed into an atomic value. Any change under
 * MODMATRIX rebuilds the matrix into a pending copy guarded by a spin lock. On the audio thread,
 * applyToBuffer copies all values into blockValues and takes the pending matrix only if the lock
 * is free. It then renders the block in pieces split at each MIDI event's sample. The constructor
 * reads values and the matrix before it attaches the child listener and initialises the synth.
 */
#include "engine/plugins/fourosc/FourOscPlugin.h"

#include "engine/EngineIds.h"
#include "engine/plugins/fourosc/FourOscSynth.h"

namespace engine
{

using namespace fourosc;

namespace
{
    const juce::Identifier modMatrixType ("MODMATRIX");
    const juce::Identifier frontendTag ("frontendId");

    // Identifiers are built once from the table's names, in Param order, so property lookups
    // compare Identifiers rather than text.
    const std::array<juce::Identifier, (size_t) numParams>& getParamIds()
    {
        static const auto ids = []
        {
            std::array<juce::Identifier, (size_t) numParams> result;

            for (size_t i = 0; i < result.size(); ++i)
                result[i] = getParamTable()[i].name;

            return result;
        }();

        return ids;
    }

    // Returns -1 for any property that is not a parameter.
    int findParamIndex (const juce::Identifier& property)
    {
        const auto& ids = getParamIds();

        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == property)
                return (int) i;

        return -1;
    }

    // True when `tree` or one of its ancestors below pluginState is a MODMATRIX. The walk stops at
    // pluginState and at a detached (invalid) tree.
    bool isWithinModMatrix (juce::ValueTree tree, const juce::ValueTree& pluginState)
    {
        for (; tree.isValid() && tree != pluginState; tree = tree.getParent())
            if (tree.hasType (modMatrixType))
                return true;

        return false;
    }
}

// Hears changes below the plugin's own tree (the base class only forwards its own properties).
struct FourOscPlugin::ChildListener  : public juce::ValueTree::Listener
{
    explicit ChildListener (FourOscPlugin& p) : plugin (p)     { plugin.state.addListener (this); }
    ~ChildListener() override                                  { plugin.state.removeListener (this); }

    // Changes on the plugin's own tree are skipped here because pluginStatePropertyChanged handles
    // them.
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override
    {
        if (tree != plugin.state && isWithinModMatrix (tree, plugin.state))
            plugin.readModMatrix();
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override        { changed (parent, child); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override { changed (parent, child); }
    // A redirect swaps the whole tree, so the matrix is always read again.
    void valueTreeRedirected (juce::ValueTree&) override                                      { plugin.readModMatrix(); }

    void changed (juce::ValueTree& parent, juce::ValueTree& child)
    {
        // Catches a MODMATRIX being added or removed as a whole, as well as any change inside one.
        if (child.hasType (modMatrixType) || isWithinModMatrix (parent, plugin.state))
            plugin.readModMatrix();
    }

    FourOscPlugin& plugin;
};

FourOscPlugin::FourOscPlugin (PluginCreationInfo info)
    : Plugin (info), synth (std::make_unique<Synth>())
{
    // Values and matrix are read before the listener exists, so these first reads trigger no
    // callbacks.
    readAllParameters();
    readModMatrix();
    childListener = std::make_unique<ChildListener> (*this);
    initialise ({});
}

FourOscPlugin::~FourOscPlugin()
{
    // Detaches from state before members are destroyed, so no tree callback reaches a
    // half-destroyed plugin.
    childListener.reset();
}

void FourOscPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    const auto& table = getParamTable();
    const auto& ids = getParamIds();

    // Each parameter the source lacks is reset to its default, so a partial source never keeps old
    // values.
    for (size_t i = 0; i < table.size(); ++i)
        state.setProperty (ids[i], source.hasProperty (ids[i]) ? source.getProperty (ids[i])
                                                               : juce::var ((double) table[i].defaultValue), nullptr);

    // Copies the remaining properties, except the type, frontendId and the parameters already set
    // above.
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        auto name = source.getPropertyName (i);

        if (name != IDs::type && name != frontendTag && findParamIndex (name) < 0)
            state.setProperty (name, source.getProperty (name), nullptr);
    }

    // Children are replaced wholesale. The listener may re-read the matrix on each append, and the
    // call at the end reads it once more with every child in place.
    state.removeAllChildren (nullptr);

    for (const auto& child : source)
        state.appendChild (child.createCopy(), nullptr);

    readModMatrix();
}

void FourOscPlugin::pluginStatePropertyChanged (const juce::Identifier& property)
{
    auto index = findParamIndex (property);

    if (index >= 0)
        readParameter (index);
}

void FourOscPlugin::readParameter (int index)
{
    const auto& p = getParamTable()[(size_t) index];
    const auto& value = state.getProperty (getParamIds()[(size_t) index]);
    // Stays the default for void, object, array, binary or method values.
    float number = p.defaultValue;

    // A number, or text that reads as one; anything else keeps the default.
    if (value.isString())
    {
        auto text = value.toString().trim();

        // Only text made of number characters is parsed: "1e3" gives 1000, while "loud" keeps the
        // default.
        if (text.isNotEmpty() && text.containsOnly ("0123456789.-+eE"))
            number = text.getFloatValue();
    }
    else if (! value.isVoid() && ! value.isObject() && ! value.isArray() && ! value.isBinaryData() && ! value.isMethod())
    {
        number = static_cast<float> (static_cast<double> (value));
    }

    // sanitise maps NaN and infinities to the default and clamps everything else. Relaxed order is
    // enough because each value is read on its own.
    values[(size_t) index].store (p.sanitise (number), std::memory_order_relaxed);
}

void FourOscPlugin::readAllParameters()
{
    for (int i = 0; i < numParams; ++i)
        readParameter (i);
}

void FourOscPlugin::readModMatrix()
{
    auto matrix = fourosc::readModMatrix (state);
    // The matrix is built before locking, so the lock covers only the copy.
    const juce::SpinLock::ScopedLockType lock (matrixLock);
    pendingMatrix = matrix;
    matrixChanged = true;
}

ModMatrix FourOscPlugin::getModMatrix() const
{
    const juce::SpinLock::ScopedLockType lock (matrixLock);
    return pendingMatrix;
}

float FourOscPlugin::getParameterValue (Param p) const noexcept
{
    return values[(size_t) toIndex (p)].load (std::memory_order_relaxed);
}

void FourOscPlugin::pickUpModMatrix()
{
    // A cheap atomic check lets most blocks skip the lock entirely.
    if (! matrixChanged.load())
        return;

    // Never wait on the message thread: if it is writing, take the new matrix next block.
    const juce::SpinLock::ScopedTryLockType lock (matrixLock);

    if (lock.isLocked())
    {
        synth->setModMatrix (pendingMatrix);
        // The flag is cleared while the lock is held, and the writer sets it under the same lock,
        // so a newer matrix cannot be lost between the copy and the clear.
        matrixChanged = false;
    }
}

void FourOscPlugin::initialise (const PluginInitialisationInfo& info)
{
    for (size_t i = 0; i < blockValues.size(); ++i)
        blockValues[i] = values[i].load (std::memory_order_relaxed);

    synth->prepare (info.sampleRate, info.blockSizeSamples);
    synth->setParameters (blockValues.data(), true);
    // Forces a pickup. If the try-lock fails, the matrix is taken on the next block.
    matrixChanged = true;
    pickUpModMatrix();
}

void FourOscPlugin::deinitialise()
{
    synth->reset();
}

void FourOscPlugin::reset()
{
    synth->reset();
}

void FourOscPlugin::applyToBuffer (const PluginRenderContext& context)
{
    // Flushes denormals for this block so that decaying tails do not slow the arithmetic.
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = context.destBuffer;

    if (buffer == nullptr || context.bufferNumSamples <= 0 || buffer->getNumChannels() == 0)
        return;

    // A negative start is treated as 0, and the count is limited to what the buffer holds after
    // the start.
    const auto start = juce::jmax (0, context.bufferStartSample);
    const auto numSamples = juce::jmin (context.bufferNumSamples, buffer->getNumSamples() - start);

    if (numSamples <= 0)
        return;

    // One copy per block means every piece of the block sees the same parameter values.
    for (size_t i = 0; i < blockValues.size(); ++i)
        blockValues[i] = values[i].load (std::memory_order_relaxed);

    pickUpModMatrix();
    synth->setParameters (blockValues.data(), false);
    synth->setTempo (context.bpm, context.startBeat);

    auto* left = buffer->getWritePointer (0, start);
    // A mono buffer gets a null right channel, and every render is passed that null.
    auto* right = buffer->getNumChannels() > 1 ? buffer->getWritePointer (1, start) : nullptr;
    const auto blockStartSeconds = context.editTime.getStart().inSeconds();
    const auto sampleRate = synth->getSampleRate();
    int done = 0;

    if (auto* midi = context.bufferForMidiMessages)
    {
        if (midi->isAllNotesOff)
            synth->silenceAllNotes();

        // Each event splits the block at its own sample, so notes start exactly on time.
        for (const auto& message : *midi)
        {
            // Example: an event 0.01 s after the block's start at 48000 Hz lands at sample 480.
            // Clamping to done..numSamples keeps offsets from moving backwards. Early events take
            // effect at the current position, and late ones after the last sample.
            auto offset = (int) std::llround ((message.getTimeStamp() - blockStartSeconds) * sampleRate);
            offset = juce::jlimit (done, numSamples, offset);

            if (offset > done)
            {
                synth->render (left + done, right != nullptr ? right + done : nullptr, offset - done);
                done = offset;
            }

            synth->handleMidiMessage (message);
        }
    }

    // Renders whatever follows the last event, or the whole block when no MIDI arrived.
    if (done < numSamples)
        synth->render (left + done, right != nullptr ? right + done : nullptr, numSamples - done);

    // Published with relaxed order for readers on other threads.
    activeVoices.store (synth->getNumActiveVoices(), std::memory_order_relaxed);
}

} // namespace engine

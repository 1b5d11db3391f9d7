/*
 * Routes each render of a test synth through its wrapper link, counting the blocks that find no
 * wrapper.
 */
#include "tests/plugins/wrappers/TestEnginePlugins.h"

#include "tests/plugins/wrappers/TestSynthPlugin.h"

void TestSynthEnginePlugin::applyToBuffer (const engine::PluginRenderContext& context)
{
    const WrapperLink::Access access (wrapperLink.get());

    if (auto* wrapper = access.as<TestSynthPlugin>())
        wrapper->renderBlock (context);
    else
        blocksRenderedUnlinked.fetch_add (1);
}

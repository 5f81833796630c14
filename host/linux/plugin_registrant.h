#pragma once

namespace canopy {
class Engine;
}

namespace larkspan::host {

// Registers the sixteen platform plugins with the engine, in their fixed order.
void registerPlatformPlugins(canopy::Engine& engine);

}  // namespace larkspan::host

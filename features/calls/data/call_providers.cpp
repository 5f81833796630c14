/*
 * Answers true without reading any other provider, so the value never changes.
 */
#include "features/calls/data/call_providers.h"

namespace larkspan {

const state::Provider<bool> callsSupportedProvider{"callsSupportedProvider", [](state::Ref) { return true; }};

}  // namespace larkspan

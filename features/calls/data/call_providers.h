#pragma once

#include "platform/state/provider.h"

namespace larkspan {

// Whether calls are offered on this platform: true on the desktop. Keep-alive.
extern const state::Provider<bool> callsSupportedProvider;

}  // namespace larkspan

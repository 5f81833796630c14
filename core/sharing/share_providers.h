#pragma once

#include "core/sharing/share_service.h"
#include "platform/state/provider.h"

#include <memory>

namespace larkspan {

// The process's ShareService: one PlatformShareService, kept alive. Tests override it.
extern const state::Provider<std::shared_ptr<ShareService>> shareServiceProvider;

}  // namespace larkspan

/*
 * Binds the sharing interface to the desktop implementation, with its default clipboard and save
 * dialog.
 */
#include "core/sharing/share_providers.h"

#include "core/sharing/platform_share_service.h"

namespace larkspan {

const state::Provider<std::shared_ptr<ShareService>> shareServiceProvider{
    "shareServiceProvider",
    [](state::Ref) -> std::shared_ptr<ShareService> { return std::make_shared<PlatformShareService>(); }};

}  // namespace larkspan

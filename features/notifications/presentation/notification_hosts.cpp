/*
 * Both constructors pass the child and parent to SingleChildView; the provider container is left
 * unnamed and unused.
 */
#include "features/notifications/presentation/notification_hosts.h"

namespace larkspan {

PushHost::PushHost(state::ProviderContainer&, QWidget* child, QWidget* parent)
    : SingleChildView(child, parent) {}

DesktopNotificationHost::DesktopNotificationHost(state::ProviderContainer&, QWidget* child, QWidget* parent)
    : SingleChildView(child, parent) {}

}  // namespace larkspan

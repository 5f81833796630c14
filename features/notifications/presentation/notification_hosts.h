#pragma once

#include "core/widgets/single_child_view.h"
#include "platform/state/provider_container.h"

namespace larkspan {

// Wraps the application root and follows push messages. The desktop build receives none, so it changes
// nothing visible.
class PushHost final : public SingleChildView {
  Q_OBJECT

 public:
  PushHost(state::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
};

// The outermost view: raises desktop notices for circles whose unread count rose. With no inbox to follow
// yet it raises none; the child shows unchanged.
class DesktopNotificationHost final : public SingleChildView {
  Q_OBJECT

 public:
  DesktopNotificationHost(state::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
};

}  // namespace larkspan

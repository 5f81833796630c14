#pragma once

#include "core/widgets/single_child_view.h"
#include "platform/state/provider_container.h"

namespace larkspan {

// Wraps the application root. While the member has a ringing incoming call it lays the call banner over the
// child; with no call signalling yet there is never one, and the child shows unchanged.
class CallHost final : public SingleChildView {
  Q_OBJECT

 public:
  CallHost(state::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
};

// Wraps every page: the return-to-call bar above it while a call is ongoing elsewhere. With no call
// signalling yet no call is ever ongoing, and the page shows unchanged.
class OngoingCallBar final : public SingleChildView {
  Q_OBJECT

 public:
  OngoingCallBar(state::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
};

}  // namespace larkspan

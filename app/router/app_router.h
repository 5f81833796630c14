#pragma once

#include "app/router/auth_gate.h"
#include "features/calls/domain/call_kind.h"
#include "platform/router/frame_phase.h"
#include "platform/router/listenable.h"
#include "platform/router/redirect_resolver.h"
#include "platform/router/router.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

// Navigator keys of the route table.
inline const QString kCirclesBranchKey = QStringLiteral("circlesBranch");
inline const QString kEventsBranchKey = QStringLiteral("eventsBranch");
inline const QString kFeedBranchKey = QStringLiteral("feedBranch");
inline const QString kPeopleBranchKey = QStringLiteral("peopleBranch");
inline const QString kCircleNavigatorKey = QStringLiteral("circle");

// What the call route hands its screen: answering only for answer "1", video only for kind "video".
struct CallRouteArguments {
  QString circleId;
  QString callId;
  bool answering = false;
  CallKind kind = CallKind::voice;
  std::optional<QString> calleeUid;

  friend bool operator==(const CallRouteArguments&, const CallRouteArguments&) = default;
};
CallRouteArguments callRouteArguments(const router::RouteState& state);

// Whether the router's build pass is running on this phase; false without a phase.
bool isBuildingFrame(const router::FramePhase* phase);

// Hands gate statuses to the router's refresh source. A status that arrives while a frame is being built is
// held until that frame ends, and only the latest one of the frame is handed on; after dispose() nothing is.
class AuthGateRelay : public std::enable_shared_from_this<AuthGateRelay> {
 public:
  AuthGateRelay(std::shared_ptr<router::FramePhase> phase,
                std::shared_ptr<router::ValueNotifier<AuthGateStatus>> source);

  void receive(AuthGateStatus status);
  void dispose();
  AuthGateStatus latest() const { return latest_; }

 private:
  void deliver();

  std::shared_ptr<router::FramePhase> phase_;
  std::shared_ptr<router::ValueNotifier<AuthGateStatus>> source_;
  AuthGateStatus latest_;
  bool pending_ = false;
  bool disposed_ = false;
};

// The forty routes, in table order, their screens built with `container`.
std::vector<router::RouteNode> appRouteTable(state::ProviderContainer& container);

// The router over the app's route table: the gate as its top-level redirect, refreshed by `refresh`, the
// not-found page for locations that match nothing, at most 5 redirects per navigation, starting at "/".
// Screens are built with `container`, which must outlive the router.
std::unique_ptr<router::Router> buildAppRouter(state::ProviderContainer& container,
                                               router::TopRedirect redirect,
                                               std::shared_ptr<router::Listenable> refresh,
                                               std::shared_ptr<router::FramePhase> phase = nullptr);

// The app's router, following the gate's status. While it lives it keeps account sync, the outbox queue, the
// claiming of e-mail invitations and contact matching alive. Keep-alive.
extern const state::Provider<std::shared_ptr<router::Router>> appRouterProvider;

}  // namespace larkspan

/*
 * Builds the application's table of locations and screens and the router that serves it.
 * appRouteTable() joins the route groups; their builders make each screen from the path and query
 * of the match, with a placeholder where a screen is still pending. appRouterProvider creates the
 * router and ties the auth gate to it: a status change reaches AuthGateRelay, which sets the
 * refresh notifier at once or after the frame being built, and the redirect reads that notifier.
 * The builders hold the provider container by reference, so it has to outlive the router.
 */
#include "app/router/app_router.h"

#include "app/router/app_routes.h"
#include "app/router/not_found_screen.h"
#include "app/router/pending_screen.h"
#include "app/shell/circle_shell.h"
#include "app/shell/home_shell.h"
#include "core/firebase/firebase_providers.h"
#include "features/auth/data/account_sync.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/auth_action_screen.h"
#include "features/auth/presentation/forgot_password_screen.h"
#include "features/auth/presentation/launch_screen.h"
#include "features/auth/presentation/phone_verification_offer.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/outbox_queue.h"
#include "features/chat/presentation/recorder_screen.h"
#include "features/chat/presentation/screen/circle_chat_screen.h"
#include "features/circles/domain/direct_messages.h"
#include "features/circles/presentation/circle_activity_screen.h"
#include "features/circles/presentation/circle_details_screen.h"
#include "features/circles/presentation/circle_invitation_row.h"
#include "features/circles/presentation/circles_screen.h"
#include "features/circles/presentation/new_circle_screen.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_matching.h"
#include "features/connections/presentation/people_screen.h"
#include "features/connections/presentation/person_profile_screen.h"
#include "features/events/presentation/event_detail_screen.h"
#include "features/events/presentation/events_screen.h"
#include "features/events/presentation/new_event_screen.h"
#include "features/invites/domain/membership_providers.h"
#include "features/invites/presentation/finish_joining_screen.h"
#include "features/invites/presentation/invite_people_screen.h"
#include "features/invites/presentation/invite_screen.h"
#include "features/invites/presentation/not_member_screen.h"
#include "features/invites/presentation/paste_invite_screen.h"
#include "features/mcp/presentation/mcp_connect_screen.h"
#include "features/profile/presentation/onboarding_screen.h"
#include "features/settings/presentation/blocked_people_screen.h"
#include "features/settings/presentation/delete_account_screen.h"
#include "features/settings/presentation/edit_profile_screen.h"
#include "features/settings/presentation/settings_screen.h"
#include "platform/router/shell_context.h"

#include <QtGlobal>

#include <QTimer>

namespace larkspan {

using router::PageKind;
using router::Route;
using router::RouteNode;
using router::RouteState;
using router::ShellRoute;
using router::StatefulShellBranch;
using router::StatefulShellRoute;
using Detail = PlaceholderScreen::Detail;

// Reads a call's ids from the path and its options from the query. Only the exact value "1" counts
// as answering and only "video" gives a video call; a missing or different value means not
// answering and voice. So "?answer=1&kind=video" answers with video, while "?answer=true" is a
// voice call that is not being answered. calleeUid has no value when the query lacks "callee".
CallRouteArguments callRouteArguments(const RouteState& state) {
  return CallRouteArguments{
      .circleId = state.pathParameter(QStringLiteral("circleId")),
      .callId = state.pathParameter(QStringLiteral("callId")),
      .answering = state.queryParameter(QStringLiteral("answer")) == QStringLiteral("1"),
      .kind = state.queryParameter(QStringLiteral("kind")) == QStringLiteral("video") ? CallKind::video
                                                                                      : CallKind::voice,
      .calleeUid = state.queryParameter(QStringLiteral("callee")),
  };
}

// A null phase counts as not building, so a relay without one delivers at once.
bool isBuildingFrame(const router::FramePhase* phase) {
  return phase != nullptr && phase->isBuildingFrame();
}

// Starts from the notifier's own value, so latest_ is valid before the first receive(). The value
// is read through source_, as the parameter has been moved from by then; this needs source_
// declared before latest_ in the class, because members are initialised in declaration order.
AuthGateRelay::AuthGateRelay(std::shared_ptr<router::FramePhase> phase,
                             std::shared_ptr<router::ValueNotifier<AuthGateStatus>> source)
    : phase_(std::move(phase)), source_(std::move(source)), latest_(source_->value()) {}

// Records the newest status and passes it on now or, if a frame is being built, after that frame,
// so the notifier does not change in the middle of a build. After dispose() the status is recorded
// but goes no further.
void AuthGateRelay::receive(AuthGateStatus status) {
  latest_ = status;
  if (disposed_)
    return;
  if (!isBuildingFrame(phase_.get())) {
    source_->setValue(status);
    return;
  }
  // One callback serves a whole burst. If unknown and then ready arrive during the same frame, the
  // second call returns here and deliver() later sets ready, because it reads latest_ and not the
  // status that booked it.
  if (pending_)
    return;
  pending_ = true;
  // The callback holds the relay weakly, so a waiting frame does not keep it alive; if it is gone
  // by then, nothing is set. This works only for a relay owned by a shared_ptr, as the one made in
  // appRouterProvider is.
  phase_->addPostFrameCallback([weak = weak_from_this()] {
    if (auto relay = weak.lock())
      relay->deliver();
  });
}

// pending_ is cleared first, so a status that comes in while setValue() runs can book a callback
// of its own instead of being stopped by the check in receive().
void AuthGateRelay::deliver() {
  pending_ = false;
  if (!disposed_)
    source_->setValue(latest_);
}

// Only raises a flag: a callback already booked still runs, but finds disposed_ set and leaves the
// notifier untouched.
void AuthGateRelay::dispose() {
  disposed_ = true;
}

namespace {

// A child's pattern relative to its parent's: ":mediaId" below "/circles/:circleId/gallery".
QString below(const QString& child, const QString& parent) {
  // The slash is part of the check, so "/circlesold" does not pass as a child of "/circles". For
  // "/circles/:circleId" below "/circles" the cut skips 9 characters, the parent's 8 and the
  // slash, and leaves ":circleId".
  Q_ASSERT(child.startsWith(parent + u'/'));
  return child.mid(parent.size() + 1);
}

// A path parameter of the match; always there once the route matched.
QString param(const RouteState& state, const QString& name) {
  return state.pathParameter(name);
}

// Only a missing value becomes "none"; a parameter that is present but empty stays an empty
// string.
QString orNone(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("none");
}

Detail circleIdOf(const RouteState& state) {
  return {QStringLiteral("circleId"), param(state, QStringLiteral("circleId"))};
}

// A route whose screen is still pending, without arguments.
router::ScreenBuilder pending(const QString& screen, int phase) {
  // screen and phase are captured by copy, because the builder is kept in the route table after
  // pending() has returned.
  return [screen, phase](const RouteState&) { return pendingScreen(screen, phase); };
}

// A route whose pending screen takes the circle id.
router::ScreenBuilder pendingForCircle(const QString& screen, int phase) {
  return
      [screen, phase](const RouteState& state) { return pendingScreen(screen, phase, {circleIdOf(state)}); };
}

// The locations the auth pages link to.
AuthRoutes appAuthRoutes() {
  // deleteAccount points to a route below settings, so that page can also be opened from the auth
  // pages, possibly while the gate is not ready; its builder in settingsRoute() chooses the back
  // location accordingly.
  return AuthRoutes{.signIn = kSignInPath,
                    .forgotPassword = kForgotPasswordPath,
                    .invitePaste = kInvitePastePath,
                    .deleteAccount = kDeleteAccountPath,
                    .verifyEmail = kVerifyEmailPath,
                    .home = kCirclesPath,
                    .withFrom = &locationWithFrom};
}

// A page's screen, named after its class for the tests and the accessibility tree.
template <class Screen>
std::unique_ptr<QWidget> named(std::unique_ptr<Screen> screen, const QString& name) {
  // The return converts the pointer to unique_ptr<QWidget> by moving it, so ownership passes on
  // and each builder that ends in named() returns the same type.
  screen->setObjectName(name);
  return screen;
}

std::vector<RouteNode> authRoutes(state::ProviderContainer& container) {
  return {
      Route{.path = kLaunchPath,
            .name = QStringLiteral("launch"),
            .builder =
                [&container](const RouteState&) {
                  return named(
                      std::make_unique<LaunchScreen>(container, currentMembershipProvider, kSignInPath),
                      QStringLiteral("LaunchScreen"));
                }},
      Route{.path = kSignInPath,
            .name = QStringLiteral("signIn"),
            .builder =
                [&container](const RouteState& state) {
                  return named(
                      std::make_unique<SignInScreen>(container, appAuthRoutes(), authFromParameter(state)),
                      QStringLiteral("SignInScreen"));
                }},
      Route{.path = kForgotPasswordPath,
            .name = QStringLiteral("forgotPassword"),
            .builder =
                [&container](const RouteState& state) {
                  // The prefill is taken only when extra holds exactly a QString. toString() alone
                  // would also turn the number 5 into "5" and an unset value into an empty string;
                  // here both leave prefill without a value.
                  std::optional<QString> prefill;
                  if (state.extra.typeId() == QMetaType::QString)
                    prefill = state.extra.toString();
                  return named(std::make_unique<ForgotPasswordScreen>(container, appAuthRoutes(),
                                                                      authFromParameter(state), prefill),
                               QStringLiteral("ForgotPasswordScreen"));
                }},
      Route{.path = kVerifyEmailPath,
            .name = QStringLiteral("verifyEmail"),
            .builder =
                [&container](const RouteState&) {
                  return named(std::make_unique<VerifyEmailScreen>(container, appAuthRoutes()),
                               QStringLiteral("VerifyEmailScreen"));
                }},
      Route{.path = kOnboardingPath,
            .name = QStringLiteral("onboarding"),
            .builder =
                [&container](const RouteState&) {
                  return named(std::make_unique<OnboardingScreen>(container, appAuthRoutes()),
                               QStringLiteral("OnboardingScreen"));
                }},
      Route{.path = kAuthActionPath,
            .name = QStringLiteral("authAction"),
            .builder =
                [&container](const RouteState& state) {
                  // Both parameters are passed on as optionals: a location without one of them
                  // still opens the page, which has to handle the missing value.
                  return named(std::make_unique<AuthActionScreen>(
                                   container, appAuthRoutes(), state.queryParameter(QStringLiteral("mode")),
                                   state.queryParameter(QStringLiteral("oobCode"))),
                               QStringLiteral("AuthActionScreen"));
                }},
      Route{.path = kMcpConnectPath,
            .name = QStringLiteral("mcpConnect"),
            .builder =
                [&container](const RouteState& state) {
                  // The functions object is looked up for each call, not when the page is built.
                  // This lambda is itself a coroutine: name and payload are parameters and live in
                  // its frame, but container is a capture and belongs to the lambda object. It is
                  // used only in the first statement, before the coroutine can suspend; using it
                  // after the co_await would require the McpCall to outlive the running call.
                  McpCall call = [&container](QString name, QVariantMap payload) -> QCoro::Task<QJsonValue> {
                    auto functions = container.read(firebaseFunctionsProvider);
                    const WindowsCallable callable = functions->httpsCallable(name);
                    const QJsonValue result = co_await callable.call(payload);
                    co_return result;
                  };
                  return named(std::make_unique<McpConnectScreen>(
                                   container, state.queryParameter(QStringLiteral("request")),
                                   std::move(call), desktopLinkOpener()),
                               QStringLiteral("McpConnectScreen"));
                }},
  };
}

// The three tabs of one circle, inside the circle shell and its own navigator.
// Where the circle screens lead, spelled by the route patterns.
CircleNavigation circleNavigation() {
  // Fixed locations are plain values; those that depend on an id are functions, so a screen can
  // ask for one with the id it has at hand and needs no knowledge of the pattern.
  return CircleNavigation{
      .circles = kCirclesPath,
      .newCircle = kNewCirclePath,
      .archived = kArchivedCirclesPath,
      .people = kPeoplePath,
      .settings = kSettingsPath,
      .chat = [](const QString& id) { return AppRoutes::circleChat(id); },
      .details = [](const QString& id) { return AppRoutes::circleDetails(id); },
      .addPeople = [](const QString& id) { return AppRoutes::circleAddPeople(id); },
      .postDetail = [](const QString& id, const QString& post) { return AppRoutes::postDetail(id, post); },
      .personProfile = [](const QString& uid) { return AppRoutes::personProfile(uid); },
  };
}

// What the chat screen reaches outside its area. Reactions and reports join when their services do.
ChatScreenHooks chatScreenHooks() {
  return ChatScreenHooks{
      .newPost = [](const QString& id) { return AppRoutes::newPost(id); },
      .recorder = [](const QString& id) { return AppRoutes::recorder(id); },
      .mediaViewer = [](const QString& id, const QString& media,
                        const QString& message) { return AppRoutes::mediaViewer(id, media, message); },
  };
}

// The recording goes to the circle's chat, as any other picked media.
QCoro::Task<std::optional<QString>> sendToChat(std::shared_ptr<CircleChat> chat,
                                               std::vector<MediaDraft> drafts) {
  // chat is a parameter, so the coroutine's frame holds a shared_ptr to it until the send has
  // finished, even if the recorder page and its send function are gone by then.
  QList<MediaDraft> all(drafts.begin(), drafts.end());
  co_return co_await chat->sendMedia(std::move(all));
}

RecorderScreen::Send recorderSend(state::ProviderContainer& container, const QString& circleId) {
  // Parameters by value: the coroutine owns its chat and drafts, not the lambda that started it.
  return [&container, circleId](std::vector<MediaDraft> drafts) {
    // The chat notifier is looked up when a recording is sent, not when the page is built, and for
    // the circle whose id the lambda copied. The lambda is no coroutine: it starts sendToChat()
    // and returns its task, so it may be destroyed while the send is still running.
    return sendToChat(container.notifier(circleChatProvider(circleId)), std::move(drafts));
  };
}

RouteNode circleShellRoute(state::ProviderContainer& container) {
  // The shell has no path of its own; it wraps its tabs in CircleShell without adding a segment.
  // The tab patterns are therefore cut to kCirclesPath, the nearest ancestor with a path, and each
  // has to contain the circle id itself. The media viewer is cut to the gallery's pattern, its
  // direct parent.
  return ShellRoute{
      .name = QStringLiteral("circleShell"),
      .navigatorKey = kCircleNavigatorKey,
      .builder = [&container](router::ShellContext& context) -> std::unique_ptr<QWidget> {
        return std::make_unique<CircleShell>(container, context);
      },
      .page = PageKind::noTransition,
      .keyParameters = {QStringLiteral("circleId")},
      .routes = {
          Route{.path = below(kCircleChatPath, kCirclesPath),
                .name = QStringLiteral("circleChat"),
                .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                  return std::make_unique<CircleChatScreen>(
                      container, param(state, QStringLiteral("circleId")), chatScreenHooks());
                },
                .page = PageKind::noTransition},
          Route{.path = below(kCircleGalleryPath, kCirclesPath),
                .name = QStringLiteral("circleGallery"),
                .builder = pendingForCircle(QStringLiteral("CircleGalleryScreen"), 7),
                .page = PageKind::noTransition,
                .routes = {Route{.path = below(kMediaViewerPath, kCircleGalleryPath),
                                 .name = QStringLiteral("mediaViewer"),
                                 .builder =
                                     [](const RouteState& state) {
                                       // The media id comes from the path and the message id from
                                       // the optional query, so
                                       // "/circles/c1/gallery/m7?message=x9" gives c1, m7 and x9;
                                       // without the query the message reads "none". Though nested
                                       // in the gallery by path, the route names the root
                                       // navigator and not the circle's, which sets the viewer
                                       // apart from the tabs.
                                       return pendingScreen(
                                           QStringLiteral("MediaViewerScreen"), 7,
                                           {circleIdOf(state),
                                            {QStringLiteral("mediaId"),
                                             param(state, QStringLiteral("mediaId"))},
                                            {QStringLiteral("messageId"),
                                             orNone(state.queryParameter(QStringLiteral("message")))}});
                                     },
                                 .parentNavigatorKey = router::kRootNavigatorKey}}},
          Route{.path = below(kCircleActivityPath, kCirclesPath),
                .name = QStringLiteral("circleActivity"),
                .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                  return std::make_unique<CircleActivityScreen>(
                      container, param(state, QStringLiteral("circleId")), circleNavigation());
                },
                .page = PageKind::noTransition},
      }};
}

// The circle shell is one child among several here: details, adding people and posts are its
// siblings and not tabs in it. Recorder and call also name the root navigator, which sets them
// apart from the pages of this branch.
RouteNode circlesRoute(state::ProviderContainer& container) {
  return Route{.path = kCirclesPath,
               .name = QStringLiteral("circles"),
               .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                 return std::make_unique<CirclesScreen>(container, false, circleNavigation());
               },
               .routes = {
                   // Literal segments first, so "new" and "archived" are never taken for a circle id.
                   Route{.path = below(kNewCirclePath, kCirclesPath),
                         .name = QStringLiteral("newCircle"),
                         .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                           // NewCircleScreen serves two routes: here it gets no circle id, while
                           // the route for adding people passes the id of an existing circle.
                           return std::make_unique<NewCircleScreen>(container, std::nullopt,
                                                                    circleNavigation());
                         }},
                   Route{.path = below(kArchivedCirclesPath, kCirclesPath),
                         .name = QStringLiteral("archivedCircles"),
                         .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                           return std::make_unique<ArchivedCirclesScreen>(container, circleNavigation());
                         }},
                   Route{.path = below(kCirclePath, kCirclesPath),
                         .name = QStringLiteral("circle"),
                         .redirect = [](const RouteState& state) -> std::optional<QString> {
                           // A bare circle location has no page of its own: "/circles/c1" is
                           // turned into the chat location of c1. As the route has no builder,
                           // this redirect has to give a location.
                           return AppRoutes::circleChat(param(state, QStringLiteral("circleId")));
                         }},
                   Route{.path = below(kCircleDetailsPath, kCirclesPath),
                         .name = QStringLiteral("circleDetails"),
                         .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                           return std::make_unique<CircleDetailsScreen>(
                               container, param(state, QStringLiteral("circleId")), circleNavigation());
                         }},
                   Route{.path = below(kCircleAddPeoplePath, kCirclesPath),
                         .name = QStringLiteral("circleAddPeople"),
                         .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                           return std::make_unique<NewCircleScreen>(
                               container, param(state, QStringLiteral("circleId")), circleNavigation());
                         }},
                   circleShellRoute(container),
                   Route{.path = below(kRecorderPath, kCirclesPath),
                         .name = QStringLiteral("recorder"),
                         .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                           // The screen and the send function get the same id, so a recording goes
                           // to the circle named in the location.
                           const QString circleId = param(state, QStringLiteral("circleId"));
                           return std::make_unique<RecorderScreen>(
                               container, circleId, recorderSend(container, circleId),
                               [](const QString& id) { return AppRoutes::circleChat(id); });
                         },
                         .parentNavigatorKey = router::kRootNavigatorKey},
                   Route{.path = below(kCallPath, kCirclesPath),
                         .name = QStringLiteral("call"),
                         .builder =
                             [](const RouteState& state) {
                               // The parsed arguments are shown as text: answering as "true" or
                               // "false", the kind by its name and a missing callee as "none".
                               // Going through callRouteArguments() keeps the defaults for missing
                               // options in one place.
                               const CallRouteArguments call = callRouteArguments(state);
                               return pendingScreen(
                                   QStringLiteral("CallScreen"), 8,
                                   {{QStringLiteral("circleId"), call.circleId},
                                    {QStringLiteral("callId"), call.callId},
                                    {QStringLiteral("answering"),
                                     call.answering ? QStringLiteral("true") : QStringLiteral("false")},
                                    {QStringLiteral("kind"), callKindName(call.kind)},
                                    {QStringLiteral("callee"), orNone(call.calleeUid)}});
                             },
                         .parentNavigatorKey = router::kRootNavigatorKey},
                   Route{.path = below(kNewPostPath, kCirclesPath),
                         .name = QStringLiteral("newPost"),
                         .builder = pendingForCircle(QStringLiteral("NewPostScreen"), 7)},
                   Route{.path = below(kPostDetailPath, kCirclesPath),
                         .name = QStringLiteral("postDetail"),
                         .builder =
                             [](const RouteState& state) {
                               return pendingScreen(
                                   QStringLiteral("PostDetailScreen"), 7,
                                   {circleIdOf(state),
                                    {QStringLiteral("postId"), param(state, QStringLiteral("postId"))}});
                             }},
               }};
}

// An event is addressed by circle and event id together, and detail takes them in that order;
// eventsRoute() reads both back from the path.
EventNavigation eventNavigation() {
  return EventNavigation{
      .events = kEventsPath,
      .newEvent = kNewEventPath,
      .circles = kCirclesPath,
      .detail = [](const QString& circle,
                   const QString& event) { return AppRoutes::eventDetail(circle, event); },
      .circleChat = [](const QString& id) { return AppRoutes::circleChat(id); },
  };
}

RouteNode eventsRoute(state::ProviderContainer& container) {
  return Route{.path = kEventsPath,
               .name = QStringLiteral("events"),
               .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                 return std::make_unique<EventsScreen>(container, eventNavigation());
               },
               .routes = {
                   Route{.path = below(kNewEventPath, kEventsPath),
                         .name = QStringLiteral("newEvent"),
                         .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                           return std::make_unique<NewEventScreen>(container, eventNavigation());
                         }},
                   Route{.path = below(kEventDetailPath, kEventsPath),
                         .name = QStringLiteral("eventDetail"),
                         .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                           return std::make_unique<EventDetailScreen>(
                               container, param(state, QStringLiteral("circleId")),
                               param(state, QStringLiteral("eventId")), eventNavigation());
                         }},
               }};
}

RouteNode feedRoute() {
  return Route{
      .path = kFeedPath, .name = QStringLiteral("feed"), .builder = pending(QStringLiteral("FeedScreen"), 7)};
}

RouteNode peopleRoute(state::ProviderContainer& container) {
  return Route{.path = kPeoplePath,
               .name = QStringLiteral("people"),
               .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                 // The people screen gets its invitation rows through a function, so it need not
                 // know CircleInvitationRow. The row comes back as a plain pointer, and its
                 // ownership rests on the parent the screen passes in.
                 return std::make_unique<PeopleScreen>(
                     container,
                     PeopleLocations{.personProfile = &AppRoutes::personProfile,
                                     .invitePeople = kInvitePeoplePath,
                                     .circleInvitationRow = [&container](const CircleInvitation& invitation,
                                                                         QWidget* parent) -> QWidget* {
                                       return new CircleInvitationRow(container, invitation, parent);
                                     }});
               },
               .routes = {
                   Route{.path = below(kInvitePeoplePath, kPeoplePath),
                         .name = QStringLiteral("invitePeople"),
                         .builder = [&container](const RouteState&) -> std::unique_ptr<QWidget> {
                           return std::make_unique<InvitePeopleScreen>(container, kPeoplePath);
                         }},
                   Route{.path = below(kPersonProfilePath, kPeoplePath),
                         .name = QStringLiteral("personProfile"),
                         .builder = [&container](const RouteState& state) -> std::unique_ptr<QWidget> {
                           return std::make_unique<PersonProfileScreen>(
                               container, param(state, QStringLiteral("uid")),
                               PersonProfileLinks{.people = kPeoplePath,
                                                  .openDirect =
                                                      [&container](QString uid, QString name) {
                                                        // The notifier is looked up at the moment of the
                                                        // call. The lambda is not a coroutine: it returns
                                                        // the result of open() directly, without waiting for
                                                        // it.
                                                        return container.notifier(directMessagesProvider)
                                                            ->open(std::move(uid), std::move(name));
                                                      },
                                                  .circleChat = &AppRoutes::circleChat,
                                                  .postDetail = &AppRoutes::postDetail});
                         }},
               }};
}

RouteNode homeShellRoute(state::ProviderContainer& container) {
  // Gives a branch its own navigator key and a single top route, with the deeper pages nested in
  // that route. The branches below stand in the order circles, events, feed, people; code that
  // addresses a tab by position has to follow it.
  const auto branch = [](const QString& key, RouteNode route) {
    return StatefulShellBranch{.navigatorKey = key, .routes = {std::move(route)}};
  };
  return StatefulShellRoute{
      .name = QStringLiteral("home"),
      .builder = [&container](router::NavigationShell& shell) -> std::unique_ptr<QWidget> {
        // The home shell is passed as a plain pointer to the offer that wraps it; nothing here
        // keeps or deletes it, so it relies on the offer taking it over.
        return std::make_unique<PhoneVerificationOffer>(container, new HomeShell(container, shell));
      },
      .branches = {branch(kCirclesBranchKey, circlesRoute(container)),
                   branch(kEventsBranchKey, eventsRoute(container)), branch(kFeedBranchKey, feedRoute()),
                   branch(kPeopleBranchKey, peopleRoute(container))}};
}

RouteNode settingsRoute(state::ProviderContainer& container) {
  return Route{
      .path = kSettingsPath,
      .name = QStringLiteral("settings"),
      .builder =
          [&container](const RouteState&) {
            // growthDashboard and adminReports lead to the top-level routes of adminRoutes(), not
            // to children of this one. membership and connectionUid are passed as addresses, so
            // those providers must outlive the screen.
            return named(
                std::make_unique<SettingsScreen>(container,
                                                 SettingsRoutes{.editProfile = kEditProfilePath,
                                                                .notifications = kNotificationSettingsPath,
                                                                .blockedPeople = kBlockedPeoplePath,
                                                                .deleteAccount = kDeleteAccountPath,
                                                                .growthDashboard = kGrowthDashboardPath,
                                                                .adminReports = kAdminReportsPath,
                                                                .signIn = kSignInPath,
                                                                .home = kCirclesPath},
                                                 SettingsSources{.membership = &currentMembershipProvider,
                                                                 .connectionUid = &connectionUidProvider}),
                QStringLiteral("SettingsScreen"));
          },
      .routes = {
          Route{.path = below(kEditProfilePath, kSettingsPath),
                .name = QStringLiteral("editProfile"),
                .builder =
                    [&container](const RouteState&) {
                      return named(std::make_unique<EditProfileScreen>(container, kSettingsPath),
                                   QStringLiteral("EditProfileScreen"));
                    }},
          Route{.path = below(kBlockedPeoplePath, kSettingsPath),
                .name = QStringLiteral("blockedPeople"),
                .builder =
                    [&container](const RouteState&) {
                      return named(
                          std::make_unique<BlockedPeopleScreen>(
                              container, BlockedPeopleLocations{.settings = kSettingsPath,
                                                                .personProfile = &AppRoutes::personProfile}),
                          QStringLiteral("BlockedPeopleScreen"));
                    }},
          Route{.path = below(kNotificationSettingsPath, kSettingsPath),
                .name = QStringLiteral("notifications"),
                .builder = pending(QStringLiteral("NotificationsScreen"), 8)},
          Route{.path = below(kDeleteAccountPath, kSettingsPath),
                .name = QStringLiteral("deleteAccount"),
                .builder =
                    [&container](const RouteState&) {
                      // Read once when the page is built, not watched: the back location and its
                      // label are chosen from the same value and stay as they are even if the gate
                      // changes during the deletion. A ready gate gives settings with the label
                      // "Settings"; another status gives the circles location with "Back", and the
                      // router's redirect can send the user on from there.
                      const bool ready = container.read(authGateStatusProvider) == AuthGateStatus::ready;
                      AccountDeletionHooks hooks{
                          .holdGate =
                              [&container] {
                                // Holds the gate at the status it has at the moment of the call,
                                // which may differ from the one read into ready above. releaseGate
                                // ends the hold.
                                container.notifier(authGateHoldProvider)
                                    ->hold(container.read(authGateStatusProvider));
                              },
                          .releaseGate =
                              [&container] { container.notifier(authGateHoldProvider)->release(); },
                          .purgeOutbox = [&container](QString uid) -> QCoro::Task<void> {
                            // outbox is a local of the coroutine, so its frame keeps the notifier
                            // while the purge runs. container, a capture, is used only here,
                            // before the first suspension.
                            auto outbox = container.notifier(outboxQueueProvider);
                            co_await outbox->purge(uid);
                          },
                          .deferPurge =
                              [&container](QString uid) {
                                // Notes a user whose outbox is still to be purged;
                                // appRouterProvider reads the same list after it has built a
                                // router and tries again.
                                container.read(deferredOutboxPurgesProvider)->add(uid);
                              }};
                      return named(
                          std::make_unique<DeleteAccountScreen>(
                              container,
                              DeleteAccountScreen::Locations{
                                  .signIn = kSignInPath,
                                  .back = ready ? kSettingsPath : kCirclesPath,
                                  .backLabel = ready ? QStringLiteral("Settings") : QStringLiteral("Back")},
                              std::move(hooks)),
                          QStringLiteral("DeleteAccountScreen"));
                    }},
      }};
}

std::vector<RouteNode> adminRoutes() {
  return {
      Route{.path = kGrowthDashboardPath,
            .name = QStringLiteral("growthDashboard"),
            .builder = pending(QStringLiteral("GrowthDashboardScreen"), 9)},
      Route{.path = kAdminReportsPath,
            .name = QStringLiteral("adminReports"),
            .builder = pending(QStringLiteral("AdminReportsScreen"), 9)},
  };
}

// The locations the invitation pages go to.
InviteRoutes appInviteRoutes() {
  // inviteLink is a function, as its location contains the token that inviteRoutes() reads back
  // from the path; the other entries are fixed locations.
  return InviteRoutes{.signIn = kSignInPath,
                      .invitePaste = kInvitePastePath,
                      .circles = kCirclesPath,
                      .notMember = kNotMemberPath,
                      .deleteAccount = kDeleteAccountPath,
                      .inviteLink = &AppRoutes::inviteLink};
}

std::vector<RouteNode> inviteRoutes(state::ProviderContainer& container) {
  return {
      Route{.path = kInvitePastePath,
            .name = QStringLiteral("invitePaste"),
            .builder =
                [](const RouteState&) {
                  return named(std::make_unique<PasteInviteScreen>(appInviteRoutes()),
                               QStringLiteral("PasteInviteScreen"));
                }},
      Route{.path = kInviteLinkPath,
            .name = QStringLiteral("inviteLink"),
            .builder =
                [&container](const RouteState& state) {
                  return named(std::make_unique<InviteScreen>(container, appInviteRoutes(),
                                                              param(state, QStringLiteral("token"))),
                               QStringLiteral("InviteScreen"));
                }},
      Route{.path = kJoinPath,
            .name = QStringLiteral("join"),
            .builder =
                [&container](const RouteState&) {
                  return named(std::make_unique<FinishJoiningScreen>(container, appInviteRoutes()),
                               QStringLiteral("FinishJoiningScreen"));
                }},
      Route{.path = kNotMemberPath,
            .name = QStringLiteral("notMember"),
            .builder =
                [&container](const RouteState&) {
                  return named(std::make_unique<NotMemberScreen>(container, appInviteRoutes()),
                               QStringLiteral("NotMemberScreen"));
                }},
  };
}

// Adds a single route or a whole group to the table. A vector has its elements moved out even when
// it is passed as a named variable, so pass a group that is not used again; anything else is
// pushed as one node. if constexpr compiles only the branch that fits the type.
template <class T>
void append(std::vector<RouteNode>& to, T&& from) {
  if constexpr (std::is_same_v<std::decay_t<T>, std::vector<RouteNode>>) {
    for (RouteNode& node : from)
      to.push_back(std::move(node));
  } else {
    to.push_back(std::forward<T>(from));
  }
}

}  // namespace

std::vector<RouteNode> appRouteTable(state::ProviderContainer& container) {
  std::vector<RouteNode> routes;
  // The root has no page: it leads to the circles list, the first branch of the home shell, and
  // the gate's redirect may then send the user elsewhere.
  append(routes, Route{.path = kRootPath,
                       .redirect = [](const RouteState&) -> std::optional<QString> { return kCirclesPath; }});
  append(routes, authRoutes(container));
  append(routes, homeShellRoute(container));
  append(routes, settingsRoute(container));
  append(routes, adminRoutes());
  append(routes, inviteRoutes(container));
  return routes;
}

// The caller supplies the redirect, the refresh source and the frame phase, so the same table can
// be put behind another gate.
std::unique_ptr<router::Router> buildAppRouter(state::ProviderContainer& container,
                                               router::TopRedirect redirect,
                                               std::shared_ptr<router::Listenable> refresh,
                                               std::shared_ptr<router::FramePhase> phase) {
  router::RouterConfig config;
  config.routes = appRouteTable(container);
  config.redirect = std::move(redirect);
  // refresh tells the router that the redirect's answer may have changed, so both must draw on the
  // same status.
  config.refreshListenable = std::move(refresh);
  config.errorBuilder = [](const RouteState& state) -> std::unique_ptr<QWidget> {
    // Prefers the location recorded in the error; without an error the state's own location is
    // used, so the page has one to show in both cases.
    return std::make_unique<NotFoundScreen>(state.error ? state.error->location : state.location.text());
  };
  // One navigation may pass several redirects, such as from the root to the circles list and on to
  // where the gate points; the limit is there for chains that do not settle.
  config.redirectLimit = 5;
  config.framePhase = std::move(phase);
  return std::make_unique<router::Router>(std::move(config));
}

// The order of the steps matters: the notifier starts with the current status and the relay
// listens for changes before the router is built, so the first redirect already finds a status to
// read.
const state::Provider<std::shared_ptr<router::Router>> appRouterProvider{
    QStringLiteral("appRouterProvider"), [](state::Ref ref) {
      // Read and not watched: the provider would otherwise be built again at a gate change, giving
      // a new router and with it a new root view. Later changes come through the listener below
      // into the same notifier.
      const AuthGateStatus initial = ref.read(authGateStatusProvider);
      auto refresh = std::make_shared<router::ValueNotifier<AuthGateStatus>>(initial);
      // One object shared by the relay and the router: the relay asks it whether a frame is being
      // built before it sets the notifier. With two separate objects it could not tell that this
      // router is building.
      auto phase = std::make_shared<router::FramePhase>();
      auto relay = std::make_shared<AuthGateRelay>(phase, refresh);

      ref.listen(authGateStatusProvider,
                 [relay](const AuthGateStatus*, const AuthGateStatus& next) { relay->receive(next); });
      // Only to keep these alive while the router lives.
      const auto ignore = [](const auto*, const auto&) {};
      ref.listen(accountSyncProvider, ignore);
      // The purge below and the delete-account page ask for this same provider's notifier.
      ref.listen(outboxQueueProvider, ignore);
      ref.listen(claimEmailInvitesProvider, ignore);
      ref.listen(contactMatchingProvider, ignore);

      std::shared_ptr<router::Router> router = buildAppRouter(
          ref.container(),
          [refresh = std::weak_ptr(refresh)](const router::Location& location) -> std::optional<QString> {
            // Reads the notifier and not the provider, so the redirect sees a new status only once
            // the relay has delivered it. The weak pointer keeps this lambda, which the router
            // stores, from being one more owner of the notifier; should that be gone, the gate is
            // asked with unknown.
            const auto source = refresh.lock();
            return authGateRedirect(location, source ? source->value() : AuthGateStatus::unknown);
          },
          refresh, phase);
      // Deleted accounts whose outbox purge failed last time are purged now, once the router stands.
      QTimer::singleShot(0, router.get(), [&container = ref.container()] {
        // The timer has the router as its context, so Qt drops this call if the router is
        // destroyed before the event loop gets to it. Each purge takes uid by value and holds the
        // outbox notifier in its own frame until it is done.
        std::function<QCoro::Task<void>(QString)> purge = [&container](QString uid) -> QCoro::Task<void> {
          auto outbox = container.notifier(outboxQueueProvider);
          co_await outbox->purge(uid);
        };
        // Works on the list that the deferPurge hook of the delete-account page fills. purge is
        // handed over by move, as this lambda may end before the purges have finished.
        retryDeferredOutboxPurges(container.read(deferredOutboxPurgesProvider), std::move(purge));
      });
      // The router is the last holder of the refresh source, so it goes with the router, after it.
      ref.onDispose([relay] { relay->dispose(); });
      return router;
    }};

}  // namespace larkspan

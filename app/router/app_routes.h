/*
 * Holds the path patterns as shared constants and declares the functions that fill them in. Code
 * that recognises a location compares it with the constants, while code that navigates to a route
 * with parameters calls a builder, so both follow when a pattern is edited. A parameter name in a
 * pattern has to equal the key its builder supplies, or the builder throws InvalidRouteArgument.
 */
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace larkspan {

// A missing or empty value given to an AppRoutes builder: a fault in the calling code.
class InvalidRouteArgument : public std::invalid_argument {
 public:
  // All three arguments are QString, so a swapped order still compiles: the parameter's name comes
  // first, then the text for what(), then the offending value.
  InvalidRouteArgument(QString name, QString message, QString value);

  const QString& name() const { return name_; }        // the parameter, e.g. "circleId"
  const QString& message() const { return message_; }  // "Required by /circles/:circleId/chat"
  const QString& value() const { return value_; }      // the value given

 private:
  // Kept beside what() so that a handler can read the parts without parsing text. The accessors
  // return references, which last only as long as the exception object.
  QString name_;
  QString message_;
  QString value_;
};

// Every route's path pattern, spelled only here: the route table, the gate, the builders below and the shells
// read them. A parameter is written ":name".
inline const QString kRootPath = QStringLiteral("/");
// Where the gate parks an app page while the status is unknown, with the wanted location carried
// along as "from".
inline const QString kLaunchPath = QStringLiteral("/launch");
inline const QString kSignInPath = QStringLiteral("/sign-in");
inline const QString kForgotPasswordPath = QStringLiteral("/forgot-password");
inline const QString kVerifyEmailPath = QStringLiteral("/verify-email");
inline const QString kOnboardingPath = QStringLiteral("/onboarding");
// The gate leaves this page alone under every status, yet refuses it as a place to return to.
inline const QString kAuthActionPath = QStringLiteral("/auth/action");
// Has no case of its own in the gate and so counts as an app page: a signed-out visit is sent to
// sign-in with this location as "from".
inline const QString kMcpConnectPath = QStringLiteral("/mcp/connect");
inline const QString kCirclesPath = QStringLiteral("/circles");
// "new" stands where kCirclePath has its parameter, so a circle with that id would get this same
// location. The same holds for "archived" below.
inline const QString kNewCirclePath = QStringLiteral("/circles/new");
inline const QString kArchivedCirclesPath = QStringLiteral("/circles/archived");
inline const QString kCirclePath = QStringLiteral("/circles/:circleId");
inline const QString kCircleDetailsPath = QStringLiteral("/circles/:circleId/details");
inline const QString kCircleAddPeoplePath = QStringLiteral("/circles/:circleId/add-people");
inline const QString kCircleChatPath = QStringLiteral("/circles/:circleId/chat");
inline const QString kCircleGalleryPath = QStringLiteral("/circles/:circleId/gallery");
inline const QString kMediaViewerPath = QStringLiteral("/circles/:circleId/gallery/:mediaId");
inline const QString kCircleActivityPath = QStringLiteral("/circles/:circleId/activity");
inline const QString kRecorderPath = QStringLiteral("/circles/:circleId/record");
inline const QString kCallPath = QStringLiteral("/circles/:circleId/call/:callId");
// Has the shape of kPostDetailPath, with "new" in the place of the postId.
inline const QString kNewPostPath = QStringLiteral("/circles/:circleId/posts/new");
inline const QString kPostDetailPath = QStringLiteral("/circles/:circleId/posts/:postId");
inline const QString kEventsPath = QStringLiteral("/events");
inline const QString kNewEventPath = QStringLiteral("/events/new");
// Has three segments, so "/events/new" with its two does not fit this pattern.
inline const QString kEventDetailPath = QStringLiteral("/events/:circleId/:eventId");
inline const QString kFeedPath = QStringLiteral("/feed");
inline const QString kPeoplePath = QStringLiteral("/people");
inline const QString kInvitePeoplePath = QStringLiteral("/people/invite");
inline const QString kPersonProfilePath = QStringLiteral("/people/:uid");
inline const QString kSettingsPath = QStringLiteral("/settings");
inline const QString kEditProfilePath = QStringLiteral("/settings/profile");
inline const QString kBlockedPeoplePath = QStringLiteral("/settings/blocked");
inline const QString kNotificationSettingsPath = QStringLiteral("/settings/notifications");
// The gate compares this path exactly and lets it through for a non-member, an unverified user and
// a user without a profile name. The other settings pages get no such exception.
inline const QString kDeleteAccountPath = QStringLiteral("/settings/delete-account");
inline const QString kGrowthDashboardPath = QStringLiteral("/admin/growth");
inline const QString kAdminReportsPath = QStringLiteral("/admin/reports");
// Lacks the trailing slash of the invite link prefix, so the gate has to test for it separately.
inline const QString kInvitePastePath = QStringLiteral("/invite");
// The gate cuts this pattern at its first colon to recognise invite links, so the text before the
// parameter must stay fixed and specific to invites.
inline const QString kInviteLinkPath = QStringLiteral("/invite/:token");
inline const QString kJoinPath = QStringLiteral("/join");
inline const QString kNotMemberPath = QStringLiteral("/not-a-member");

// The locations that take parameters. Each value is percent-encoded as a URI component; queries are
// form-encoded. Locations without parameters are the patterns above.
class AppRoutes {
 public:
  AppRoutes() = delete;

  // This and the builders below throw when a path value is empty, so the ids must be known before
  // a location is asked for.
  static QString inviteLink(const QString& token);
  static QString circle(const QString& circleId);
  static QString circleChat(const QString& circleId);
  static QString circleGallery(const QString& circleId);
  static QString circleActivity(const QString& circleId);
  static QString circleDetails(const QString& circleId);
  static QString circleAddPeople(const QString& circleId);
  static QString recorder(const QString& circleId);
  static QString newPost(const QString& circleId);
  static QString postDetail(const QString& circleId, const QString& postId);
  static QString eventDetail(const QString& circleId, const QString& eventId);
  static QString personProfile(const QString& uid);
  static QString mediaViewer(const QString& circleId, const QString& mediaId,
                             const std::optional<QString>& messageId = std::nullopt);
  // Four strings in a row, so a swapped pair compiles: the callee comes before the kind here,
  // although the query lists the kind first.
  static QString startCall(const QString& circleId, const QString& callId, const QString& calleeUid,
                           const QString& kind);
  static QString answerCall(const QString& circleId, const QString& callId);
  static QString returnToCall(const QString& circleId, const QString& callId);
};

}  // namespace larkspan

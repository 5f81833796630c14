/*
 * Builds concrete locations by filling in the path patterns of the route constants. Each builder
 * pairs a pattern with a map of parameter values and passes both to one helper, which encodes the
 * values, joins them to the fixed text and adds the query. A path parameter without a value ends
 * in InvalidRouteArgument, so no half-filled location is returned.
 */
#include "app/router/app_routes.h"

#include "platform/router/location.h"

#include <QMap>
#include <QRegularExpression>

#include <vector>

namespace larkspan {

// The base class is initialised before the members, so it copies the text out of message before
// message is moved from; what() therefore gives the same words as message().
InvalidRouteArgument::InvalidRouteArgument(QString name, QString message, QString value)
    : std::invalid_argument(message.toStdString()),
      name_(std::move(name)),
      message_(std::move(message)),
      value_(std::move(value)) {}

namespace {

// Fills every ":name" of the pattern with its value, percent-encoded as one path segment. A missing or empty
// value is a fault of the caller.
QString location(const QString& pattern, const QMap<QString, QString>& values,
                 const std::vector<router::QueryItem>& query = {}) {
  // Compiled on the first call and reused. A name ends at the first character outside letters,
  // digits and underscore, so the slash after ":circleId" stays fixed text.
  static const QRegularExpression parameter(QStringLiteral(":([A-Za-z0-9_]+)"));
  QString path;
  // End of the last parameter handled; the pattern from here on is still to be copied.
  qsizetype from = 0;
  for (auto it = parameter.globalMatch(pattern); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const QString name = match.captured(1);
    // QMap::value gives an empty string for an absent key, so a misspelled key and an empty id are
    // caught by the same check. Without it the result could be a path such as "/circles//chat".
    const QString value = values.value(name);
    if (value.isEmpty())
      throw InvalidRouteArgument(name, QStringLiteral("Required by ") + pattern, value);
    // For "/circles/:circleId/chat" and the value "a b", this copies "/circles/", the next line
    // adds "a%20b", and from becomes 18, the index of "/chat".
    path += QStringView(pattern).mid(from, match.capturedStart() - from);
    path += router::encodePathComponent(value);
    from = match.capturedEnd();
  }
  // The tail after the last parameter, or the whole pattern when it has none.
  path += QStringView(pattern).mid(from);
  return router::locationWithQuery(path, query);
}

QMap<QString, QString> circleValues(const QString& circleId) {
  return {{QStringLiteral("circleId"), circleId}};
}

// Shared by the three call builders, whose locations differ only in the query.
QMap<QString, QString> callValues(const QString& circleId, const QString& callId) {
  return {{QStringLiteral("circleId"), circleId}, {QStringLiteral("callId"), callId}};
}

}  // namespace

QString AppRoutes::inviteLink(const QString& token) {
  return location(kInviteLinkPath, {{QStringLiteral("token"), token}});
}

QString AppRoutes::circle(const QString& circleId) {
  return location(kCirclePath, circleValues(circleId));
}

QString AppRoutes::circleChat(const QString& circleId) {
  return location(kCircleChatPath, circleValues(circleId));
}

QString AppRoutes::circleGallery(const QString& circleId) {
  return location(kCircleGalleryPath, circleValues(circleId));
}

QString AppRoutes::circleActivity(const QString& circleId) {
  return location(kCircleActivityPath, circleValues(circleId));
}

QString AppRoutes::circleDetails(const QString& circleId) {
  return location(kCircleDetailsPath, circleValues(circleId));
}

QString AppRoutes::circleAddPeople(const QString& circleId) {
  return location(kCircleAddPeoplePath, circleValues(circleId));
}

QString AppRoutes::recorder(const QString& circleId) {
  return location(kRecorderPath, circleValues(circleId));
}

QString AppRoutes::newPost(const QString& circleId) {
  return location(kNewPostPath, circleValues(circleId));
}

QString AppRoutes::postDetail(const QString& circleId, const QString& postId) {
  return location(kPostDetailPath,
                  {{QStringLiteral("circleId"), circleId}, {QStringLiteral("postId"), postId}});
}

QString AppRoutes::eventDetail(const QString& circleId, const QString& eventId) {
  return location(kEventDetailPath,
                  {{QStringLiteral("circleId"), circleId}, {QStringLiteral("eventId"), eventId}});
}

QString AppRoutes::personProfile(const QString& uid) {
  return location(kPersonProfilePath, {{QStringLiteral("uid"), uid}});
}

QString AppRoutes::mediaViewer(const QString& circleId, const QString& mediaId,
                               const std::optional<QString>& messageId) {
  // Without a messageId the query stays empty. A messageId that is present but empty is still
  // added, since only path values are checked for emptiness.
  std::vector<router::QueryItem> query;
  if (messageId)
    query.push_back({QStringLiteral("message"), *messageId});
  return location(kMediaViewerPath,
                  {{QStringLiteral("circleId"), circleId}, {QStringLiteral("mediaId"), mediaId}}, query);
}

// kind and calleeUid travel in the query, so an empty one does not throw as an empty circleId or
// callId does.
QString AppRoutes::startCall(const QString& circleId, const QString& callId, const QString& calleeUid,
                             const QString& kind) {
  return location(kCallPath, callValues(circleId, callId),
                  {{QStringLiteral("kind"), kind}, {QStringLiteral("callee"), calleeUid}});
}

QString AppRoutes::answerCall(const QString& circleId, const QString& callId) {
  return location(kCallPath, callValues(circleId, callId), {{QStringLiteral("answer"), QStringLiteral("1")}});
}

// Carries no query, so the call route neither answers nor learns a callee from this location.
QString AppRoutes::returnToCall(const QString& circleId, const QString& callId) {
  return location(kCallPath, callValues(circleId, callId));
}

}  // namespace larkspan

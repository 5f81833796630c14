#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace larkspan {

// A missing or empty value given to an AppRoutes builder: a fault in the calling code.
class InvalidRouteArgument : public std::invalid_argument {
 public:
  InvalidRouteArgument(QString name, QString message, QString value);

  const QString& name() const { return name_; }        // the parameter, e.g. "circleId"
  const QString& message() const { return message_; }  // "Required by /circles/:circleId/chat"
  const QString& value() const { return value_; }      // the value given

 private:
  QString name_;
  QString message_;
  QString value_;
};

// The locations that take parameters. Each value is percent-encoded as a URI component; queries are
// form-encoded. Locations without parameters are written as literals by their callers.
class AppRoutes {
 public:
  AppRoutes() = delete;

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
  static QString startCall(const QString& circleId, const QString& callId, const QString& calleeUid,
                           const QString& kind);
  static QString answerCall(const QString& circleId, const QString& callId);
  static QString returnToCall(const QString& circleId, const QString& callId);
};

}  // namespace larkspan

/*
 * Stands in for the circle repository in tests. A live read of an inbox, a circle or its members
 * returns a ready value if the test has stored one, and otherwise the stream of a controller that
 * the test feeds by hand; invitations and activity have controllers alone. Each request is
 * recorded in one common shape and then handed to an optional callback, which fails it by
 * throwing. Ready values are looked up when the read is made, so they have to be set before that.
 */
#pragma once

#include "features/circles/domain/circle_repository.h"
#include "platform/state/stream_controller.h"

#include <map>

#include <functional>
#include <map>
#include <memory>

namespace larkspan::testing {

// A repository whose live reads are controllers a test feeds, one per source, and whose requests are
// recorded and answered by a scripted failure (or success).
class FakeCircleRepository final : public CircleRepository {
 public:
  struct Request {
    QString name;
    QString circleId;
    QString id;  // the operation id; for "create" the circle id
    QStringList uids;
    // Its meaning depends on the request: the name for "create" and "rename", the photo's bytes
    // for "setPhoto", the invitation id for "respond", and empty for the rest.
    QString text;
    bool flag = false;
  };

  // operator[] creates the controller on first use, so the test and the watching code may come in
  // either order and still share one. The reference stays valid as the map grows.
  state::StreamController<std::vector<CircleInbox>>& inbox(const QString& uid) { return inboxes_[uid]; }
  state::StreamController<std::vector<CircleInvitation>>& invitations(const QString& uid) {
    return invitations_[uid];
  }
  state::StreamController<std::optional<Circle>>& circle(const QString& id) { return circles_[id]; }
  state::StreamController<std::vector<CircleMember>>& members(const QString& id) { return members_[id]; }
  state::StreamController<std::vector<CircleActivity>>& activity(const QString& id) { return activity_[id]; }

  // Values the live reads answer with as soon as they are listened to (the search's single reads).
  std::map<QString, std::vector<CircleInbox>> inboxAnswers;
  // An entry holding none answers that there is no circle; a missing entry falls back to the
  // controller.
  std::map<QString, std::optional<Circle>> circleAnswers;
  std::map<QString, std::vector<CircleMember>> memberAnswers;
  // Counts reads of inboxes, circles and members; watching invitations or activity leaves it
  // unchanged.
  int reads = 0;

  std::vector<Request> requests;
  std::function<void(const Request&)> answer;  // throws to fail

  state::Stream<std::vector<CircleInbox>> watchInbox(QString uid, bool) override {
    ++reads;
    if (auto it = inboxAnswers.find(uid); it != inboxAnswers.end())
      return state::Stream<std::vector<CircleInbox>>::just(it->second);
    return inboxes_[uid].stream();
  }
  state::Stream<std::vector<CircleInvitation>> watchInvitations(QString uid) override {
    return invitations_[uid].stream();
  }
  state::Stream<std::optional<Circle>> watchCircle(QString id, bool) override {
    ++reads;
    if (auto it = circleAnswers.find(id); it != circleAnswers.end())
      return state::Stream<std::optional<Circle>>::just(it->second);
    return circles_[id].stream();
  }
  state::Stream<std::vector<CircleMember>> watchMembers(QString id, bool) override {
    ++reads;
    if (auto it = memberAnswers.find(id); it != memberAnswers.end())
      return state::Stream<std::vector<CircleMember>>::just(it->second);
    return members_[id].stream();
  }
  state::Stream<std::vector<CircleActivity>> watchActivity(QString id) override {
    return activity_[id].stream();
  }

  QCoro::Task<void> create(QString circleId, QString name, QStringList memberUids, bool direct) override {
    record({"create", circleId, circleId, memberUids, name, direct});
    co_return;
  }
  QCoro::Task<void> addMembers(QString circleId, QString operationId, QStringList uids) override {
    record({"addMembers", circleId, operationId, uids, {}, false});
    co_return;
  }
  QCoro::Task<void> rename(QString circleId, QString name, QString operationId) override {
    record({"rename", circleId, operationId, {}, name, false});
    co_return;
  }
  QCoro::Task<void> setPhoto(QString circleId, QString operationId,
                             std::optional<QByteArray> photo) override {
    // The flag tells a removed photo from an empty one, as both give an empty text. fromLatin1
    // turns each byte into one character, so no byte is lost.
    record({"setPhoto",
            circleId,
            operationId,
            {},
            photo ? QString::fromLatin1(*photo) : QString(),
            bool(photo)});
    co_return;
  }
  QCoro::Task<void> leave(QString circleId, QString operationId) override {
    record({"leave", circleId, operationId, {}, {}, false});
    co_return;
  }
  QCoro::Task<void> respondToInvitation(QString circleId, QString invitationId, QString operationId,
                                        bool accept) override {
    record({"respond", circleId, operationId, {}, invitationId, accept});
    co_return;
  }
  QCoro::Task<void> setArchived(QString uid, QString circleId, bool archived) override {
    // There is no operation id here, so `id` holds the member's uid, as it does for setMuted.
    record({"setArchived", circleId, uid, {}, {}, archived});
    co_return;
  }
  QCoro::Task<void> setMuted(QString uid, QString circleId, bool muted) override {
    record({"setMuted", circleId, uid, {}, {}, muted});
    co_return;
  }

 private:
  // Records first, so a request that the callback fails still counts. The exception ends the
  // calling coroutine before its co_return and reaches whoever awaits the task. The callback gets
  // this method's own copy, which stays valid even if a further request makes the vector grow.
  void record(Request request) {
    requests.push_back(request);
    if (answer)
      answer(request);
  }

  std::map<QString, state::StreamController<std::vector<CircleInbox>>> inboxes_;
  std::map<QString, state::StreamController<std::vector<CircleInvitation>>> invitations_;
  std::map<QString, state::StreamController<std::optional<Circle>>> circles_;
  std::map<QString, state::StreamController<std::vector<CircleMember>>> members_;
  std::map<QString, state::StreamController<std::vector<CircleActivity>>> activity_;
};

}  // namespace larkspan::testing

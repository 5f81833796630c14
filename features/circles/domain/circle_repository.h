#pragma once

#include "features/circles/domain/circle.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QStringList>

#include <optional>
#include <vector>

namespace larkspan {

// The circles area's view of the backend. The live reads deliver one value per snapshot, read strictly (a
// bad document fails that snapshot, the next clean one yields again). The requests change circles through
// callable functions and fail only with CircleFailure; ids are made by the caller (newClientId) and kept
// across retryable failures, so the backend recognises a repeat. The inbox writes touch the member's own
// entry only, fail when it does not exist, and pass the document database's failures on unchanged.
// UI thread only; requests are neither queued nor serialised.
class CircleRepository {
 public:
  virtual ~CircleRepository() = default;

  // With `confirmed`, only snapshots the server has confirmed are delivered (none from the local cache
  // alone): a single read that decides something, as the search for a direct circle does, must not act on
  // a stale cached list.
  virtual state::Stream<std::vector<CircleInbox>> watchInbox(QString uid, bool confirmed = false) = 0;
  virtual state::Stream<std::vector<CircleInvitation>> watchInvitations(QString uid) = 0;  // newest first
  virtual state::Stream<std::optional<Circle>> watchCircle(QString circleId, bool confirmed = false) = 0;
  virtual state::Stream<std::vector<CircleMember>> watchMembers(QString circleId, bool confirmed = false) = 0;
  virtual state::Stream<std::vector<CircleActivity>> watchActivity(QString circleId) = 0;  // newest 100

  // People named are invited, not added. direct asks for a direct circle (exactly one other person); only the
  // search for a direct circle sends it, so that a group with one invitee never becomes one.
  virtual QCoro::Task<void> create(QString circleId, QString name, QStringList memberUids,
                                   bool direct = false) = 0;
  virtual QCoro::Task<void> addMembers(QString circleId, QString operationId, QStringList uids) = 0;
  virtual QCoro::Task<void> rename(QString circleId, QString name, QString operationId) = 0;
  // No bytes removes the photo.
  virtual QCoro::Task<void> setPhoto(QString circleId, QString operationId,
                                     std::optional<QByteArray> photo) = 0;
  virtual QCoro::Task<void> leave(QString circleId, QString operationId) = 0;
  virtual QCoro::Task<void> respondToInvitation(QString circleId, QString invitationId, QString operationId,
                                                bool accept) = 0;

  // "archivedAt" to the server's time, or null.
  virtual QCoro::Task<void> setArchived(QString uid, QString circleId, bool archived) = 0;
  virtual QCoro::Task<void> setMuted(QString uid, QString circleId, bool muted) = 0;
};

}  // namespace larkspan

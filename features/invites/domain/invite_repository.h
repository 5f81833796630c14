#pragma once

#include "features/invites/domain/invite_link.h"
#include "features/invites/domain/invite_records.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace larkspan {

// The invitation functions of the backend and the member's own invite links, the only invitation data read
// straight from the document database. Every task fails only with InviteFailure (programming faults aside);
// nothing is kept between calls, which may overlap. UI thread only.
class InviteRepository {
 public:
  virtual ~InviteRepository() = default;

  virtual QCoro::Task<InviteAllowance> getInviteAllowance() = 0;
  // A text without the token shape makes no call and gives InvitePreview::unusable().
  virtual QCoro::Task<InvitePreview> previewInviteLink(QString token) = 0;
  virtual QCoro::Task<InviteSeat> startInviteSignup(QString token) = 0;
  virtual QCoro::Task<InviteJoinResult> completeInviteSignup() = 0;
  virtual QCoro::Task<void> abandonInviteSignup() = 0;
  // linkId is made by the caller and kept across retries, so the backend recognises a repeat.
  virtual QCoro::Task<InviteLink> createInviteLink(QString linkId, qint64 cap, bool anonymous) = 0;
  virtual QCoro::Task<void> revokeInviteLink(QString linkId) = 0;
  virtual QCoro::Task<void> sendInviteEmail(QString linkId, QString email) = 0;
  // The newest 100 links of users/{uid}/inviteLinks by creation time; a document that cannot be read fails
  // the snapshot, other errors arrive as InviteFailure.
  virtual state::Stream<std::vector<InviteLink>> watchInviteLinks(QString uid) = 0;
};

}  // namespace larkspan

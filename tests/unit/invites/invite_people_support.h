#pragma once

// Doubles for the invite-people page: an invite backend whose link calls are recorded, may be held and fail
// from a script, and a clipboard that records or fails.

#include "core/sharing/share_providers.h"
#include "core/sharing/share_service.h"
#include "join_test_support.h"

#include <QStringList>

#include <deque>
#include <stdexcept>

namespace larkspan::testing {

// Links made, turned off and e-mailed; each call may be held and may fail from a script.
class LinkInvites final : public InviteRepository {
 public:
  QCoro::Task<InviteAllowance> getInviteAllowance() override { co_return InviteAllowance{}; }
  QCoro::Task<InvitePreview> previewInviteLink(QString) override { co_return InvitePreview{}; }
  QCoro::Task<InviteSeat> startInviteSignup(QString) override { co_return InviteSeat{}; }
  QCoro::Task<InviteJoinResult> completeInviteSignup() override { co_return InviteJoinResult{}; }
  QCoro::Task<void> abandonInviteSignup() override { co_return; }
  QCoro::Task<InviteLink> createInviteLink(QString linkId, qint64 cap, bool anonymous) override {
    creates.push_back({linkId, cap, anonymous});
    co_await latch.wait();
    failNext();
    co_return InviteLink{.linkId = linkId, .token = "t", .anonymous = anonymous, .cap = cap};
  }
  QCoro::Task<void> revokeInviteLink(QString linkId) override {
    revokes << linkId;
    co_await latch.wait();
    failNext();
  }
  QCoro::Task<void> sendInviteEmail(QString linkId, QString email) override {
    emails << linkId + " " + email;
    co_await latch.wait();
    failNext();
  }
  state::Stream<std::vector<InviteLink>> watchInviteLinks(QString) override {
    return state::Stream<std::vector<InviteLink>>::never();
  }

  void failNext() {
    if (failures.empty())
      return;
    auto error = failures.front();
    failures.pop_front();
    std::rethrow_exception(error);
  }

  struct Create {
    QString linkId;
    qint64 cap;
    bool anonymous;
  };
  std::vector<Create> creates;
  QStringList revokes, emails;
  std::deque<std::exception_ptr> failures;
  Latch latch;
};

class RecordingShare final : public ShareService {
 public:
  QCoro::Task<ShareResult> shareText(QString, QString) override { co_return ShareResult{}; }
  QCoro::Task<ShareResult> exportFile(QByteArray, QString, QString) override { co_return ShareResult{}; }
  QCoro::Task<void> copyText(QString text) override {
    if (fail)
      throw std::runtime_error("no clipboard");
    copied << text;
    co_return;
  }
  QStringList copied;
  bool fail = false;
};

// The doubles an invite-people test runs over, on a fake scheduler, and the overrides that put them in place.
struct InvitePeopleDoubles {
  std::vector<state::Override> overrides() {
    return {inviteRepositoryProvider.overrideWithValue(invites),
            authRepositoryProvider.overrideWithValue(auth), telemetryProvider.overrideWithValue(telemetry),
            shareServiceProvider.overrideWithValue(share),
            canCreateGroupInvitesProvider.overrideWith([this](state::Ref) { return groupAllowed; })};
  }

  std::shared_ptr<base::FakeScheduler> scheduler =
      std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));
  std::shared_ptr<LinkInvites> invites = std::make_shared<LinkInvites>();
  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<CountingTelemetry> telemetry = std::make_shared<CountingTelemetry>();
  std::shared_ptr<RecordingShare> share = std::make_shared<RecordingShare>();
  bool groupAllowed = false;
};

}  // namespace larkspan::testing

// The answer row of a circle invitation offscreen: the answer kept for "Try again" after a failure that may
// be retried (whatever button is pressed then), a failure that ends the answer, and the notices.
#include "features/circles/presentation/circle_invitation_row.h"
#include "core/widgets/transient_message_host.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_providers.h"
#include "platform/state/provider_container.h"
#include "tests/unit/circles/fake_circle_repository.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace larkspan {
namespace {

using testing::FakeCircleRepository;

// Notices the row shows, in order.
class NoticeHost final : public QWidget, public TransientMessageHost {
 public:
  // Kept as a list so that a test also notices a notice shown twice or one shown too early.
  QStringList notices;
  void showTransientMessage(const QString& text, std::chrono::milliseconds) override { notices << text; }
};

// Holds one invitation row with its surroundings. The members are destroyed in reverse order, so
// the host goes before the container that the row refers to.
struct Row {
  std::shared_ptr<FakeCircleRepository> repository = std::make_shared<FakeCircleRepository>();
  state::ProviderContainer container{nullptr,
                                     {circleRepositoryProvider.overrideWithValue(repository),
                                      circleMemberUidProvider.overrideWithValue(QStringLiteral("me"))}};
  NoticeHost host;
  // A plain pointer is enough because the row gets the host as its parent, and a Qt parent deletes
  // its children.
  CircleInvitationRow* row = new CircleInvitationRow(
      container,
      CircleInvitation{.id = "c1", .invitationId = "inv1", .name = "Book club", .invitedByName = "Ann"},
      &host);

  // The button must be enabled, since click() on a disabled one does nothing and the test would go
  // on without an answer. The short wait lets the answer run through the event loop, and the flush
  // passes on the provider changes it caused.
  void press(QPushButton* button) {
    ASSERT_TRUE(button->isEnabled());
    button->click();
    QTest::qWait(10);
    container.flush();
  }
};

// Declines, lets the request fail as unreachable, then presses the accept button, which has become
// the retry. The kept answer decides what is sent, not the button pressed.
TEST(CircleInvitationRow, ARetrySendsTheSameAnswerWithTheSameIdWhicheverButtonActs) {
  Row row;
  bool shown = false;
  for (QLabel* label : row.host.findChildren<QLabel*>())
    shown |=
        label->text() ==
        "Ann invited you to join. Accept to see the conversation and gallery, including earlier history.";
  EXPECT_TRUE(shown);
  row.repository->answer = [](const FakeCircleRepository::Request&) { throw CircleFailure::unreachable(); };
  row.press(row.row->declineButton());
  ASSERT_TRUE(row.row->pendingAnswer());
  EXPECT_FALSE(row.row->pendingAnswer()->accept);
  EXPECT_EQ(row.row->errorText(), CircleFailure::unreachable().message());
  EXPECT_EQ(row.row->acceptButton()->text(), "Try again");
  EXPECT_FALSE(row.row->declineButton()->isEnabled()) << "only the retry acts";

  // Without a scripted answer the fake lets the request succeed.
  row.repository->answer = nullptr;
  row.press(row.row->acceptButton());
  // The failed attempt is recorded as well, so the first entry is the failure and the second is
  // the retry.
  ASSERT_EQ(row.repository->requests.size(), 2u);
  const auto& first = row.repository->requests[0];
  const auto& again = row.repository->requests[1];
  EXPECT_EQ(first.name, "respond");
  EXPECT_EQ(first.circleId, "c1");
  EXPECT_EQ(first.text, "inv1");
  EXPECT_EQ(again.id, first.id) << "the same operation id";
  EXPECT_FALSE(again.flag) << "the refusal again, although the button otherwise accepts";
  EXPECT_FALSE(row.row->pendingAnswer());
  EXPECT_EQ(row.row->errorText(), "");
  EXPECT_EQ(row.host.notices, QStringList{"Invitation declined."});
}

TEST(CircleInvitationRow, AnInvitationThatIsGoneEndsTheAnswerAndAnAcceptanceNamesTheCircle) {
  Row row;
  // The second argument marks the failure as one that cannot be retried, so the row drops the
  // answer and both buttons return to their normal state.
  const CircleFailure gone("This invitation is no longer available.", false);
  row.repository->answer = [&](const FakeCircleRepository::Request&) { throw gone; };
  row.press(row.row->acceptButton());
  EXPECT_FALSE(row.row->pendingAnswer()) << "not retryable: a fresh answer next time";
  EXPECT_EQ(row.row->errorText(), gone.message());
  EXPECT_EQ(row.row->acceptButton()->text(), "Accept");
  EXPECT_TRUE(row.row->declineButton()->isEnabled());

  row.repository->answer = nullptr;
  row.press(row.row->acceptButton());
  ASSERT_EQ(row.repository->requests.size(), 2u);
  // The first answer was dropped, so pressing again starts a new operation with a new id, unlike
  // the retry in the test above, which keeps its id.
  EXPECT_NE(row.repository->requests[1].id, row.repository->requests[0].id);
  EXPECT_TRUE(row.repository->requests[1].flag);
  EXPECT_EQ(row.host.notices, QStringList{"You joined Book club."});
}

}  // namespace
}  // namespace larkspan

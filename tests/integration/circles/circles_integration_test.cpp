// The circle repository and the direct-circle search against the local backend: a circle's life from creation
// to leaving, repeats of an operation id, the cap of 250 people, a direct circle found again, and a read by
// someone outside the circle refused.
#include "core/desktop/windows_functions.h"
#include "features/circles/data/firebase_circle_repository.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/domain/direct_messages.h"
#include "features/circles/providers/first_value.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/state/provider_container.h"
#include "tests/integration/backend/support/member_clients.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace larkspan {
namespace {

using testing::Account;
using testing::LocalBackend;
using namespace testing::fields;

// Each test starts on a wiped backend, signs up its members through the fixture and then acts
// through repositories that each hold one member's own clients. A result is checked by reading a
// fresh stream's first value, often as a different member from the one who made the change. Steps
// inside a test build on each other, so their order matters: counts, names and refusals later on
// follow from who has accepted, been invited or left before.
const QByteArray kPng = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f000500"
    "0201a0f3"
    "d2d80000000049454e44ae426082");

// Counts up from 1 and pads to 18 digits, so the first id is Op000000000000000001. The counter
// lives as long as the process and is not reset between tests, so each call names a new operation;
// to repeat an operation, a test has to keep the string and pass it again.
QString alnumId() {
  static int next = 0;
  return QStringLiteral("Op%1").arg(++next, 18, 10, QLatin1Char('0'));
}

class CirclesBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is tried without a
    // configuration or on top of data that an earlier test left.
    ASSERT_TRUE(backend.valid()) << "LARKSPAN_BACKEND_CONFIG is not set";
    ASSERT_TRUE(testing::run(backend.wipe()));
  }

  void write(const QString& path, const QJsonObject& fields) {
    testing::run(backend.writeDocument(path, fields));
  }
  Account member(const QString& email, const QString& name) {
    return testing::run(backend.verifiedMember(email, "correct-horse-7", name));
  }

  // Writes both halves of a connection, one under each person, because each document names only
  // the other side. It goes straight to the database, with no request or answer between the two
  // people.
  void connect(const Account& a, const Account& b) {
    write(QStringLiteral("users/%1/connections/%2").arg(a.uid, b.uid),
          {{"otherUid", text(b.uid)}, {"since", now()}, {"source", text("contacts")}});
    write(QStringLiteral("users/%1/connections/%2").arg(b.uid, a.uid),
          {{"otherUid", text(a.uid)}, {"since", now()}, {"source", text("contacts")}});
  }

  // Gives each call a repository of its own over clients made for `who`, so reads and calls go out
  // as that member and meet that member's access rules.
  std::shared_ptr<CircleRepository> repositoryOf(const Account& who) {
    return std::make_shared<FirebaseCircleRepository>(testing::memberDatabase(backend, who, dir.path()),
                                                      testing::memberFunctions(backend, who));
  }

  template <class T>
  static T first(state::Stream<T> stream) {
    return testing::run(firstValue(std::move(stream)));
  }

  // Returns a copy, since callers pass in a temporary list that is gone after the statement. A
  // missing circle marks the test as failed but does not stop it; the caller goes on with a
  // default entry.
  static CircleInbox entryOf(const std::vector<CircleInbox>& inbox, const QString& circleId) {
    for (const auto& entry : inbox) {
      if (entry.id == circleId)
        return entry;
    }
    ADD_FAILURE() << "no inbox entry for " << circleId.toStdString();
    return {};
  }

  LocalBackend backend;
  QTemporaryDir dir;
};

TEST_F(CirclesBackend, ACirclesLifeFromCreationToLeaving) {
  const Account ann = member("ann@larkspan.test", "Ann");
  const Account bob = member("bob@larkspan.test", "Bob");
  const Account cat = member("cat@larkspan.test", "Cat");
  const Account dan = member("dan@larkspan.test", "Dan");
  connect(ann, bob);
  connect(ann, cat);
  connect(ann, dan);
  auto annRepo = repositoryOf(ann);
  auto bobRepo = repositoryOf(bob);
  auto catRepo = repositoryOf(cat);

  const QString circleId = QStringLiteral("CircleAAAAAAAAAAAAAA");
  // Bob and Cat are only invited here. They become members when they accept in the loop below,
  // which is why the count of 3 is checked after it: Ann plus two.
  testing::run(annRepo->create(circleId, "Book club", {bob.uid, cat.uid}));
  for (const auto& [repo, who] : {std::pair{bobRepo, bob}, std::pair{catRepo, cat}}) {
    const auto invitations = first(repo->watchInvitations(who.uid));
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_EQ(invitations[0].invitedByName, "Ann");
    testing::run(repo->respondToInvitation(invitations[0].id, invitations[0].invitationId, alnumId(), true));
  }
  auto circle = first(annRepo->watchCircle(circleId, true));
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->memberCount, 3);
  EXPECT_EQ(first(bobRepo->watchMembers(circleId, true)).size(), 3u);
  EXPECT_EQ(first(bobRepo->watchActivity(circleId)).size(), 3u) << "created, and two joins";

  // A repeated operation id changes nothing.
  const QString renameOp = alnumId();
  testing::run(bobRepo->rename(circleId, "Readers", renameOp));
  // The same id with another name: the call has to return without an error and still leave Readers
  // in place.
  testing::run(bobRepo->rename(circleId, "Something else", renameOp));
  EXPECT_EQ(first(annRepo->watchCircle(circleId, true))->name, "Readers");
  // Each member's inbox entry holds its own copy of the name, so a rename has to reach Cat's entry
  // as well as the circle.
  EXPECT_EQ(entryOf(first(catRepo->watchInbox(cat.uid, true)), circleId).name, "Readers");

  testing::run(catRepo->setPhoto(circleId, alnumId(), kPng));
  EXPECT_TRUE(first(annRepo->watchCircle(circleId, true))->photoPath.has_value());
  // Passing no bytes removes the photo. It is a separate operation from the upload, so it needs
  // its own id.
  testing::run(catRepo->setPhoto(circleId, alnumId(), std::nullopt));
  EXPECT_EQ(first(annRepo->watchCircle(circleId, true))->photoPath, std::nullopt);

  // Dan gets an invitation and does not answer it in this test, so he stays out of the member
  // count checked further down.
  testing::run(annRepo->addMembers(circleId, alnumId(), {dan.uid}));
  EXPECT_EQ(first(repositoryOf(dan)->watchInvitations(dan.uid)).size(), 1u);

  // Archiving and muting are the member's own writes.
  testing::run(bobRepo->setArchived(bob.uid, circleId, true));
  testing::run(bobRepo->setMuted(bob.uid, circleId, true));
  const CircleInbox bobEntry = entryOf(first(bobRepo->watchInbox(bob.uid, true)), circleId);
  EXPECT_TRUE(bobEntry.archivedAt.has_value());
  EXPECT_TRUE(bobEntry.muted);

  testing::run(bobRepo->leave(circleId, alnumId()));
  const auto left = first(bobRepo->watchInbox(bob.uid, true));
  EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const CircleInbox& e) { return e.id == circleId; }));
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](const CircleInbox& e) { return e.hidden; }))
      << "only the connections circles stay";
  // Three members less Bob makes 2; Dan's open invitation adds nothing.
  EXPECT_EQ(first(annRepo->watchCircle(circleId, true))->memberCount, 2);
  try {
    // A fresh id makes this a second attempt to leave and not a repeat of the first, so it has to
    // be refused instead of quietly accepted.
    testing::run(bobRepo->leave(circleId, alnumId()));
    ADD_FAILURE() << "left twice";
  } catch (const CircleFailure& failure) {
    EXPECT_EQ(failure.message(), "You are no longer in this circle.");
  }
  // Bob is no longer a member: the rules refuse him the circle.
  EXPECT_ANY_THROW(first(bobRepo->watchCircle(circleId, true)));
}

// The ids someone0 to someone249 belong to no account. Together with Ann they make 251 people, and
// the refusal has to be about that size. It must not be retryable, since the same list would be
// too long again.
TEST_F(CirclesBackend, The251stPersonIsRefused) {
  const Account ann = member("ann@larkspan.test", "Ann");
  QStringList many;
  for (int i = 0; i < 250; ++i)
    many << QStringLiteral("someone%1").arg(i);
  try {
    testing::run(repositoryOf(ann)->create(QStringLiteral("CircleBBBBBBBBBBBBBB"), "Crowd", many));
    FAIL() << "created";
  } catch (const CircleFailure& failure) {
    EXPECT_EQ(failure.message(), "This circle has reached 250 people.");
    EXPECT_FALSE(failure.retryable());
  }
}

// Runs the search through the provider container, with Ann's repository, uid and profile
// overridden. The first open has to pass over the group and yield another id; the second has to
// yield that id again.
TEST_F(CirclesBackend, ADirectCircleIsFoundAgainOnTheSecondMessage) {
  const Account ann = member("ann@larkspan.test", "Ann");
  const Account bob = member("bob@larkspan.test", "Bob");
  connect(ann, bob);
  auto annRepo = repositoryOf(ann);
  // A group with Bob alone does not count as the direct circle.
  testing::run(annRepo->create(QStringLiteral("GroupCCCCCCCCCCCCCCC"), "Two of us", {bob.uid}));
  state::ProviderContainer container(
      nullptr,
      {circleRepositoryProvider.overrideWithValue(annRepo), connectionUidProvider.overrideWithValue(ann.uid),
       currentProfileProvider.overrideWithValue(Profile{.uid = ann.uid, .displayName = "Ann"})});
  auto direct = container.notifier(directMessagesProvider);
  const QString first = testing::run(direct->open(bob.uid, "Bob"));
  EXPECT_NE(first, "GroupCCCCCCCCCCCCCCC");
  const QString second = testing::run(direct->open(bob.uid, "Bob"));
  EXPECT_EQ(second, first);
  // The local string `first` hides the fixture's helper of the same name, hence the qualified
  // call.
  const auto inbox = CirclesBackend::first(annRepo->watchInbox(ann.uid, true));
  const auto names =
      std::count_if(inbox.begin(), inbox.end(), [](const CircleInbox& e) { return e.name == "Ann & Bob"; });
  // Both display names make up the circle's name, so a second direct circle with Bob would show
  // here as a count of 2.
  EXPECT_EQ(names, 1);
}

}  // namespace
}  // namespace larkspan

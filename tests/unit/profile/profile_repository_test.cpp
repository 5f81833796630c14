// Profile documents on the in-memory document database: what the live profile yields on an empty cache and
// after a local write, the strict reader, onboarding on a missing and on an existing document, and the
// member's own profile following the signed-in uid.

#include "features/auth/domain/auth_providers.h"
#include "features/profile/data/firestore_profile_repository.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;
using fb::firestore::testing::await;
using fb::firestore::testing::settle;
using fb::firestore::testing::waitUntil;

// Collects what a profile stream emits and counts its errors. The subscription is declared last,
// so the list and the counter exist before listening starts and are destroyed only after the
// subscription. The callbacks capture this, so a recorder must stay where it was built.
struct ProfileRecorder {
  explicit ProfileRecorder(const state::Stream<std::optional<Profile>>& stream)
      : subscription(stream.listen({[this](std::optional<Profile> p) { values.push_back(std::move(p)); },
                                    [this](std::exception_ptr) { ++errors; }, nullptr})) {}
  std::vector<std::optional<Profile>> values;
  int errors = 0;
  state::StreamSubscription subscription;
};

// Always tells the same time, so a creation time filled in from the clock can be compared exactly.
class FixedClock final : public base::Clock {
 public:
  QDateTime now() const override { return time; }
  QDateTime time = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
};

class ProfileRepositoryTest : public fb::firestore::testing::ClientFixture {
 protected:
  // The values differ from those a newly created profile gets (no photo, no bio, discoverable, a
  // current creation time), so a write that replaced the whole document would show up in a
  // comparison.
  MapValue storedProfile(const QString& name) {
    return MapValue{{"displayName", name},
                    {"photoPath", "users/u1/avatar/OLD.jpg"},
                    {"bio", "Mathematician"},
                    {"createdAt", Timestamp(1'700'000'000, 0)},
                    {"discoverableByContacts", false}};
  }

  // The repository is built from the clock and the client, so it has to be declared after both.
  FixedClock clock;
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  FirestoreProfileRepository repository{db, clock};
};

TEST_F(ProfileRepositoryTest, AnEmptyCacheYieldsNothingUntilTheServerConfirmsTheDocumentIsMissing) {
  // Goes offline before listening, so the empty cache is the only source that could answer.
  server.setOnline(false);
  ProfileRecorder recorder(repository.watchProfile("u1"));
  settle();
  EXPECT_TRUE(recorder.values.empty());  // the cache's "missing" is not taken for no profile

  server.setOnline(true);
  // Each poll also runs the scheduler's pending work by hand, so the wait does not depend on real
  // timers firing.
  ASSERT_TRUE(waitUntil([&] {
    scheduler.runAll();
    return !recorder.values.empty();
  }));
  // Leaves time for a surplus value to arrive; without it the count of one could pass too early.
  settle();
  ASSERT_EQ(recorder.values.size(), 1u);
  EXPECT_EQ(recorder.values[0], std::nullopt);
}

TEST_F(ProfileRepositoryTest, AnExistingProfileArrivesWithNoNoneBeforeIt) {
  server.setDocument("users/u1", storedProfile("Ada"));
  ProfileRecorder recorder(repository.watchProfile("u1"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.values.empty(); }));
  settle();
  ASSERT_EQ(recorder.values.size(), 1u);  // metadata-only changes give equal values, passed on once
  const Profile expected{.uid = "u1",
                         .displayName = "Ada",
                         .photoPath = QString("users/u1/avatar/OLD.jpg"),
                         .bio = QString("Mathematician"),
                         .createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                         .discoverableByContacts = false};
  EXPECT_EQ(recorder.values[0], expected);
}

TEST_F(ProfileRepositoryTest, ALocalWriteArrivesAtOnceWithTheTimeOfReadingThenWithTheServersTime) {
  // No document exists, so the first value is none. The local write is therefore expected at index
  // 1 and the server's version at index 2.
  ProfileRecorder recorder(repository.watchProfile("u1"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.values.empty(); }));
  // Holds the server back so that the local state can be observed before it is confirmed. The
  // write is started without waiting for it, since it cannot finish until the release below.
  server.hold();
  auto write = larkspan::testing::start(
      db->document("users/u1")
          .set(
              MapValue{{"displayName", "Ada"}, {"createdAt", fb::firestore::FieldValue::serverTimestamp()}}));
  ASSERT_TRUE(waitUntil([&] { return recorder.values.size() == 2; }));
  ASSERT_TRUE(recorder.values[1]);
  // The server timestamp is still pending, so the reader fills in the clock's time. Once the
  // server has confirmed the write, its own time takes over and the two differ.
  EXPECT_EQ(recorder.values[1]->createdAt, clock.time);

  server.release();
  ASSERT_TRUE(waitUntil([&] { return write->done && recorder.values.size() == 3; }));
  ASSERT_TRUE(recorder.values[2]);
  EXPECT_NE(recorder.values[2]->createdAt, clock.time);
  EXPECT_EQ(recorder.values[2]->displayName, "Ada");
}

TEST_F(ProfileRepositoryTest, OnboardingOnAnExistingProfileKeepsEverythingButTheName) {
  // The stored name is empty, so the document exists although onboarding is not finished. Passing
  // no photo keeps the old path; only the name may change.
  server.setDocument("users/u1", storedProfile(""));
  await(repository.createProfile("u1", "Ada", std::nullopt));
  MapValue expected = storedProfile("Ada");
  EXPECT_EQ(server.document("users/u1"), expected);

  // A photo path that is given does replace the stored one, while bio, creation time and
  // discoverability stay as they were.
  await(repository.createProfile("u1", "Ada L", QString("users/u1/avatar/NEW.png")));
  expected["displayName"] = "Ada L";
  expected["photoPath"] = "users/u1/avatar/NEW.png";
  EXPECT_EQ(server.document("users/u1"), expected);
}

TEST_F(ProfileRepositoryTest, OnboardingWithoutADocumentWritesItWhole) {
  await(repository.createProfile("u1", "Ada", std::nullopt));
  const auto stored = server.document("users/u1");
  // Everything below dereferences the document, so the test stops here if it was not written.
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("displayName"), Value("Ada"));
  EXPECT_TRUE(stored->at("photoPath").isNull());
  EXPECT_TRUE(stored->at("bio").isNull());
  EXPECT_EQ(stored->at("discoverableByContacts"), Value(true));
  // Only the type is checked, as the time itself depends on when the test runs.
  EXPECT_EQ(stored->at("createdAt").type(), Value::Type::Timestamp);
}

TEST_F(ProfileRepositoryTest, UpdatesWriteTheirFieldsAndNeedTheDocument) {
  // With no document stored, an update fails with NotFound instead of creating a partial profile.
  fb::firestore::testing::expectFailure(repository.updateProfile("u1", "Ada", std::nullopt, std::nullopt),
                                        fb::firestore::Code::NotFound);
  server.setDocument("users/u1", storedProfile("Ada"));
  // None means something else here than in createProfile: the photo and bio are overwritten with
  // null, not kept. A caller that wants to keep them has to pass the current values.
  await(repository.updateProfile("u1", "Ada B", std::nullopt, std::nullopt));
  await(repository.setDiscoverable("u1", true));
  MapValue expected = storedProfile("Ada B");
  expected["photoPath"] = Value();
  expected["bio"] = Value();
  expected["discoverableByContacts"] = true;
  EXPECT_EQ(server.document("users/u1"), expected);
}

TEST_F(ProfileRepositoryTest, FieldsOfTheWrongTypeFailTheStream) {
  const std::pair<const char*, Value> cases[] = {
      {"displayName", Value(42)},
      {"photoPath", Value(true)},
      {"bio", Value(3.5)},
      {"createdAt", Value("2024-01-01")},
  };
  // Each round starts from a valid document and spoils one field, so an error can only come from
  // that field. The recorder goes out of scope with the round, so no listener is left on the
  // document when the next one is stored.
  for (const auto& [field, value] : cases) {
    MapValue data = storedProfile("Ada");
    data[field] = value;
    server.setDocument("users/u1", data);
    ProfileRecorder recorder(repository.watchProfile("u1"));
    ASSERT_TRUE(waitUntil([&] { return recorder.errors > 0; })) << field;
    EXPECT_TRUE(recorder.values.empty()) << field;
  }
  // Absent and null are not wrong types. An erased photoPath reads as none, and a null
  // discoverableByContacts falls back to true; the helper stores false, so the true seen below can
  // only be that default.
  MapValue lenient = storedProfile("Ada");
  lenient.erase("photoPath");
  lenient["bio"] = Value();
  lenient["discoverableByContacts"] = Value();
  server.setDocument("users/u1", lenient);
  ProfileRecorder recorder(repository.watchProfile("u1"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.values.empty(); }));
  ASSERT_TRUE(recorder.values[0]);
  EXPECT_EQ(recorder.values[0]->photoPath, std::nullopt);
  EXPECT_TRUE(recorder.values[0]->discoverableByContacts);
}

// The member's own profile follows the uid of the auth state only.
class FakeProfiles final : public ProfileRepository {
 public:
  // Notes each uid it is asked for, so the list shows how often and in what order the provider
  // started watching.
  state::Stream<std::optional<Profile>> watchProfile(QString uid) override {
    watched << uid;
    return state::Stream<std::optional<Profile>>::just(Profile{.uid = uid, .displayName = "Name of " + uid});
  }
  QCoro::Task<void> createProfile(QString, QString, std::optional<QString>) override { co_return; }
  QCoro::Task<void> updateProfile(QString, QString, std::optional<QString>, std::optional<QString>) override {
    co_return;
  }
  QCoro::Task<void> setDiscoverable(QString, bool) override { co_return; }
  QStringList watched;
};

TEST(CurrentProfile, FollowsSignInAndSignOutThroughTheUidOnly) {
  state::StreamController<std::optional<AuthUser>> auth;
  auto profiles = std::make_shared<FakeProfiles>();
  state::ProviderContainer container(
      nullptr, {authStateProvider.overrideWith([&](state::Ref) { return auth.stream(); }),
                profileRepositoryProvider.overrideWithValue(profiles)});
  // The listener keeps the provider in use for the whole test, so its changes of account happen in
  // one continuous life. Nothing has been added to the auth stream yet, hence loading.
  auto subscription = container.listen(currentProfileProvider, [](const auto&) {});
  EXPECT_TRUE(container.read(currentProfileProvider).isLoading());

  const AuthUser ada{.uid = "u1", .email = QString("a@x.test"), .emailVerified = false};
  auth.add(ada);
  // Flushing after each added state lets the provider settle on it before the next one arrives.
  container.flush();
  ASSERT_TRUE(container.read(currentProfileProvider).hasData());
  EXPECT_EQ((*container.read(currentProfileProvider).data())->uid, "u1");

  auth.add(ada.withEmailVerified(true));  // the same account: no new listener
  container.flush();
  // Signing out gives settled data holding none without asking the repository, so it leaves no
  // entry in the watched list.
  auth.add(std::nullopt);
  container.flush();
  EXPECT_EQ(*container.read(currentProfileProvider).data(), std::nullopt);
  auth.add(AuthUser{.uid = "u2"});
  container.flush();
  EXPECT_EQ((*container.read(currentProfileProvider).data())->uid, "u2");
  // Four auth states led to two watches: u1 once, despite the change in verification, and then u2.
  EXPECT_EQ(profiles->watched, QStringList({"u1", "u2"}));
}

}  // namespace
}  // namespace larkspan

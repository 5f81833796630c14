// Contact matching over a scripted contact source and repository: batches and their limits, partial results,
// one entry per person, the member's own entry, removals, and runs made stale by a change of member.

#include "features/connections/domain/contact_matching.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/support/connection_fixtures.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace larkspan {
namespace {

// The member gate, set by the test.
class TestGate final : public state::Notifier<std::optional<QString>> {
 public:
  // Goes through setState so that providers watching the gate are rebuilt; this is how a test
  // signs the member out in the middle of a run.
  void set(std::optional<QString> uid) { setState(std::move(uid)); }

 protected:
  // Starts signed in as "me", the uid that one test also gives to a matched person to check that
  // the member is left out.
  std::optional<QString> build() override { return QString("me"); }
};
const state::NotifierProvider<TestGate> testGateProvider{"testGateProvider"};

// Stands in for the device's or Google's contacts. The read count lets a test show that a run
// stopped before touching the contacts at all.
class ScriptedSource final : public ContactsService {
 public:
  QCoro::Task<ContactsReadResult> requestAndRead() override {
    ++reads;
    // Thrown inside the coroutine, so the caller meets it when it awaits the task.
    if (fail)
      throw ContactsReadFailure();
    co_return result;
  }
  std::optional<QString> countryCode() const override { return QString("AU"); }
  bool isSupported() const override { return true; }
  QCoro::Task<void> openSettings() override { co_return; }

  ContactsReadResult result{ContactsPermission::granted, {}};
  bool fail = false;
  int reads = 0;
};

// Uses the address as the display name, so that an unmatched contact can be recognised by its
// name.
DeviceContact withEmail(const QString& email, const QStringList& phones = {}) {
  return DeviceContact{email, {email}, phones};
}

// Despite the parameter's name this also takes a phone number in its normal form, since the text
// is only hashed. The uid doubles as the display name.
ContactMatch person(const QString& email, const QString& uid) {
  return ContactMatch{.hash = contactHash(email),
                      .uid = uid,
                      .displayName = uid,
                      .photoPath = {},
                      .relationship = Relationship::none};
}

class ContactMatchingTest : public ::testing::Test {
 protected:
  // Both contact providers are given the same source, so the outcome does not depend on which one
  // the matcher reads. The connection uid watches the test gate, so setting the gate changes the
  // member that the matcher sees.
  ContactMatchingTest()
      : container(
            nullptr,
            {connectionUidProvider.overrideWith([](state::Ref ref) { return ref.watch(testGateProvider); }),
             connectionRepositoryProvider.overrideWithValue(repository),
             googleContactsServiceProvider.overrideWithValue(source),
             contactsServiceProvider.overrideWithValue(source)}) {
    // Reads the provider once so that its notifier is built before a test acts on it.
    container.read(contactMatchingProvider);
  }

  // Waits for the whole run and then returns the state it left behind; failures show up in that
  // state and not as an exception.
  ContactMatchingState match() {
    larkspan::testing::run(container.notifier(contactMatchingProvider)->match(true));
    return container.read(contactMatchingProvider);
  }

  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  std::shared_ptr<testing::RecordingConnections> repository =
      std::make_shared<testing::RecordingConnections>();
  // Declared last because its initialiser uses the source and the repository, which must already
  // be constructed.
  state::ProviderContainer container;
};

// 5001 contacts give one hash each. The first 5000 go out in 10 batches of 500; the last one is
// not sent, so the result is partial without being an error.
TEST_F(ContactMatchingTest, MoreThan5000HashesSendTheFirst5000InTenCallsAndArePartial) {
  for (int i = 0; i < 5001; ++i)
    source->result.contacts.append(withEmail(QString("p%1@x.test").arg(i)));
  const ContactMatchingState state = match();
  ASSERT_EQ(repository->batches.size(), 10u);
  for (const QStringList& batch : repository->batches)
    EXPECT_EQ(batch.size(), 500);
  EXPECT_EQ(repository->batches[0][0], contactHash("p0@x.test"));
  EXPECT_TRUE(state.hasResult);
  EXPECT_TRUE(state.partial);
  EXPECT_FALSE(state.disclosureVisible);
  EXPECT_EQ(state.errorMessage, std::nullopt);
  EXPECT_EQ(state.unmatched.size(), 5000);  // the last contact's hash was never answered
}

// 1200 hashes make batches of 500, 500 and 200, and the third fails. p3 is in the first batch and
// is kept; p1100 would be in the third and is never found. That leaves 1000 answered contacts,
// less one match: 999.
TEST_F(ContactMatchingTest, AFailingThirdBatchKeepsWhatTheFirstTwoFoundWithItsMessage) {
  for (int i = 0; i < 1200; ++i)
    source->result.contacts.append(withEmail(QString("p%1@x.test").arg(i)));
  repository->people.insert(contactHash("p3@x.test"), person("p3@x.test", "u3"));
  repository->people.insert(contactHash("p1100@x.test"), person("p1100@x.test", "u1100"));
  repository->failAtBatch = 3;
  const ContactMatchingState state = match();
  // The failing call is counted too, and nothing is sent after it.
  EXPECT_EQ(repository->batches.size(), 3u);
  EXPECT_TRUE(state.partial);
  EXPECT_EQ(state.errorMessage, QString("You have reached today's limit. Try again tomorrow."));
  ASSERT_EQ(state.matches.size(), 1);
  EXPECT_EQ(state.matches[0].uid, "u3");
  EXPECT_EQ(state.unmatched.size(), 999);  // the first 1000, less the match
  EXPECT_EQ(state.unmatched.back().displayName, "p999@x.test");
}

TEST_F(ContactMatchingTest, OneEntryPerPersonNeverTheMemberAndOnlyFullyAnsweredContactsUnmatched) {
  source->result.contacts = {
      withEmail("ann@x.test", {"+61 412 345 678"}),
      withEmail("ann.work@x.test"),
      withEmail("me@x.test"),
      withEmail("bob@x.test"),
      DeviceContact{"No entries", {"not-an-address"}, {}},
  };
  // The same uid with a different name, so Ann is found three times over: by address, by phone and
  // through her work contact. They must end up as one entry.
  ContactMatch annByPhone = person("+61412345678", "ann");
  annByPhone.displayName = "Ann (phone)";
  repository->people.insert(contactHash("ann@x.test"), person("ann@x.test", "ann"));
  repository->people.insert(contactHash("+61412345678"), annByPhone);
  repository->people.insert(contactHash("ann.work@x.test"), person("ann.work@x.test", "ann"));
  repository->people.insert(contactHash("me@x.test"), person("me@x.test", "me"));
  const ContactMatchingState state = match();
  ASSERT_EQ(state.matches.size(), 1);
  EXPECT_EQ(state.matches[0].uid, "ann");
  EXPECT_EQ(state.matches[0].hash, contactHash("ann.work@x.test"));  // the values of the last match
  // Only bob is left. The member's own contact was answered with a match, so it is neither shown
  // nor unmatched, and the contact without usable entries had no hash to ask about.
  ASSERT_EQ(state.unmatched.size(), 1);
  EXPECT_EQ(state.unmatched[0].displayName, "bob@x.test");
  EXPECT_FALSE(state.partial);

  // Removing a uid that is not in the list changes nothing.
  container.notifier(contactMatchingProvider)->removeMatch("nobody");
  EXPECT_EQ(container.read(contactMatchingProvider).matches.size(), 1);
  container.notifier(contactMatchingProvider)->removeMatch("ann");
  EXPECT_TRUE(container.read(contactMatchingProvider).matches.isEmpty());
  // Removing the last match leaves an empty result, which is not the same as never having matched.
  EXPECT_TRUE(container.read(contactMatchingProvider).hasResult);
}

TEST_F(ContactMatchingTest, NothingRunsWithoutAMemberOrTheDisclosureAndAnswersEndTheRun) {
  // Hides the disclosure, and a run without it must end before the contacts are read.
  container.notifier(contactMatchingProvider)->notNow();
  match();
  EXPECT_EQ(source->reads, 0);
  // The disclosure is back, so the missing member is now the only thing that stops the run.
  container.notifier(contactMatchingProvider)->showDisclosure();
  container.notifier(testGateProvider)->set(std::nullopt);
  match();
  EXPECT_EQ(source->reads, 0);

  container.notifier(testGateProvider)->set(QString("me"));
  // An answer other than granted ends the run: the permission is recorded, there is no result, and
  // the disclosure stays visible.
  source->result = ContactsReadResult{ContactsPermission::unsupported, {}};
  ContactMatchingState state = match();
  EXPECT_EQ(state.permission, ContactsPermission::unsupported);
  EXPECT_TRUE(state.disclosureVisible);
  EXPECT_FALSE(state.hasResult);

  // A failed read must also clear busy, otherwise the state would look as if the run were still
  // going.
  source->fail = true;
  state = match();
  EXPECT_EQ(state.errorMessage, QString("Could not match your contacts. Try again."));
  EXPECT_TRUE(state.disclosureVisible);
  EXPECT_FALSE(state.busy);
}

// 600 hashes need two batches, and the member signs out while the first is being answered. The
// second must not be sent, and the match for p1 in the first answer must be dropped, because it
// belongs to a member who is no longer there.
TEST_F(ContactMatchingTest, SigningOutDuringARunDropsItsLateAnswer) {
  for (int i = 0; i < 600; ++i)
    source->result.contacts.append(withEmail(QString("p%1@x.test").arg(i)));
  repository->people.insert(contactHash("p1@x.test"), person("p1@x.test", "u1"));
  repository->onBatch = [this](int batch) {
    if (batch == 1)
      container.notifier(testGateProvider)->set(std::nullopt);
  };
  const ContactMatchingState state = match();
  EXPECT_EQ(repository->batches.size(), 1u);
  // Comparing with a default state covers all the compared fields at once, so nothing of the old
  // run may remain.
  EXPECT_EQ(state, ContactMatchingState{});
}

}  // namespace
}  // namespace larkspan

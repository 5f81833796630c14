// The new-circle and add-people form offscreen: the cap of 250 people while ticking, people who stop being
// candidates, the order of the checks, and a retry that sends the same id.
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/new_circle_screen.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/unit/circles/fake_circle_repository.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace larkspan {
namespace {

using testing::FakeCircleRepository;

// Drives the form that creates a circle or adds people to one, over a fake repository that records
// the requests. A Form first builds the screen on its container, then offer() supplies the
// connections who may be ticked, and press() submits. The tests tick people, read the chosen ones,
// and compare them with the request that was recorded. People get ids padded to three digits, such
// as p000 and p001, so that sorting by text keeps their numeric order.
QStringList people(int count, const char* prefix = "p") {
  QStringList out;
  for (int i = 0; i < count; ++i)
    out << QString::fromLatin1(prefix) + QString::number(i).rightJustified(3, '0');
  return out;
}

// The connections and members are declared before the container because its overrides read them
// through this. The screen is declared last, so it is destroyed before the container it uses.
struct Form {
  std::shared_ptr<FakeCircleRepository> repository = std::make_shared<FakeCircleRepository>();
  state::StreamController<std::vector<QString>> connections;
  std::vector<CircleMember> members;
  state::ProviderContainer container;
  std::unique_ptr<NewCircleScreen> screen;

  // Without a circle id the form creates a circle; with one it adds people to that circle, whose
  // present members are given as the second argument.
  explicit Form(std::optional<QString> circleId, std::vector<CircleMember> existing = {})
      : members(std::move(existing)),
        container(
            nullptr,
            {circleRepositoryProvider.overrideWithValue(repository),
             circleMemberUidProvider.overrideWithValue(QStringLiteral("me")),
             circleConnectionUidsProvider.overrideWith([this](state::Ref) { return connections.stream(); }),
             circleMembersProvider.overrideWith([this](state::Ref, QString) {
               return state::Stream<std::vector<CircleMember>>::just(members);
             }),
             circlePersonProfileProvider.overrideWith([](state::Ref, QString) {
               return state::AsyncValue<std::optional<Profile>>::data(std::nullopt);
             })}) {
    screen = std::make_unique<NewCircleScreen>(container, circleId,
                                               CircleNavigation{
                                                   .circles = "/circles",
                                                   .chat = [](const QString& id) { return id; },
                                                   .details = [](const QString& id) { return id; },
                                               });
    settle();
  }
  // Replaces the whole set of connections, so a person missing from a later call stops being a
  // candidate.
  void offer(const QStringList& uids) {
    connections.add(std::vector<QString>(uids.begin(), uids.end()));
    settle();
  }
  void settle() {
    container.flush();
    QTest::qWait(20);
  }
  // The submit button is found by its text, which depends on the form's mode and on whether a
  // retry is waiting. The loop ends after one click, since the click can change the text and a
  // second match would submit again.
  void press() {
    for (QPushButton* button : screen->findChildren<QPushButton*>()) {
      if (button->text() == "Create circle" || button->text() == "Send invitations" ||
          button->text() == "Try again") {
        button->click();
        break;
      }
    }
    QTest::qWait(20);
  }
};

TEST(NewCircleForm, ANewCircleTakesAt249PeopleAndTicksBeyondAreIgnored) {
  Form form(std::nullopt);
  const QStringList everyone = people(251);
  form.offer(everyone);
  for (const auto& uid : everyone)
    form.screen->setTicked(uid, true);
  // The member who creates the circle takes one of the 250 places, which leaves 249. Index 249 is
  // the 250th person ticked and finds no place.
  EXPECT_EQ(form.screen->chosen().size(), 249);
  EXPECT_FALSE(form.screen->chosen().contains(everyone[249]));
  form.screen->setTicked(everyone[0], false);
  // Unticking one person frees a place, so the last person, refused before, is now accepted: 249 -
  // 1 + 1 = 249.
  form.screen->setTicked(everyone[250], true);
  EXPECT_EQ(form.screen->chosen().size(), 249);
  EXPECT_TRUE(form.screen->chosen().contains(everyone[250]));
}

TEST(NewCircleForm, AddingStopsAt250WithTheExistingMembersAndOffersNoMember) {
  std::vector<CircleMember> existing;
  for (const auto& uid : people(248, "m"))
    existing.push_back(CircleMember{.uid = uid});
  // With 248 members there are two places left, so "a" and "b" reach 250 and "c" is ignored.
  // "m000" is a member already, and ticking that person must not use up a place.
  Form form(QStringLiteral("c1"), existing);
  form.offer(QStringList{"m000", "a", "b", "c"});
  form.screen->setTicked("m000", true);
  for (const char* uid : {"a", "b", "c"})
    form.screen->setTicked(uid, true);
  EXPECT_EQ(form.screen->chosen(), (QStringList{"a", "b"}));
}

TEST(NewCircleForm, SomeoneWhoStopsBeingACandidateIsNeitherCountedNorSent) {
  Form form(std::nullopt);
  QStringList offered = people(249);
  form.offer(offered);
  for (const auto& uid : offered)
    form.screen->setTicked(uid, true);
  // A connection removed: the place it held is free again, and it is not sent.
  offered.removeFirst();
  // The form was full with 249 people. Dropping p000 leaves 248, so there is room for "late"
  // without anybody being unticked by hand.
  form.offer(offered + QStringList{"late"});
  form.screen->setTicked("late", true);
  EXPECT_EQ(form.screen->chosen().size(), 249);
  EXPECT_FALSE(form.screen->chosen().contains("p000"));
  // A request needs a name as well, so one is filled in before submitting.
  form.screen->findChild<QLineEdit*>()->setText("Club");
  form.press();
  ASSERT_EQ(form.repository->requests.size(), 1u);
  EXPECT_FALSE(form.repository->requests[0].uids.contains("p000"));
  EXPECT_EQ(form.repository->requests[0].uids.size(), 249);
}

TEST(NewCircleForm, TheNameIsCheckedFirstThenSomeoneMustBeTickedAndARetrySendsTheSameRequest) {
  Form form(std::nullopt);
  form.offer({"b", "a"});
  auto* name = form.screen->findChild<QLineEdit*>();
  // Neither a name nor a person is given yet, and the second press has a name but nobody ticked.
  // Neither may reach the repository.
  form.press();
  EXPECT_TRUE(form.repository->requests.empty());
  // The space at the end is there on purpose: the request is expected to carry "Club" without it.
  name->setText("Club ");
  form.press();
  EXPECT_TRUE(form.repository->requests.empty());
  form.screen->setTicked("b", true);
  form.screen->setTicked("a", true);
  form.repository->answer = [](const FakeCircleRepository::Request&) { throw CircleFailure::unreachable(); };
  form.press();
  ASSERT_TRUE(form.screen->pendingRequest());
  // Changed after the failure, yet the retry must still send "Club", because it repeats the kept
  // request and does not read the fields again.
  name->setText("Changed");
  form.repository->answer = nullptr;
  form.press();
  ASSERT_EQ(form.repository->requests.size(), 2u);
  EXPECT_EQ(form.repository->requests[0].id, form.repository->requests[1].id);
  EXPECT_EQ(form.repository->requests[1].text, "Club");
  // The people were offered and ticked as "b" then "a", but the request lists them in sorted
  // order.
  EXPECT_EQ(form.repository->requests[1].uids, (QStringList{"a", "b"}));
  EXPECT_FALSE(form.repository->requests[1].flag) << "never marked direct";
}

}  // namespace
}  // namespace larkspan

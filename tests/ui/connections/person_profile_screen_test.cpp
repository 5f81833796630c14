// The person profile by kind of person (the member, a connection, someone else, no profile, a failed
// profile), the Message button's failure, and the posts' labels.

#include "features/connections/presentation/person_profile_screen.h"
#include "core/theme/app_theme.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/screen_title.h"
#include "features/connections/presentation/connection_controls.h"
#include "tests/support/connection_fixtures.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace larkspan {
namespace {

class PersonProfileTest : public ::testing::Test {
 protected:
  // Builds the container and the screen for one person and lets both settle, so a test can read
  // the page straight after the call. Whatever the page shows on opening, such as posts, has to be
  // set before it.
  void open(const QString& uid, std::optional<std::exception_ptr> profileFailure = std::nullopt) {
    applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
    auto overrides =
        testing::memberOverrides(repository, {.connections = {{"ann", {}, ConnectionSource::contacts}},
                                              .incoming = {testing::pendingRequest("cy_me", "cy", "me")}});
    // Gives one of three outcomes. A given failure comes first, whoever is asked for; "gone" loads
    // successfully but has no profile; anyone else gets one. Everybody except "me" is named Ann
    // Lee, which is why the case for cy expects that title.
    overrides.push_back(personProfileProvider.overrideWith([profileFailure](state::Ref, QString uid) {
      if (profileFailure)
        return state::Stream<std::optional<Profile>>::failing(*profileFailure);
      if (uid == "gone")
        return state::Stream<std::optional<Profile>>::just(std::nullopt);
      return state::Stream<std::optional<Profile>>::just(
          Profile{.uid = uid,
                  .displayName = uid == "me" ? "Me Myself" : "Ann Lee",
                  .bio = uid == "ann" ? "Gardener" : ""});
    }));
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
    screen = std::make_unique<PersonProfileScreen>(
        *container, uid,
        PersonProfileLinks{.people = "/people",
                           .openDirect = [this](QString uid, QString name) -> QCoro::Task<QString> {
                             // Recorded before the possible failure, so a test can see that the
                             // conversation was asked for even when opening it fails.
                             opened.append(uid + " " + name);
                             if (failOpen)
                               throw std::runtime_error("offline");
                             co_return QStringLiteral("direct-1");
                           },
                           .circleChat = [](const QString& id) { return "/circles/" + id; },
                           .postDetail = {},
                           .posts =
                               [this](state::ProviderContainer&, const QString& circleId) {
                                 postsAsked.append(circleId);
                                 return posts;
                               },
                           .report = [this](QWidget*, const QString& uid,
                                            const QString& name) { reported.append(uid + " " + name); }});
    screen->resize(420, 900);
    screen->show();
    settle();
  }
  // Provider updates and widget events can set each other off, so a single pass of each may leave
  // the page half updated.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      container->flush();
      QApplication::processEvents();
    }
  }
  QStringList texts() {
    QStringList all;
    for (auto* label : screen->findChildren<QLabel*>())
      if (label->isVisibleTo(screen.get()))
        all.append(label->text());
    for (auto* button : screen->findChildren<QPushButton*>())
      if (button->isVisibleTo(screen.get()))
        all.append(button->text());
    for (auto* error : screen->findChildren<InlineError*>())
      if (error->isVisibleTo(screen.get()))
        all.append(error->message());
    return all;
  }
  // Unlike a plain search by text, this skips hidden buttons. It returns null when none is
  // visible, and the failed profile test uses that as its check.
  QPushButton* button(const QString& text) {
    for (auto* b : screen->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisibleTo(screen.get()))
        return b;
    return nullptr;
  }
  // Reads the title without a null check, so it can be used only in states where the screen has a
  // ScreenTitle. The tests use it with a profile, without one and after a failure.
  QString title() { return screen->findChild<ScreenTitle*>()->text(); }

  std::shared_ptr<testing::RecordingConnections> repository =
      std::make_shared<testing::RecordingConnections>();
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<PersonProfileScreen> screen;
  std::vector<PersonPostEntry> posts;
  QStringList opened, postsAsked, reported;
  bool failOpen = false;
};

TEST_F(PersonProfileTest, AConnectionHasMessageControlsPostsAndReport) {
  // The deleted post still has its text, so the absence of "Gone" shows that the flag hides it and
  // not an empty text.
  posts = {{.id = "p1", .text = "Hello", .createdAt = QDateTime::currentDateTimeUtc(), .commentCount = 1},
           {.id = "p2", .text = "Gone", .deleted = true}};
  open("ann");
  EXPECT_EQ(title(), "Ann Lee");
  const QStringList shown = texts();
  for (const char* expected : {"Gardener", "Message", "Connected", "Posts", "Hello", "Report person"})
    EXPECT_TRUE(shown.contains(expected)) << expected;
  EXPECT_FALSE(shown.contains("Gone"));
  // value(0) gives an empty string when no posts were asked for, so that case ends as a failed
  // comparison and not as an access past the end.
  EXPECT_EQ(postsAsked.value(0), "people_ann");
  // A simulated mouse click goes through the button's normal event handling. The callback must
  // then receive both the uid and the name loaded with the profile.
  QTest::mouseClick(button("Report person"), Qt::LeftButton);
  EXPECT_EQ(reported, QStringList{"ann Ann Lee"});
  const QString shots = qEnvironmentVariable("LARKSPAN_SCREENSHOTS", QDir::tempPath());
  screen->grab().save(QDir(shots).filePath("person_profile_narrow.png"));
  screen->resize(1000, 900);
  settle();
  screen->grab().save(QDir(shots).filePath("person_profile_wide.png"));
}

TEST_F(PersonProfileTest, AFailedConversationSaysSoUnderTheButton) {
  // The flag is read when the conversation is opened, not when the page is built. The error thrown
  // is a plain runtime_error, so the sentence does not depend on a ConnectionFailure.
  failOpen = true;
  open("ann");
  testing::run(screen->findChild<MessageButton*>()->press());
  settle();
  EXPECT_EQ(opened, QStringList{"ann Ann Lee"});
  EXPECT_TRUE(texts().contains("That conversation could not be opened. Try again."));
  // The button has to be usable again after the failure, or the member could not follow the advice
  // to try again.
  EXPECT_TRUE(button("Message")->isEnabled());
}

TEST_F(PersonProfileTest, EachKindOfPersonShowsItsOwnParts) {
  // Lists what must be shown and what must not, because the kinds differ mostly by what is left
  // out. The member has no actions on their own page; cy has a waiting request, so Accept and
  // Decline appear but Message does not.
  struct Case {
    const char* uid;
    const char* title;
    QStringList present, absent;
  };
  for (const Case& c : {
           Case{"me", "Me Myself", {}, {"Message", "Report person", "Connect", "Block person"}},
           Case{"cy", "Ann Lee", {"Accept", "Decline", "Report person"}, {"Message"}},
           Case{"gone", "Person", {"This member is unavailable."}, {"Report person", "Connect"}},
       }) {
    open(c.uid);
    EXPECT_EQ(title(), c.title) << c.uid;
    const QStringList shown = texts();
    for (const QString& text : c.present)
      EXPECT_TRUE(shown.contains(text)) << c.uid << " " << text.toStdString();
    for (const QString& text : c.absent)
      EXPECT_FALSE(shown.contains(text)) << c.uid << " " << text.toStdString();
  }
  EXPECT_TRUE(screen->findChildren<ConnectionControls*>().isEmpty());  // the last case had no profile
}

TEST_F(PersonProfileTest, AFailedProfileOffersTryAgainUnderThePersonTitle) {
  // A failed load shares the neutral title with a missing profile, but the page differs: here it
  // offers another try, while a missing profile is reported as unavailable.
  open("ann", std::make_exception_ptr(ConnectionFailure(ConnectionFailureCode::network)));
  EXPECT_EQ(title(), "Person");
  EXPECT_TRUE(texts().contains("Could not load this person."));
  EXPECT_NE(button("Try again"), nullptr);
}

TEST(PersonPosts, SummariesAndDetails) {
  struct Case {
    PersonPostEntry post;
    const char* summary;
    const char* count;
  };
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Text goes before photos: "Hi" with 3 photos gives "Hi", and the photo count stands in only
  // when the text is empty. With no photos either, the summary says so. The counts 0, 1 and 2
  // cover the singular and both sides of it.
  for (const Case& c :
       {Case{{.text = "", .mediaCount = 2, .createdAt = now, .commentCount = 0}, "2 photos", "0 comments"},
        Case{
            {.text = "", .mediaCount = 0, .createdAt = now, .commentCount = 1}, "no photos yet", "1 comment"},
        Case{{.text = "Hi", .mediaCount = 3, .createdAt = now, .commentCount = 2}, "Hi", "2 comments"}}) {
    EXPECT_EQ(PersonPosts::summary(c.post), c.summary);
    // Just the end is compared, from the separator on. The part before it is left out of the
    // check, and the full detail is printed if the comparison fails.
    EXPECT_TRUE(PersonPosts::detail(c.post).endsWith(QStringLiteral(" · ") + c.count))
        << PersonPosts::detail(c.post).toStdString();
  }
  PersonPosts view({});
  // With nothing but a deleted post to display, no label is made at all, so its text is not merely
  // hidden but absent from the view.
  view.display({{.id = "x", .text = "gone", .deleted = true}});
  EXPECT_TRUE(view.isHidden());
  EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
}

}  // namespace
}  // namespace larkspan

// Joining through an invite link in a real window against the local backend, driven as a person drives it:
// a member makes a personal link; a newcomer pastes it on the paste page, accepts the invite, joins with an
// e-mail address and a password, opens the verification link from the mail stand-in in a "browser", names
// themselves and lands in the home shell. Screenshots of each invite and join page, narrow and wide. The
// backend is the default local one (fixed ports), so these run only when LARKSPAN_WINDOW_BACKEND=1 says it
// is up and this run holds its lock:
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start &&
//     LARKSPAN_WINDOW_BACKEND=1 ctest --preset default -R invites_window; scripts/backend stop'

#include "app/app.h"
#include "core/config/app_domains.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/invites/presentation/invite_screen.h"
#include "features/invites/presentation/paste_invite_screen.h"
#include "features/profile/presentation/onboarding_screen.h"
#include "platform/router/router.h"
#include "tests/integration/invites/invite_backend_support.h"
#include "tests/support/task_support.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace larkspan {
namespace {

using testing::click;
using testing::pressKey;
using testing::screenshotPath;
using testing::typeInto;
using testing::xdotool;

const QString kSourceDir = QStringLiteral(LARKSPAN_SOURCE_DIR);
const QSize kWide(1280, 820);
const QSize kNarrow(640, 860);

QString unique(const QString& stem) {
  return QStringLiteral("%1-%2@larkspan.test")
      .arg(stem)
      .arg(QRandomGenerator::global()->generate() % 1000000);
}

// The address in the newest verification mail the stand-in holds for `email`: the web page a person opens
// from the mail (the Authentication emulator's own action page).
QString verificationPage(const QString& email) {
  QProcess process;
  process.start(kSourceDir + "/scripts/backend", {QStringLiteral("mail"), email});
  if (!process.waitForFinished(60000))
    return {};
  QString page;
  for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
    const QStringList columns = line.split('\t');
    if (columns.size() == 4 && columns[0] == QStringLiteral("verifyEmail"))
      page = columns[3];
  }
  return page;
}

// Opens the page as a browser would (the app has no part in it); its HTTP status.
int openInBrowser(const QString& address) {
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(address)));
  if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000))
    return 0;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  return status;
}

// Puts `text` on the clipboard, as a person copies a link from a message, and pastes it into the field over
// what it holds.
void pasteInto(QWidget* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  QGuiApplication::clipboard()->setText(text);
  click(field);
  pressKey(QStringLiteral("ctrl+a"));
  pressKey(QStringLiteral("ctrl+v"));
}

// A shown button as a screen reader names it.
QAbstractButton* button(QWidget* root, const QString& name) {
  for (auto* b : root->findChildren<QAbstractButton*>()) {
    if ((b->accessibleName() == name || b->text() == name) && b->isVisible())
      return b;
  }
  return nullptr;
}

class InvitesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("LARKSPAN_WINDOW_BACKEND") != QStringLiteral("1"))
      GTEST_SKIP() << "needs the local backend: see the top of this file";
    running = std::make_unique<testing::RunningApp>(std::vector<state::Override>{});
    ASSERT_TRUE(running->started(kWide));
  }

  template <class Page>
  Page* waitForPage(const QString& pathPrefix, int ms = 20000) {
    return running->waitForPage<Page>(pathPrefix, ms);
  }

  // The window narrow and wide, each saved as `name`-narrow and `name`-wide; the window ends wide.
  void shootBoth(const QString& name) {
    for (const auto& [arrangement, size] : {std::pair{"narrow", kNarrow}, std::pair{"wide", kWide}}) {
      running->window().resize(size);
      QTest::qWait(300);
      ASSERT_TRUE(running->window().grab().toImage().save(screenshotPath(name + "-" + arrangement)));
    }
  }

  InviteScreen* waitForInviteBody(const QString& kind) {
    auto* screen = waitForPage<InviteScreen>(QStringLiteral("/invite/"));
    if (!screen)
      return nullptr;
    const bool shown = QTest::qWaitFor([&] { return screen->bodyKind() == kind; }, 20000);
    EXPECT_TRUE(shown) << "the invite page shows " << screen->bodyKind().toStdString() << ", expected "
                       << kind.toStdString();
    return shown ? screen : nullptr;
  }

  testing::LocalBackend backend{kSourceDir + "/backend/config/local.json"};
  std::unique_ptr<testing::RunningApp> running;
};

TEST_F(InvitesWindow, ANewcomerPastesAMembersLinkJoinsVerifiesNamesThemselvesAndIsHome) {
  const testing::InvitingMember ann = testing::run(
      testing::invitingMember(backend, unique(QStringLiteral("ann")), QStringLiteral("correct-horse-7"),
                              QStringLiteral("Ann Inviter"), 1));
  ASSERT_FALSE(ann.token.isEmpty()) << "the member's link was not made";

  // The sign-in page's footer opens the paste page.
  auto* signIn = waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  ASSERT_NE(signIn->footerLink(), nullptr);
  click(signIn->footerLink());
  auto* paste = waitForPage<PasteInviteScreen>(QStringLiteral("/invite"));
  ASSERT_NE(paste, nullptr);
  shootBoth(QStringLiteral("invites-paste"));

  click(button(paste, QStringLiteral("Continue")));
  EXPECT_EQ(paste->errorText(), QStringLiteral("Paste your invite link."));
  typeInto(paste->field(), QStringLiteral("not a link"));
  pressKey(QStringLiteral("Return"));
  EXPECT_EQ(paste->errorText(), QStringLiteral("That isn't an invite link. Check you copied all of it."));
  shootBoth(QStringLiteral("invites-paste-not-a-link"));

  // The link as a message carries it, words around it.
  pasteInto(paste->field(), QStringLiteral("Come join me: ") + AppDomains::inviteLink(ann.token) + " - Ann");
  EXPECT_EQ(paste->errorText(), std::nullopt) << "typing clears the error";
  pressKey(QStringLiteral("Return"));
  auto* invite = waitForInviteBody(QStringLiteral("valid"));
  ASSERT_NE(invite, nullptr);
  EXPECT_EQ(running->router().location(), QStringLiteral("/invite/") + ann.token);
  ASSERT_NE(button(invite, QStringLiteral("Accept invite")), nullptr);
  shootBoth(QStringLiteral("invites-invite-valid"));

  click(button(invite, QStringLiteral("Accept invite")));
  invite = waitForInviteBody(QStringLiteral("form"));
  ASSERT_NE(invite, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return invite->form() && !invite->form()->busy(); }, 20000));
  shootBoth(QStringLiteral("invites-join-method"));
  EXPECT_NE(button(invite, QStringLiteral("Cancel joining")), nullptr);

  // A password too short is refused on the page, then a good one joins.
  const QString email = unique(QStringLiteral("newcomer"));
  JoinMethodForm* form = invite->form();
  typeInto(form->emailField()->lineEdit(), email);
  typeInto(form->passwordField()->lineEdit(), QStringLiteral("short77"));
  click(form->primaryButton());
  EXPECT_EQ(form->passwordError(), QStringLiteral("Use at least 8 characters."));
  shootBoth(QStringLiteral("invites-join-method-short-password"));
  form = invite->form();
  EXPECT_EQ(form->emailField()->lineEdit()->text(), email) << "a new arrangement keeps what was typed";
  typeInto(form->passwordField()->lineEdit(), QStringLiteral("correct-horse-8"));
  click(form->primaryButton());

  // Joined: the page goes to the circles, and the gate asks for the e-mail to be confirmed first.
  auto* verify = waitForPage<VerifyEmailScreen>(QStringLiteral("/verify-email"), 60000);
  if (!verify) {
    ASSERT_TRUE(running->window().grab().toImage().save(screenshotPath("invites-join-did-not-finish")));
    FAIL() << "the join stood at "
           << (invite->form() ? invite->form()->state().toString().toStdString() : "");
  }
  shootBoth(QStringLiteral("invites-joined-verify-email"));

  const QString page = verificationPage(email);
  ASSERT_FALSE(page.isEmpty()) << "no verification mail for " << email.toStdString();
  EXPECT_EQ(openInBrowser(page), 200);
  click(verify->openedButton());
  auto* onboarding = waitForPage<OnboardingScreen>(QStringLiteral("/onboarding"), 30000);
  ASSERT_NE(onboarding, nullptr);
  shootBoth(QStringLiteral("invites-joined-onboarding"));

  typeInto(onboarding->nameField(), QStringLiteral("Bo Newcomer"));
  click(onboarding->continueButton());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return running->router().location().startsWith(QStringLiteral("/circles")); }, 30000))
      << "at " << running->router().location().toStdString();
  QTest::qWait(500);
  shootBoth(QStringLiteral("invites-joined-home"));

  // The same link opened again by the new member: it is for someone new.
  running->router().go(QStringLiteral("/invite/") + ann.token);
  invite = waitForInviteBody(QStringLiteral("member"));
  ASSERT_NE(invite, nullptr);
  shootBoth(QStringLiteral("invites-invite-already-member"));
  click(button(invite, QStringLiteral("Open Larkspan")));
  ASSERT_TRUE(running->at(QStringLiteral("/circles")));
}

TEST_F(InvitesWindow, AFullARevokedAndAnUnknownLinkSayWhyTheyDoNotWork) {
  const testing::InvitingMember ann = testing::run(
      testing::invitingMember(backend, unique(QStringLiteral("ann")), QStringLiteral("correct-horse-7"),
                              QStringLiteral("Ann Inviter"), 1));
  ASSERT_FALSE(ann.token.isEmpty()) << "the member's link was not made";
  const QString link = "users/" + ann.uid + "/inviteLinks/" + ann.linkId;

  struct Case {
    const char* name;
    QString pasted;
    QString field;  // of the member's link, changed before the case
    QJsonObject value;
    QString title;
  };
  const std::vector<Case> cases = {
      {"full", ann.token, "uses", QJsonObject{{"integerValue", "1"}}, QStringLiteral("This invite is full")},
      {"revoked", ann.token, "revokedAt", QJsonObject{{"timestampValue", "2030-01-01T00:00:00Z"}},
       QStringLiteral("This invite was turned off")},
      {"unknown", QString(43, QChar('x')), {}, {}, QStringLiteral("This invite link doesn't work")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.field.isEmpty()) {
      QUrl url = backend.documentUrl(link);
      url.setQuery("updateMask.fieldPaths=" + c.field);
      const testing::HttpReply changed = testing::run(backend.send(
          {.method = "PATCH",
           .url = url,
           .headers = testing::LocalBackend::owner() + testing::Headers{{"Content-Type", "application/json"}},
           .body = QJsonDocument(QJsonObject{{"fields", QJsonObject{{c.field, c.value}}}}).toJson()}));
      ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    }
    running->go(QStringLiteral("/invite"));
    auto* paste = waitForPage<PasteInviteScreen>(QStringLiteral("/invite"));
    ASSERT_NE(paste, nullptr);
    pasteInto(paste->field(), c.pasted);
    click(button(paste, QStringLiteral("Continue")));
    InviteScreen* invite = waitForInviteBody(QStringLiteral("unusable"));
    ASSERT_NE(invite, nullptr);
    bool titled = false;
    for (auto* label : invite->findChildren<QLabel*>())
      titled = titled || (label->isVisible() && label->text() == c.title);
    EXPECT_TRUE(titled) << "no title " << c.title.toStdString();
    shootBoth(QStringLiteral("invites-invite-") + c.name);
    click(button(invite, QStringLiteral("Paste a different link")));
    EXPECT_TRUE(running->at(QStringLiteral("/invite")));
  }
}

}  // namespace
}  // namespace larkspan

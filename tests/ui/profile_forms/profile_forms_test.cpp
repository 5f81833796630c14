// The profile forms: the code-point limit on its table of edits and on a real field, the photo pick and its
// outcomes, the photo row, and onboarding over recording repositories.

#include "core/theme/app_theme.h"
#include "core/widgets/text_nav_bar.h"
#include "features/profile/presentation/avatar_editor.h"
#include "features/profile/presentation/code_point_limit_formatter.h"
#include "features/profile/presentation/onboarding_controller.h"
#include "features/profile/presentation/onboarding_screen.h"
#include "features/profile/presentation/person_avatar.h"
#include "tests/support/task_support.h"
#include "tests/ui/profile_forms/profile_form_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

namespace larkspan::testing {
namespace {

// U+1F600, one code point in two UTF-16 units.
const QString kEmoji = QString::fromUcs4(U"\U0001F600");

TEST(CodePointLimitFormatter, EditsTable) {
  // Five code points, not five UTF-16 units. The rows with emoji are where the two differ.
  const CodePointLimitFormatter limit(5);
  // The two numbers after each text are the ends of the selection in UTF-16 units; equal numbers
  // mean a caret.
  struct Case {
    const char* name;
    TextEditingValue before, after, expected;
  };
  // An edit over the limit keeps the first five code points of the new text, and a caret past the
  // cut moves back to it. In the third row XYZW replaces "bc", giving "aXYZWde", which is cut to
  // "aXYZW" with the caret still at 5. In the fourth, "abcdXYZ" becomes "abcdX" and the caret goes
  // from 7 to 5. In the last, six code points in eight units are cut to five, which is six units,
  // so the second emoji goes whole.
  const Case cases[] = {
      {"within the limit", {"abc", 3, 3}, {"abcd", 4, 4}, {"abcd", 4, 4}},
      {"typing at the limit with a caret", {"abcde", 5, 5}, {"abcdef", 6, 6}, {"abcde", 5, 5}},
      {"paste over a selection, caret inside the cut", {"abcde", 1, 3}, {"aXYZWde", 5, 5}, {"aXYZW", 5, 5}},
      {"paste over a selection, caret beyond the cut", {"abcde", 4, 5}, {"abcdXYZ", 7, 7}, {"abcdX", 5, 5}},
      {"an emoji counts once", {"abc", 3, 3}, {"abc" + kEmoji + "d", 6, 6}, {"abc" + kEmoji + "d", 6, 6}},
      {"never splits a pair", {"abcd", 0, 4}, {"abcd" + kEmoji + kEmoji, 8, 8}, {"abcd" + kEmoji, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(limit.formatEditUpdate(c.before, c.after), c.expected);
  }
}

TEST(CodePointLimitFormatter, OnAFieldAPasteOverASelectionKeepsTheFirstCodePoints) {
  QLineEdit field;
  (new CodePointLimitFormatter(10))->attach(&field);
  field.show();
  field.setFocus();
  QTest::keyClicks(&field, "0123456789");
  // The eleventh character is refused, which leaves the text as it was.
  QTest::keyClicks(&field, "x");
  EXPECT_EQ(field.text(), QStringLiteral("0123456789"));

  field.setSelection(2, 3);  // "234"
  QApplication::clipboard()->setText(QStringLiteral("ABCDEFG"));
  // Replacing "234" would give "01ABCDEFG56789", 14 characters. The first ten stay, so the tail of
  // the old text is lost and not the end of the paste. The caret lands after the pasted text, at 2
  // + 7 = 9.
  field.paste();
  EXPECT_EQ(field.text(), QStringLiteral("01ABCDEFG5"));
  EXPECT_EQ(field.cursorPosition(), 9);
}

TEST(PickProfilePhoto, OutcomesTable) {
  // Photo, file id and error are all filled in, so a cancelled pick that touched one of them would
  // fail the comparison below.
  const ProfileFormState before{.photo = tinyPhoto(Qt::red),
                                .photoFileId = QStringLiteral("old"),
                                .errorMessage = QStringLiteral("earlier")};
  auto telemetry = std::make_shared<RecordingTelemetry>();
  auto picker = std::make_shared<ScriptedPicker>();

  // An empty optional is a cancelled pick. The state comes back equal, with even the earlier error
  // still there.
  picker->outcomes = {std::optional<PickedImage>()};
  EXPECT_EQ(finished(pickProfilePhoto(before, picker, telemetry)), before);

  // A failure the form knows replaces the message and keeps the photo. It is an expected answer to
  // the user, so telemetry stays empty.
  picker->outcomes = {std::make_exception_ptr(AvatarFailure(AvatarFailureCode::tooLarge))};
  ProfileFormState refused = finished(pickProfilePhoto(before, picker, telemetry));
  EXPECT_EQ(refused.photo, before.photo);
  EXPECT_EQ(refused.errorMessage, QStringLiteral("That photo is too large. Choose one under 5 MB."));
  EXPECT_TRUE(telemetry->reasons.isEmpty());

  // Any other exception gets the general message and is reported.
  picker->outcomes = {std::make_exception_ptr(std::runtime_error("dialog crashed"))};
  EXPECT_EQ(finished(pickProfilePhoto(before, picker, telemetry)).errorMessage,
            QStringLiteral("Something went wrong. Try again."));
  // Exactly one reason, so neither the cancelled pick nor the refused one was reported.
  EXPECT_EQ(telemetry->reasons, QStringList{"pick avatar"});

  // Starts from a removed photo so that the pick has to reset removePhoto, or saving would still
  // carry the removal.
  ProfileFormState removed = removedPhotoState();
  picker->outcomes = {std::optional(tinyPhoto())};
  const ProfileFormState picked = finished(pickProfilePhoto(removed, picker, telemetry));
  EXPECT_EQ(picked.photo, tinyPhoto());
  // The id is set with the pick, before any upload, which is what lets a retried upload reuse it.
  ASSERT_TRUE(picked.photoFileId);
  EXPECT_FALSE(picked.removePhoto);
  EXPECT_EQ(picked.errorMessage, std::nullopt);
}

TEST(AvatarEditor, ButtonsFollowThePhotoAndThePickedBytesShowAtOnce) {
  AvatarEditor editor({});
  EXPECT_EQ(editor.pickButton()->text(), QStringLiteral("Choose photo"));
  // The editor is not shown in this test, so isVisible would be false regardless. isVisibleTo asks
  // whether the button would show if the editor did.
  EXPECT_FALSE(editor.removeButton()->isVisibleTo(&editor));
  EXPECT_EQ(editor.avatar()->accessibleName(), QStringLiteral("No photo yet"));
  EXPECT_FALSE(editor.avatar()->hasPicture());

  // Sets a photo, a path and busy together. The checks follow with no event loop turn between, so
  // the picked bytes must show at once.
  editor.setOptions(
      {.photo = tinyPhoto(), .photoPath = QStringLiteral("users/u1/avatar/a.png"), .busy = true});
  EXPECT_EQ(editor.pickButton()->text(), QStringLiteral("Change photo"));
  EXPECT_TRUE(editor.removeButton()->isVisibleTo(&editor));
  // Busy disables both buttons but leaves the remove button in place.
  EXPECT_FALSE(editor.pickButton()->isEnabled());
  EXPECT_FALSE(editor.removeButton()->isEnabled());
  EXPECT_TRUE(editor.avatar()->hasPicture());
  EXPECT_EQ(editor.avatar()->accessibleName(), QStringLiteral("Your photo"));
}

class OnboardingTest : public ::testing::Test {
 protected:
  // Builds the container and screen on top of the fakes. The user has to be set before the screen
  // is built, since the name field starts from displayName. The fakes can still be scripted after
  // this call, because the container shares them by pointer.
  void open(std::optional<QString> displayName = std::nullopt) {
    // A static local, so the theme is applied once for the whole process however many tests call
    // open().
    static const bool themed = [] {
      applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
      return true;
    }();
    Q_UNUSED(themed);
    auth->user = AuthUser{.uid = "u1",
                          .email = QString("ada@x.test"),
                          .emailVerified = true,
                          .displayName = displayName,
                          .providers = {AuthProviderKind::google}};
    container = std::make_unique<state::ProviderContainer>(
        nullptr,
        std::vector<state::Override>{
            authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
            telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
            profileRepositoryProvider.overrideWithValue(
                std::static_pointer_cast<ProfileRepository>(profiles)),
            avatarRepositoryProvider.overrideWithValue(std::static_pointer_cast<AvatarRepository>(avatars)),
            avatarPickerProvider.overrideWithValue(std::static_pointer_cast<AvatarPicker>(picker))});
    screen = std::make_unique<OnboardingScreen>(*container, testAuthRoutes());
    screen->resize(600, 800);
    screen->show();
    settle(container.get());
  }
  // Sends real key events, so the text passes through the field's own limit and edit handling, and
  // adds to what is already there.
  void type(const QString& text) {
    screen->nameField()->setFocus();
    QTest::keyClicks(screen->nameField(), text);
    settle(container.get());
  }
  // A click on a disabled button does nothing, so the tests check for effects after pressing.
  void press(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    settle(container.get());
  }

  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  std::shared_ptr<RecordingProfiles> profiles = std::make_shared<RecordingProfiles>();
  std::shared_ptr<RecordingAvatars> avatars = std::make_shared<RecordingAvatars>();
  std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
  std::unique_ptr<state::ProviderContainer> container;
  // Declared after the container it refers to, so it is destroyed first.
  std::unique_ptr<OnboardingScreen> screen;
};

TEST_F(OnboardingTest, AGoogleNameLongerThan50StartsCutTo50) {
  // Ten characters over the limit. The cut is made when the field is first filled, before any
  // typing, and raises no error.
  open(QString(60, u'n'));
  EXPECT_EQ(screen->nameField()->text(), QString(50, u'n'));
  EXPECT_EQ(screen->nameError(), std::nullopt);
}

TEST_F(OnboardingTest, ANameOfSpacesShowsEnterYourNameAndWritesNothingAndTypingClearsIt) {
  open();
  // The field isn't empty, but nothing is left of the name once its spaces are trimmed.
  type("   ");
  press(screen->continueButton());
  EXPECT_EQ(screen->nameError(), QStringLiteral("Enter your name."));
  // The error takes the place of the caption, so only one of them is set at a time.
  EXPECT_EQ(screen->nameLabel()->caption(), std::nullopt);
  EXPECT_TRUE(profiles->log.isEmpty());
  // The field now holds three spaces and an "A". The edit alone clears the error and brings the
  // caption back, without another press.
  type("A");
  EXPECT_EQ(screen->nameError(), std::nullopt);
  EXPECT_EQ(screen->nameLabel()->caption(), QStringLiteral("Up to 50 characters."));
}

TEST_F(OnboardingTest, ContinueWithoutAPhotoCreatesTheProfileWithANullPath) {
  open();
  // Spaces at the ends are dropped and the inner run becomes one, so "Ada Lovelace" is what gets
  // written.
  type("  Ada   Lovelace ");
  // Return in the name field submits just as the button does.
  QTest::keyClick(screen->nameField(), Qt::Key_Return);
  settle(container.get());
  EXPECT_EQ(profiles->log, QStringList{"create u1 Ada Lovelace null"});
  EXPECT_TRUE(avatars->log.isEmpty());
}

TEST_F(OnboardingTest, AFailedUploadKeepsThePhotoAndTheRetryWritesTheSameObject) {
  open();
  // Has to be scripted before the press, because an empty queue would answer as a cancelled pick.
  picker->outcomes = {std::optional(tinyPhoto())};
  press(screen->avatarEditor()->pickButton());
  EXPECT_TRUE(screen->avatarEditor()->avatar()->hasPicture());
  type("Ada");
  // The upload comes before the profile write, so its failure must leave the profile log empty.
  avatars->failUpload = true;
  press(screen->continueButton());
  EXPECT_EQ(screen->errorRow()->message(), QStringLiteral("Your photo didn't upload. Try again."));
  EXPECT_TRUE(screen->errorRow()->isVisibleTo(screen.get()));
  EXPECT_TRUE(screen->avatarEditor()->avatar()->hasPicture());
  EXPECT_TRUE(profiles->log.isEmpty());

  avatars->failUpload = false;
  press(screen->continueButton());
  // The failed upload was logged too, so the retry makes two entries.
  ASSERT_EQ(avatars->log.size(), 2);
  // Equal paths mean that the file id from the pick was kept for the retry, so no second object is
  // left behind.
  EXPECT_EQ(avatars->log[0], avatars->log[1]);
  ASSERT_EQ(profiles->log.size(), 1);
  // Without its "upload " prefix the log entry is the bare path, which must be the one stored in
  // the profile.
  EXPECT_EQ(profiles->log[0], "create u1 Ada " + avatars->log[1].mid(QStringLiteral("upload ").size()));
}

TEST_F(OnboardingTest, WhileSavingEverythingIsDisabledAndAFailedWriteIsRecorded) {
  open();
  type("Ada");
  // Takes effect only after the gate opens, so the create is first held and then refused.
  profiles->fail = true;
  // The test keeps its own pointer, because createProfile moves the one in the repository out.
  auto gate = std::make_shared<Gate>();
  profiles->gate = gate;
  // Returns with the create still waiting at the gate, so the checks below see the form in the
  // middle of saving.
  press(screen->continueButton());
  EXPECT_FALSE(screen->continueButton()->isEnabled());
  EXPECT_FALSE(screen->nameField()->isEnabled());
  EXPECT_FALSE(screen->avatarEditor()->pickButton()->isEnabled());
  EXPECT_FALSE(screen->topBar()->button()->isEnabled());
  EXPECT_FALSE(screen->deleteAccountLink()->isEnabled());
  // Return is a second way to submit, so it must not start another create while the first is
  // running.
  QTest::keyClick(screen->nameField(), Qt::Key_Return);
  settle(container.get());
  EXPECT_EQ(profiles->log.size(), 1);

  // Lets the held create go on to its refusal. The form must then show the error, report it and
  // become usable again for a retry.
  gate->open();
  settle(container.get());
  EXPECT_EQ(screen->errorRow()->message(), QStringLiteral("Something went wrong. Try again."));
  EXPECT_EQ(telemetry->reasons, QStringList{"save profile"});
  EXPECT_TRUE(screen->continueButton()->isEnabled());
}

TEST(OnboardingSignOut, GoesToSignInEvenWhenTheSignOutFails) {
  auto auth = std::make_shared<ScriptedAuth>();
  auth->user = AuthUser{.uid = "u1"};
  auth->failure = std::make_exception_ptr(std::runtime_error("keychain"));
  // Declared before the router so that it outlives the pages, which hold a reference to it.
  state::ProviderContainer container(
      nullptr, {authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth))});
  router::RouterConfig config;
  config.routes.push_back(router::Route{"/onboarding", QString(), [&container](const router::RouteState&) {
                                          return std::make_unique<OnboardingScreen>(container,
                                                                                    testAuthRoutes());
                                        }});
  config.routes.push_back(router::Route{
      "/sign-in", QString(), [](const router::RouteState&) { return std::make_unique<QWidget>(); }});
  config.initialLocation = QStringLiteral("/onboarding");
  router::Router router(std::move(config));
  router.view()->show();
  settle(&container);
  // The router hands back a general page, so the cast also confirms that the onboarding route was
  // built.
  auto* page = qobject_cast<OnboardingScreen*>(router.currentPage());
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page->topBar()->button(), Qt::LeftButton);
  settle(&container);
  // Leaving the page must not depend on the sign-out succeeding. The recorded call below proves
  // that it was tried, exactly once.
  EXPECT_EQ(router.location(), QStringLiteral("/sign-in"));
  ASSERT_EQ(auth->calls.size(), 1u);
  EXPECT_EQ(auth->calls[0].name, QStringLiteral("signOut"));
}

}  // namespace
}  // namespace larkspan::testing

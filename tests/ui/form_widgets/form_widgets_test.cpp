/*
 * Exercises the form widgets one by one as real QWidgets and checks what a user or a screen reader
 * would get from them: geometry, painted pixels, accessible names and roles, and the callbacks
 * that run. The fixture installs the app theme before a test body builds a widget, and expected
 * colours and gaps come from the built-in tokens, so a mismatch points at the widget's own
 * styling. Painted results are read by grabbing a widget into an image and sampling pixels or the
 * ink inside a rectangle. The last test composes the widgets into one page and saves it as a
 * picture.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/apple_sign_in_button.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/fading_divider.h"
#include "core/widgets/google_sign_in_button.h"
#include "core/widgets/icon_tile.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/password_field.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "core/widgets/text_nav_bar.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan {
namespace {

using testing::closeTo;
using testing::describe;
using testing::inkIn;
using testing::useAppTheme;

// Renders the widget off screen. Callers sample the image at widget coordinates, which match image
// pixels only while the device pixel ratio is 1.
QImage grab(QWidget& widget) {
  return widget.grab().toImage();
}

// Qt keeps the returned interface in its own cache, so callers must not delete it.
QAccessibleInterface* a11y(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget);
}

// Every node below `root` that a screen reader would visit (invisible nodes and their subtrees skipped).
void visibleNodes(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
  // Returning here prunes the whole subtree: children of an invisible node are not visited even if
  // they report themselves visible.
  if (node == nullptr || node->state().invisible) {
    return;
  }
  // The starting node is collected too, so a root that carries the name itself adds to the count
  // in nodesNamed.
  out.push_back(node);
  for (int i = 0; i < node->childCount(); ++i) {
    visibleNodes(node->child(i), out);
  }
}

// Counts visible nodes by name without regard to case, so a caption painted as "PASSWORD" would
// count as a second "Password" if it were exposed.
int nodesNamed(QWidget* root, const QString& name) {
  std::vector<QAccessibleInterface*> nodes;
  visibleNodes(a11y(root), nodes);
  return static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [&](QAccessibleInterface* node) {
    return node->text(QAccessible::Name).compare(name, Qt::CaseInsensitive) == 0;
  }));
}

// Each test gets a fresh fixture, and SetUp runs before the body, so widgets built in a test
// already see the theme. `theme` supplies the text styles and button measures to compare with,
// `tokens` the raw colours and spacings.
class FormWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override { theme = useAppTheme(); }
  AppThemePtr theme;
  LarkTokens tokens = LarkTokens::builtIn();
};

// ---- InlineError and the field decoration ----

TEST_F(FormWidgetsTest, InlineErrorIsOneLiveNodeWithTheMessageAndTheIconOnTheFirstLine) {
  // Long enough to need more than one line at the 160 pixel width used below.
  const QString message =
      QStringLiteral("That password is not right. Try again or reset it from the link below.");
  InlineError row(message);
  EXPECT_EQ(a11y(&row)->role(), QAccessible::AlertMessage);
  EXPECT_EQ(a11y(&row)->text(QAccessible::Name), message);
  // The icon and the text must not appear as children, or the message could be read a second time.
  EXPECT_EQ(a11y(&row)->childCount(), 0);

  // Narrow enough to wrap: the row grows, the icon stays centred on the first line.
  const qreal line = theme->textTheme.labelLarge.lineHeightPixels();
  // No layout manages the row here, so the test gives it the height it asks for at this width.
  row.resize(160, row.heightForWidth(160));
  // At least two lines high; the one pixel of slack allows for rounding a fractional line height
  // to a whole widget height.
  EXPECT_GT(row.height(), 2 * line - 1);
  EXPECT_NEAR(row.iconRect().center().y(), line / 2, 0.01);
  EXPECT_NEAR(row.textRect().left(), InlineError::kIconSize + tokens.spaceXs, 0.01);

  const QImage image = grab(row);
  // The row paints no background of its own that the test relies on, so ink is looked for against
  // transparency. The wide tolerance of 40 leaves room for antialiased edges.
  const QColor ink = inkIn(image, row.iconRect().toAlignedRect(), Qt::transparent);
  EXPECT_TRUE(closeTo(ink, tokens.accentLight, 40)) << describe(ink);
}

TEST_F(FormWidgetsTest, DecorationWithoutMessageKeepsNoErrorSpace) {
  DecoratedField plain(new QLineEdit);
  plain.setDecoration(inlineErrorDecoration(std::nullopt));
  plain.resize(300, plain.sizeHint().height());
  // A child of a hidden parent is never visible, so without this call the check on the error row
  // would pass whatever the decoration did.
  plain.show();
  EXPECT_FALSE(plain.decoration().errorText.has_value());
  EXPECT_FALSE(hasFieldError(plain.field()));
  EXPECT_FALSE(plain.errorRow()->isVisible());
  // With no error the decorated field asks for exactly the height of the bare line edit, so forms
  // do not reserve a blank line.
  EXPECT_EQ(plain.sizeHint().height(), plain.field()->sizeHint().height());

  DecoratedField failing(new QLineEdit);
  failing.setDecoration(inlineErrorDecoration(QStringLiteral("Enter a valid email address.")));
  failing.show();
  EXPECT_TRUE(hasFieldError(failing.field()));
  EXPECT_TRUE(failing.errorRow()->isVisible());
  EXPECT_EQ(failing.errorRow()->message(), QStringLiteral("Enter a valid email address."));
  // The error row adds height, so the surrounding layout has to make room when an error appears.
  EXPECT_GT(failing.sizeHint().height(), plain.sizeHint().height());

  // Clearing the error takes the row and the error border away again.
  failing.setDecoration(inlineErrorDecoration(std::nullopt));
  EXPECT_FALSE(hasFieldError(failing.field()));
  EXPECT_FALSE(failing.errorRow()->isVisible());
}

// ---- ButtonProgress and BusyButtonLabel ----

TEST_F(FormWidgetsTest, ProgressIsHiddenFromAccessibilityUnlessLabelled) {
  ButtonProgress quiet;
  ButtonProgress named(std::nullopt, QStringLiteral("Signing in"));
  quiet.show();
  named.show();
  // Checked after show(), because a widget that is not shown reports itself invisible anyway and
  // the result would say nothing about the missing label.
  EXPECT_TRUE(a11y(&quiet)->state().invisible);
  EXPECT_EQ(a11y(&quiet)->role(), QAccessible::NoRole);
  EXPECT_FALSE(a11y(&named)->state().invisible);
  EXPECT_EQ(a11y(&named)->role(), QAccessible::ProgressBar);
  EXPECT_EQ(a11y(&named)->text(QAccessible::Name), QStringLiteral("Signing in"));
  EXPECT_EQ(quiet.size(), QSize(16, 16));
  EXPECT_EQ(quiet.color(), tokens.accentLight);
  // An explicit colour wins over the accent used when none is given.
  EXPECT_EQ(ButtonProgress(QColor(Qt::red)).color(), QColor(Qt::red));
}

TEST_F(FormWidgetsTest, BusyLabelKeepsTheWidthHidesTheTextAndIsReadAsTheBusyLabel) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* button = new QPushButton;
  setButtonKind(button, ButtonKind::Outlined);
  // Left alignment keeps the button at its own hinted width; without it the layout would stretch
  // the button and centre checks would no longer relate to its natural size.
  layout->addWidget(button, 0, Qt::AlignLeft);
  // Declared after the host, so it is destroyed first, while the button that the host owns still
  // exists.
  BusyButtonLabel label(button, QStringLiteral("Send invite"),
                        {.busySemanticLabel = QStringLiteral("Sending invite")});
  host.show();
  QCoreApplication::processEvents();
  const int width = button->sizeHint().width();
  // The inset of 20 pixels at the sides and 14 above and below keeps the button's outline out of
  // the area searched for ink.
  const QRect textArea = button->rect().adjusted(20, 14, -20, -14);
  const QColor background = grab(host).pixelColor(2, 2);
  // Used only in the failure message further down, to show what colour the text had at rest.
  const QColor restInk = inkIn(button->grab().toImage(), textArea, background);
  EXPECT_EQ(a11y(button)->text(QAccessible::Name), QStringLiteral("Send invite"));

  label.setBusy(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(button->sizeHint().width(), width);
  // The button keeps its real text while busy. That is what holds the size hint steady, so hiding
  // the text has to happen in painting and not by clearing it.
  EXPECT_EQ(button->text(), QStringLiteral("Send invite"));
  EXPECT_EQ(a11y(button)->text(QAccessible::Name), QStringLiteral("Sending invite"));
  // Asserted, not just expected, because the following lines dereference the pointer.
  ASSERT_NE(label.progress(), nullptr);
  EXPECT_TRUE(label.progress()->isVisible());
  EXPECT_NEAR(label.progress()->geometry().center().x(), button->rect().center().x(), 1);
  // The text is gone: only the spinner's ink is left, in the middle; the ends of the label area are blank.
  const QImage busy = button->grab().toImage();
  // Covers the label area up to two pixels before the spinner. With the area starting at 20 and
  // the spinner at 50, the width is 50 - 20 - 2 = 28, so columns 20 to 47 are searched.
  const QRect leftOfSpinner(textArea.left(), textArea.top(), label.progress()->x() - textArea.left() - 2,
                            textArea.height());
  EXPECT_TRUE(closeTo(inkIn(busy, leftOfSpinner, background), background, 8))
      << describe(inkIn(busy, leftOfSpinner, background)) << " rest " << describe(restInk);

  label.setBusy(false);
  // The progress widget is still there after the busy state ends and is merely hidden, so the
  // pointer stays usable.
  EXPECT_FALSE(label.progress()->isVisible());
  EXPECT_EQ(a11y(button)->text(QAccessible::Name), QStringLiteral("Send invite"));
  EXPECT_EQ(button->sizeHint().width(), width);
}

// At rest the name is the semantic label, else the visible text. While busy it is the busy label,
// else the semantic label, else the visible text. In the second case no busy label is given, so
// "Save circle" is announced in both states.
TEST_F(FormWidgetsTest, BusyLabelAnnouncementFallsBackInOrder) {
  struct Case {
    std::optional<QString> busyLabel, semanticLabel;
    QString rest, busy;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, QStringLiteral("Save"), QStringLiteral("Save")},
      {std::nullopt, QStringLiteral("Save circle"), QStringLiteral("Save circle"),
       QStringLiteral("Save circle")},
      {QStringLiteral("Saving circle"), QStringLiteral("Save circle"), QStringLiteral("Save circle"),
       QStringLiteral("Saving circle")},
  };
  for (const Case& c : cases) {
    QPushButton button;
    BusyButtonLabel label(&button, QStringLiteral("Save"),
                          {.busySemanticLabel = c.busyLabel, .semanticLabel = c.semanticLabel});
    // The name is a plain widget property set by the label object, so the button need not be shown
    // for this test.
    EXPECT_EQ(button.accessibleName(), c.rest);
    label.setBusy(true);
    EXPECT_EQ(button.accessibleName(), c.busy);
  }
}

// ---- LabeledField and PasswordField ----

TEST_F(FormWidgetsTest, PasswordToggleReadsShowThenHideAndTheStateSurvivesNewInputs) {
  PasswordField field({.semanticLabel = QStringLiteral("Password")});
  field.lineEdit()->setText(QStringLiteral("hunter22"));
  ASSERT_NE(field.toggle(), nullptr);
  EXPECT_TRUE(field.isObscured());
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
  // One bullet for each character typed: "hunter22" has eight.
  EXPECT_EQ(field.lineEdit()->displayText(), QString(8, QChar(0x2022)));
  EXPECT_EQ(field.toggle()->text(), QStringLiteral("Show"));
  EXPECT_EQ(field.toggle()->accessibleName(), QStringLiteral("Show password"));
  // The hints are a set of flags, so only this bit is tested and others may be set as well.
  EXPECT_TRUE(field.lineEdit()->inputMethodHints() & Qt::ImhNoPredictiveText);

  QTest::mouseClick(field.toggle(), Qt::LeftButton);
  EXPECT_FALSE(field.isObscured());
  EXPECT_EQ(field.lineEdit()->displayText(), QStringLiteral("hunter22"));
  EXPECT_EQ(field.toggle()->text(), QStringLiteral("Hide"));
  EXPECT_EQ(field.toggle()->accessibleName(), QStringLiteral("Hide password"));
  // Revealing the text must leave the line edit in the theme's input font.
  EXPECT_EQ(field.lineEdit()->font(), theme->textField.inputStyle.font);

  // New inputs (an error now) rebuild the field without obscuring it again.
  PasswordField::Options next = field.options();
  // The options are replaced as a whole, so the test starts from a copy of the current ones and
  // changes the error alone.
  next.errorText = QStringLiteral("Use at least 8 characters.");
  field.setOptions(next);
  EXPECT_FALSE(field.isObscured());
  EXPECT_TRUE(hasFieldError(field.lineEdit()));
  // The typed text belongs to the line edit and not to the options, and must outlive the update
  // just as the revealed state does.
  EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("hunter22"));
}

TEST_F(FormWidgetsTest, PasswordToggleFollowsEnabledAndIsAbsentWithoutShowToggle) {
  PasswordField disabled({.semanticLabel = QStringLiteral("Password"), .enabled = false});
  EXPECT_FALSE(disabled.lineEdit()->isEnabled());
  EXPECT_FALSE(disabled.toggle()->isEnabled());
  // A press on the disabled toggle must not reveal the password.
  QTest::mouseClick(disabled.toggle(), Qt::LeftButton);
  EXPECT_TRUE(disabled.isObscured());

  PasswordField bare({.showToggle = false, .semanticLabel = QStringLiteral("Password")});
  EXPECT_EQ(bare.toggle(), nullptr);
  EXPECT_EQ(bare.findChildren<QPushButton*>().size(), 0);
  EXPECT_EQ(bare.decorated()->trailing(), nullptr);
  // With no toggle there is nothing to keep the text clear of, so no margin is reserved on the
  // right.
  EXPECT_EQ(bare.lineEdit()->textMargins().right(), 0);
}

TEST_F(FormWidgetsTest, PasswordFieldPassesTextToItsActions) {
  QStringList changed, submitted;
  // Designated initializers must follow the order in which the members are declared, which is why
  // the callbacks come first and the label last.
  PasswordField field({.onSubmitted = [&](const QString& t) { submitted << t; },
                       .onChanged = [&](const QString& t) { changed << t; },
                       .autofillHints = {QStringLiteral("newPassword")},
                       .semanticLabel = QStringLiteral("New password")});
  field.show();
  field.lineEdit()->setFocus();
  QTest::keyClicks(field.lineEdit(), QStringLiteral(" ab"));
  QTest::keyClick(field.lineEdit(), Qt::Key_Return);
  // The change callback runs once for each key, with the whole text so far. The leading space is
  // kept, since trimming would alter a password.
  EXPECT_EQ(changed, (QStringList{" ", " a", " ab"}));
  EXPECT_EQ(submitted, QStringList{" ab"});
  EXPECT_EQ(field.lineEdit()->property("autofillHints").toStringList(), QStringList{"newPassword"});
}

TEST_F(FormWidgetsTest, PasswordFieldIsAnnouncedOnceByTheEnclosingLabel) {
  // Allocated on the heap because the labeled field becomes its parent and would otherwise delete
  // it.
  auto* password = new PasswordField({.semanticLabel = QStringLiteral("Your password")});
  LabeledField labeled(QStringLiteral("Password"), password, QStringLiteral("At least 8 characters."));
  labeled.show();
  EXPECT_EQ(LabeledField::labelOf(password), QStringLiteral("Password"));
  EXPECT_EQ(password->lineEdit()->accessibleName(), QStringLiteral("Password"));
  EXPECT_EQ(labeled.labelView()->text(), QStringLiteral("PASSWORD"));
  // The upper-cased label is hidden, the field carries the label, the component's own label is unused.
  EXPECT_EQ(nodesNamed(&labeled, QStringLiteral("Password")), 1);
  EXPECT_EQ(nodesNamed(&labeled, QStringLiteral("Your password")), 0);

  labeled.setLabel(QStringLiteral("Current password"));
  // A later change of the label has to reach the field inside, not only the painted caption.
  EXPECT_EQ(password->lineEdit()->accessibleName(), QStringLiteral("Current password"));

  PasswordField alone({.semanticLabel = QStringLiteral("Your password")});
  EXPECT_EQ(LabeledField::labelOf(&alone), std::nullopt);
  EXPECT_EQ(alone.lineEdit()->accessibleName(), QStringLiteral("Your password"));

  // Taken out of the label's scope, the field names itself again.
  password->setParent(nullptr);
  EXPECT_EQ(password->lineEdit()->accessibleName(), QStringLiteral("Your password"));
  // Reparenting to null took the field away from the labeled field, so the test owns it and must
  // free it.
  delete password;
}

TEST_F(FormWidgetsTest, LabeledFieldCaptionComesAndGoes) {
  LabeledField labeled(QStringLiteral("Name"), new QLineEdit, QStringLiteral("At least 8 characters."));
  labeled.show();
  EXPECT_TRUE(labeled.captionView()->isVisible());
  // Read before the caption is removed, as the reference that the shorter layout is compared with.
  const int withCaption = labeled.sizeHint().height();
  labeled.setCaption(std::nullopt);
  EXPECT_FALSE(labeled.captionView()->isVisible());
  EXPECT_LT(labeled.sizeHint().height(), withCaption);
  EXPECT_TRUE(isAccessibilityHidden(labeled.labelView()));
}

// ---- Text-button measures ----

TEST_F(FormWidgetsTest, TapOverhangFollowsTheRuleAndIsNeverNegative) {
  const LarkTextStyle body = theme->textTheme.bodyMedium;
  const QMarginsF pad = theme->textButton.padding;
  // Half of what the visible button lacks to reach the 48 pixel target. For instance, a 14 pixel
  // font at line height 1.5 with 8 pixels of padding above and below is 37 high, which leaves (48
  // - 37) / 2 = 5.5 on each side.
  const qreal expected = (48 - (body.size * body.lineHeight + pad.top() + pad.bottom())) / 2;
  // The function clamps at zero, so the comparison below is meaningful only when the theme's
  // button really is smaller than the target.
  ASSERT_GT(expected, 0);
  EXPECT_NEAR(textButtonTapOverhang(*theme, body), expected, 1e-9);

  // The variations work on copies, so the shared theme stays as it was for the checks that follow.
  AppTheme shrink = *theme;
  shrink.textButton.tapTargetSize = TapTargetSize::ShrinkWrap;
  EXPECT_EQ(textButtonTapOverhang(shrink, body), 0);

  LarkTextStyle sizeless = body;
  sizeless.size = 0;
  EXPECT_EQ(textButtonTapOverhang(*theme, sizeless), 0);

  LarkTextStyle huge = body;
  huge.size = 80;
  // Text of 80 pixels already exceeds the target, so the shortfall is negative and is clamped to
  // zero.
  EXPECT_EQ(textButtonTapOverhang(*theme, huge), 0);

  LarkTextStyle unsetLine = body;
  unsetLine.lineHeight = 0;  // unset counts as 1
  EXPECT_NEAR(textButtonTapOverhang(*theme, unsetLine), (48 - (body.size + pad.top() + pad.bottom())) / 2,
              1e-9);

  // A denser theme shrinks both the padding and the target.
  AppTheme dense = *theme;
  dense.visualDensity = VisualDensity{0, -1};
  // One density step is worth 4 pixels. In a 14 pixel font at line height 1.5 with 8 pixels of
  // padding, each padding drops to 4 and the target to 44, giving (44 - 29) / 2 = 7.5. The
  // overhang grows because two paddings shrink but only one target does.
  const qreal dy = -4;
  const qreal visible = body.size * body.lineHeight + std::max<qreal>(0, pad.top() + dy) +
                        std::max<qreal>(0, pad.bottom() + dy);
  EXPECT_NEAR(textButtonTapOverhang(dense, body), (dy + 48 - visible) / 2, 1e-9);
}

// The vertical padding has to survive, since textButtonTapOverhang derives the button's visible
// height from it.
TEST_F(FormWidgetsTest, FlushStyleDropsOnlyTheHorizontalPadding) {
  const ButtonStyle flush = flushTextButtonStyle(*theme, theme->textTheme.bodySmall);
  EXPECT_EQ(flush.padding.left(), 0);
  EXPECT_EQ(flush.padding.right(), 0);
  EXPECT_EQ(flush.padding.top(), theme->textButton.padding.top());
  EXPECT_EQ(flush.padding.bottom(), theme->textButton.padding.bottom());
  EXPECT_EQ(flush.textStyle, theme->textTheme.bodySmall);
  EXPECT_EQ(flush.restTextColor, theme->textButton.restTextColor);
}

// ---- Sign-in buttons ----

TEST_F(FormWidgetsTest, GoogleButtonLookAnnouncementAndPressesByActionAndBusy) {
  // The expected values follow three rules: the button looks enabled with an action or while busy,
  // is announced as enabled only with an action, and runs the action only when it has one and is
  // not busy.
  struct Case {
    bool action, busy;
    bool looksEnabled, announcedEnabled, runs;
  };
  const Case cases[] = {
      {true, false, true, true, true},
      {true, true, true, true, false},
      {false, true, true, false, false},  // as owners pass it while signing in
      {false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "action " << c.action << " busy " << c.busy);
    int runs = 0;
    GoogleSignInButton button(QStringLiteral("Continue with Google"),
                              c.action ? std::function<void()>([&runs] { ++runs; }) : nullptr, c.busy, 48);
    button.resize(320, 48);
    button.show();
    EXPECT_EQ(button.looksEnabled(), c.looksEnabled);
    QAccessibleInterface* node = a11y(&button);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Continue with Google"));
    EXPECT_EQ(!node->state().disabled, c.announcedEnabled);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, c.runs ? 1 : 0);

    const QImage image = grab(button);
    // Near the left edge at mid-height, on the plain fill. The sampled colour also serves as the
    // background against which the label's ink is found.
    const QColor fill = image.pixelColor(4, 24);
    EXPECT_TRUE(closeTo(fill, c.looksEnabled ? tokens.textPrimary : tokens.border, 2)) << describe(fill);
    const QColor ink = inkIn(image, button.labelRect().toAlignedRect(), fill);
    EXPECT_TRUE(closeTo(ink, c.looksEnabled ? tokens.canvas : tokens.textMuted, 40)) << describe(ink);
    EXPECT_EQ(button.progress()->isVisible(), c.busy);
    // The spinner has the same colour as the label of an enabled button, because a busy button
    // always looks enabled.
    EXPECT_EQ(button.progress()->color(), tokens.canvas);
  }
}

TEST_F(FormWidgetsTest, GoogleMarkDrawsItsFourColours) {
  GoogleMark mark(17);
  EXPECT_EQ(mark.size(), QSize(17, 17));
  EXPECT_TRUE(a11y(&mark)->state().invisible);
  // Ten times the widget's size, so each colour covers an area wide enough to sample away from
  // antialiased edges.
  QImage image(170, 170, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  GoogleMarkPainter::paint(painter, QRectF(0, 0, 170, 170));
  painter.end();
  EXPECT_TRUE(closeTo(image.pixelColor(85, 15), QColor(0xEA, 0x43, 0x35), 20));   // red top
  EXPECT_TRUE(closeTo(image.pixelColor(155, 85), QColor(0x42, 0x85, 0xF4), 20));  // blue bar's end
  EXPECT_TRUE(closeTo(image.pixelColor(10, 85), QColor(0xFB, 0xBC, 0x05), 20));   // yellow left
  EXPECT_TRUE(closeTo(image.pixelColor(85, 160), QColor(0x34, 0xA8, 0x53), 20));  // green bottom
}

TEST_F(FormWidgetsTest, AppleButtonHasNoActionWhileBusy) {
  int runs = 0;
  AppleSignInButton button(
      QStringLiteral("Continue with Apple"), [&runs] { ++runs; }, false, 44);
  button.resize(300, 44);
  button.show();
  EXPECT_TRUE(button.isEnabled());
  EXPECT_EQ(button.foregroundColor(), tokens.textPrimary);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  // The middle of the top pixel row, which belongs to the outline.
  const QColor outline = grab(button).pixelColor(150, 0);
  EXPECT_TRUE(closeTo(outline, tokens.textPrimary, 30)) << describe(outline);

  button.setBusy(true);
  // Unlike the Google button, this one is really disabled while busy and turns to the muted
  // colour, even though its action is still set.
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.foregroundColor(), tokens.textMuted);
  EXPECT_TRUE(button.progress()->isVisible());
  EXPECT_EQ(button.progress()->color(), tokens.accentLight);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  // A minimum width of zero lets a layout squeeze the button, while the height stays fixed at 44.
  EXPECT_EQ(button.minimumSizeHint(), QSize(0, 44));
}

TEST_F(FormWidgetsTest, SignInLabelIsElidedWhenNarrow) {
  GoogleSignInButton button(
      QStringLiteral("Continue with Google"), [] {}, false, 44);
  const int natural = button.sizeHint().width();
  // Half the natural width cannot hold the full label, so it has to give way while the side
  // padding is kept.
  button.resize(natural / 2, 44);
  EXPECT_LE(button.labelRect().right(), natural / 2 - tokens.spaceMd + 0.5);
  EXPECT_GE(button.leading()->x(), static_cast<int>(tokens.spaceMd) - 1);
}

// ---- Titles and decorations ----

TEST_F(FormWidgetsTest, TitleIsAHeadingAndDecorationsAreHidden) {
  ScreenTitle title(QStringLiteral("Create a circle"), theme->textTheme.headlineSmall);
  EXPECT_EQ(a11y(&title)->role(), QAccessible::Heading);
  EXPECT_EQ(a11y(&title)->text(QAccessible::Name), QStringLiteral("Create a circle"));
  EXPECT_EQ(title.font(), theme->textTheme.headlineSmall.font);

  // Braces are needed: with parentheses this would declare a function instead of a tile.
  IconTile tile{QIcon()};
  AccentRule rule;
  FadingHairline hairline;
  for (QWidget* w : std::initializer_list<QWidget*>{&tile, &rule, &hairline}) {
    // Shown first, so that an invisible state can only come from the widget hiding itself from
    // accessibility.
    w->show();
    EXPECT_TRUE(a11y(w)->state().invisible) << w->metaObject()->className();
  }
  EXPECT_EQ(rule.size(), QSize(44, 2));
  EXPECT_EQ(grab(rule).pixelColor(20, 1), tokens.accent);
}

TEST_F(FormWidgetsTest, IconTileIsASurfaceWithAnAccentLineBorderAndATintedIcon) {
  QPixmap glyph(18, 18);
  glyph.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is copied into an icon.
    QPainter p(&glyph);
    p.fillRect(QRect(6, 6, 6, 6), Qt::red);  // any colour: the tile tints it
  }
  IconTile tile{QIcon(glyph)};
  EXPECT_EQ(tile.size(), QSize(56, 56));
  const QImage image = grab(tile);
  EXPECT_TRUE(closeTo(image.pixelColor(10, 28), tokens.surface, 2)) << describe(image.pixelColor(10, 28));
  EXPECT_TRUE(closeTo(image.pixelColor(28, 0), tokens.accentLine(), 20)) << describe(image.pixelColor(28, 0));
  // An 18 pixel glyph centred in the 56 pixel tile starts at 19, so the tile's centre is glyph
  // pixel 9, inside the square from 6 to 11.
  EXPECT_TRUE(closeTo(image.pixelColor(28, 28), tokens.textPrimary, 2)) << describe(image.pixelColor(28, 28));
}

TEST_F(FormWidgetsTest, FadingDividerLabelWidthIsNeverNegative) {
  EXPECT_NEAR(FadingDivider::labelMaxWidth(200), 200 - 61.6, 1e-9);
  EXPECT_NEAR(FadingDivider::labelMaxWidth(61.6), 0, 1e-9);
  // 40 is less than the 61.6 pixels set aside around the label, so the result is clamped instead
  // of becoming a negative width.
  EXPECT_EQ(FadingDivider::labelMaxWidth(40), 0);

  FadingDivider divider(QStringLiteral("or use your email"));
  divider.resize(40, 20);
  divider.show();
  EXPECT_EQ(divider.labelView()->maximumWidth(), 0);
  divider.resize(300, 20);
  QCoreApplication::processEvents();
  // 300 - 61.6 is 238.4, which becomes 238 as a whole-pixel maximum width.
  EXPECT_EQ(divider.labelView()->maximumWidth(), 238);
  // The two hairlines share the free width equally around a centred label.
  const auto lines = divider.findChildren<FadingHairline*>();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_NEAR(lines[0]->width(), lines[1]->width(), 1);
  EXPECT_NEAR(divider.labelView()->geometry().center().x(), 150, 1.5);
}

// ---- A sample page, screenshot written for review ----

TEST_F(FormWidgetsTest, SamplePageScreenshot) {
  QWidget page;
  page.setAutoFillBackground(true);
  page.resize(480, 720);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(0, 0, 0, 16);
  layout->setSpacing(0);
  layout->addWidget(new TextNavBar(QStringLiteral("Back"), QStringLiteral("/circles")));
  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 8, 24, 0);
  body->setSpacing(12);
  layout->addLayout(body);
  body->addWidget(new AccentRule);
  auto* heading = new QHBoxLayout;
  QPixmap glyph(18, 18);
  glyph.fill(Qt::transparent);
  {
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(QRectF(3, 3, 12, 12));
  }
  heading->addWidget(new IconTile(QIcon(glyph)));
  heading->addWidget(new ScreenTitle(QStringLiteral("Sign in"), theme->textTheme.headlineSmall), 1);
  body->addLayout(heading);
  body->addWidget(new GoogleSignInButton(
      QStringLiteral("Continue with Google"), [] {}, false, 48));
  body->addWidget(new AppleSignInButton(
      QStringLiteral("Continue with Apple"), [] {}, false, 48));
  body->addWidget(new FadingDivider(QStringLiteral("or use your email")));
  auto* email = new DecoratedField(new QLineEdit(QStringLiteral("not-an-address")));
  email->setDecoration(inlineErrorDecoration(QStringLiteral("Enter a valid email address.")));
  body->addWidget(new LabeledField(QStringLiteral("Email"), email));
  auto* password = new PasswordField({.semanticLabel = QStringLiteral("Password")});
  password->lineEdit()->setText(QStringLiteral("secret-words"));
  body->addWidget(
      new LabeledField(QStringLiteral("Password"), password, QStringLiteral("At least 8 characters.")));
  auto* submit = new QPushButton;
  // Lives on the stack until the end of the test, so the busy state holds while the page is
  // grabbed, and it goes before the page deletes the button.
  BusyButtonLabel busy(submit, QStringLiteral("Sign in"),
                       {.busySemanticLabel = QStringLiteral("Signing in")});
  busy.setBusy(true);
  body->addWidget(submit);
  body->addWidget(
      new InlineError(QStringLiteral("That password is not right. Try again, or reset it with the "
                                     "link below if you have forgotten it.")));
  auto* busyGoogle = new GoogleSignInButton(QStringLiteral("Continue with Google"), nullptr, true, 44);
  body->addWidget(busyGoogle);
  body->addWidget(new GoogleSignInButton(QStringLiteral("Continue with Google"), nullptr, false, 44));
  body->addStretch();
  page.show();
  QCoreApplication::processEvents();

  const QImage shot = grab(page);
  // The directory comes from the build as a string literal macro. It must already exist, since
  // saving an image does not create folders.
  const QString path =
      QDir(QStringLiteral(LARKSPAN_FORMS_SHOT_DIR)).filePath(QStringLiteral("form_sample_page.png"));
  ASSERT_TRUE(shot.save(path));
  // Upper right corner of the page, clear of the back button's text, where only the canvas colour
  // should show.
  EXPECT_TRUE(closeTo(shot.pixelColor(470, 5), tokens.canvas, 2)) << describe(shot.pixelColor(470, 5));
}

}  // namespace
}  // namespace larkspan

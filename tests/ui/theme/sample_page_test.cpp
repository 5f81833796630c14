/*
 * Builds one page with the themed controls side by side, shows it and saves a picture of it for
 * people to look at. A small card widget paints itself from the theme, as an example of a
 * component that is not a stock Qt control, and wears a focus ring. After the picture is saved, a
 * few checks cover the background, two control heights and the absence of graphics effects. The
 * theme has to be in place first, because label styles and the card read from it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGraphicsEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_style.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan {
namespace {

using testing::describe;
using testing::useAppTheme;

// A card of our own drawn with the theme's card look, as components will draw theirs.
class SampleCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Looked up on each paint and not stored, so a theme placed later shows at the next repaint.
    const AppThemePtr theme = AppTheme::of(this);
    // The surface goes first because the text is drawn over it.
    paintSurface(painter, QRectF(rect()), theme->card);
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    const qreal pad = tokens.spaceLg;
    drawTextLine(painter, QRectF(pad, tokens.spaceMd, width() - 2 * pad, 16),
                 QStringLiteral("CHECK YOUR INBOX"),
                 LarkTextStyles::overline(tokens).withColor(tokens.link()));
    // The first line is 16 px high and this one starts 22 px below its top, which leaves a gap of
    // 6 px.
    drawTextLine(painter, QRectF(pad, tokens.spaceMd + 22, width() - 2 * pad, 18),
                 QStringLiteral("We sent a link to you@example.com."),
                 theme->textTheme.labelLarge.withColor(tokens.textSecondary()));
  }
};

QIcon plusIcon() {
  QPixmap pixmap(24, 24);
  // A new pixmap has undefined contents, so it is cleared before the two strokes are drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(12, 5, 12, 19);
  p.drawLine(5, 12, 19, 12);
  return QIcon(pixmap);
}

TEST(ThemeSamplePageTest, ThemedControlsScreenshot) {
  const AppThemePtr theme = useAppTheme();
  // A reference into the theme, valid as long as the pointer above holds it.
  const TextTheme& text = theme->textTheme;
  const LarkTokens tokens = LarkTokens::builtIn();

  QWidget page;
  page.resize(560, 640);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(10);

  // Created without a parent, like the controls below. Adding them to the page's layout makes the
  // page their parent, and it deletes them when the test ends.
  auto* title = new QLabel(QStringLiteral("Create a circle"));
  applyTextStyle(title, text.headlineSmall);
  auto* lead = new QLabel(QStringLiteral("Circles are small private groups."));
  applyTextStyle(lead, text.bodyMedium.withColor(tokens.textSecondary()));
  auto* overline = new QLabel(QStringLiteral("CIRCLE NAME"));
  applyTextStyle(overline, LarkTextStyles::overline(tokens));
  auto* name = new QLineEdit;
  name->setPlaceholderText(QStringLiteral("Family"));
  auto* email = new QLineEdit(QStringLiteral("not-an-address"));
  setFieldError(email, true);
  auto* error = new QLabel(QStringLiteral("Enter a valid e-mail address."));
  applyTextStyle(error, theme->textField.errorStyle);

  auto* buttons = new QHBoxLayout;
  auto* primary = new QPushButton(QStringLiteral("Create circle"));
  auto* outlined = new QPushButton(QStringLiteral("Choose photo"));
  setButtonKind(outlined, ButtonKind::Outlined);
  auto* textButton = new QPushButton(QStringLiteral("Cancel"));
  textButton->setFlat(true);
  auto* disabled = new QPushButton(QStringLiteral("Disabled"));
  setButtonKind(disabled, ButtonKind::Outlined);
  disabled->setEnabled(false);
  auto* icon = new QToolButton;
  icon->setIcon(plusIcon());
  icon->setAutoRaise(true);
  // The casts give the list one common type; the compiler cannot deduce it from different widget
  // classes.
  for (QWidget* w :
       {static_cast<QWidget*>(primary), static_cast<QWidget*>(outlined), static_cast<QWidget*>(textButton),
        static_cast<QWidget*>(disabled), static_cast<QWidget*>(icon)}) {
    // The row belongs to no widget yet, so these get the page as parent when the row is added to
    // the main layout.
    buttons->addWidget(w);
  }
  buttons->addStretch();

  auto* checks = new QHBoxLayout;
  auto* notify = new QCheckBox(QStringLiteral("Notify members"));
  notify->setChecked(true);
  auto* archive = new QCheckBox(QStringLiteral("Archive"));
  auto* weekly = new QRadioButton(QStringLiteral("Weekly"));
  weekly->setChecked(true);
  auto* monthly = new QRadioButton(QStringLiteral("Monthly"));
  for (QWidget* w : {static_cast<QWidget*>(notify), static_cast<QWidget*>(archive),
                     static_cast<QWidget*>(weekly), static_cast<QWidget*>(monthly)}) {
    checks->addWidget(w);
  }
  checks->addStretch();

  auto* tabs = new QTabBar;
  tabs->addTab(QStringLiteral("Chat"));
  tabs->addTab(QStringLiteral("Gallery"));
  tabs->addTab(QStringLiteral("Activity"));
  auto* progress = new QProgressBar;
  progress->setRange(0, 100);
  progress->setValue(40);
  auto* card = new SampleCard;
  card->setMinimumHeight(64);

  layout->addWidget(title);
  layout->addWidget(lead);
  layout->addWidget(overline);
  layout->addWidget(name);
  layout->addWidget(email);
  layout->addWidget(error);
  layout->addLayout(buttons);
  layout->addLayout(checks);
  layout->addWidget(tabs);
  layout->addWidget(progress);
  layout->addWidget(card);
  layout->addStretch();

  // Our own components wear a FocusRing; here the card, focused from the keyboard.
  card->setFocusPolicy(Qt::TabFocus);
  // Uses the large radius so that the ring's corners suit a card and not the default of 8.
  new FocusRing(card, tokens.radiusLarge);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  card->setFocus(Qt::TabFocusReason);
  // Handles pending layout and focus events before the picture is taken.
  QApplication::processEvents();

  const QImage image = page.grab().toImage();
  const QString path =
      QDir(QStringLiteral(LARKSPAN_THEME_SHOT_DIR)).filePath(QStringLiteral("theme_sample_page.png"));
  ASSERT_TRUE(image.save(path)) << path.toStdString();

  // Lies within the 24 px margin, where nothing covers the page's background.
  EXPECT_EQ(describe(image.pixelColor(2, 2)), describe(tokens.canvas));
  EXPECT_EQ(name->height(), 44);
  EXPECT_EQ(primary->height(), 48);
  // The search is recursive, so widgets nested inside the controls are checked too.
  for (QWidget* w : page.findChildren<QWidget*>()) {
    EXPECT_EQ(w->graphicsEffect(), nullptr) << "nothing is shadowed";
  }
}

}  // namespace
}  // namespace larkspan

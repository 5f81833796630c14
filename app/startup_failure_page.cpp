/*
 * Builds the page shown in place of the app when start-up breaks off. The caller turns the caught
 * exception into text with reasonOf and passes it in with the failed step; the constructor words
 * the step through whatFailed and whatToDo and lays everything out in one column. The page never
 * ends the program itself: the Quit button only calls the function it was given.
 */
#include "app/startup_failure_page.h"

#include "core/theme/app_theme.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "platform/firebase/app/exception.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

int px(qreal value) {
  return static_cast<int>(std::lround(value));
}

// Plain text keeps a reason that holds angle brackets or an ampersand from being read as markup;
// word wrap lets a long one grow downwards instead of widening the window.
QLabel* paragraph(const QString& text, const LarkTextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

StartupFailurePage::StartupFailurePage(StartupStep step, QString reason, std::function<void()> quit,
                                       QWidget* parent)
    : QWidget(parent), reason_(std::move(reason)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // The background fill uses the palette's Window colour, so both are needed for the canvas colour
  // to show.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, tokens.canvas);
  setPalette(colours);

  auto* heading =
      paragraph(QString::fromUtf8(kHeading), text.headlineSmall.withColor(tokens.textPrimary), this);
  heading->setAccessibleName(heading->text());
  explanation_ = paragraph(whatFailed(step) + QLatin1Char(' ') + whatToDo(),
                           text.bodyLarge.withColor(tokens.textPrimary), this);
  explanation_->setAccessibleName(explanation_->text());

  auto* detailsTitle =
      paragraph(QStringLiteral("Details"), text.labelLarge.withColor(tokens.textMuted), this);
  reasonLabel_ = paragraph(reason_, text.bodyMedium.withColor(tokens.textMuted), this);
  // This call sets the label's focus policy too, so the Tab stop below has to be set after it.
  reasonLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  reasonLabel_->setFocusPolicy(Qt::StrongFocus);  // a Tab stop, so it can be selected and copied by keyboard
  new FocusRing(reasonLabel_);
  reasonLabel_->setAccessibleName(QStringLiteral("Details: ") + reason_);

  quit_ = new QPushButton(QStringLiteral("Quit"), this);
  setButtonKind(quit_, ButtonKind::Primary);
  // Outside a dialog a push button ignores Enter unless it is auto-default; Space alone would
  // press it.
  quit_->setAutoDefault(true);
  // The function moves into the connection, which lives as long as the page and button do. An
  // empty one makes the click do nothing.
  connect(quit_, &QPushButton::clicked, this, [quit = std::move(quit)] {
    if (quit)
      quit();
  });

  const int pad = px(tokens.spaceXl);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(px(tokens.spaceMd));
  // Spare height is split 1 to 2 with the stretch at the end: of 300 pixels, 100 go above the text
  // and 200 below Quit.
  column->addStretch(1);
  column->addWidget(heading);
  column->addWidget(explanation_);
  column->addSpacing(px(tokens.spaceSm));
  column->addWidget(detailsTitle);
  column->addWidget(reasonLabel_);
  column->addSpacing(px(tokens.spaceSm));
  column->addWidget(quit_, 0, Qt::AlignLeft);
  column->addStretch(2);
}

void StartupFailurePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Made before it is placed in the window, the page gives Quit the focus once shown, so Enter quits.
  if (!shownOnce_) {
    // Set once, so hiding and showing the page again leaves the focus where the person put it.
    shownOnce_ = true;
    quit_->setFocus();
  }
}

QString StartupFailurePage::whatFailed(StartupStep step) {
  switch (step) {
    case StartupStep::theme:
      return QStringLiteral("Its look and fonts could not be set up.");
    case StartupStep::serviceConnection:
    case StartupStep::backend:
      return QStringLiteral("It could not set up its connection to the Larkspan service.");
    case StartupStep::window:
      return QStringLiteral("Its window or its icon in the notification area could not be opened.");
    case StartupStep::licences:
      return QStringLiteral("The licences of what it bundles could not be read.");
    case StartupStep::telemetry:
      return QStringLiteral("Its error reporting could not be started.");
    case StartupStep::firstPage:
      return QStringLiteral("Its first page could not be shown.");
  }
  return QStringLiteral("Something stopped it while it started.");
}

QString StartupFailurePage::whatToDo() {
  return QStringLiteral(
      "Quit and start Larkspan again. If this keeps happening, reinstall Larkspan, or tell the person who "
      "invited you and give them the details below.");
}

// Rethrows the failure to sort it by type. A null pointer throws nothing and ends at the fixed
// line, as do an exception with an empty text and one of an unknown type.
QString StartupFailurePage::reasonOf(std::exception_ptr failure) {
  try {
    if (failure)
      std::rethrow_exception(failure);
  } catch (const fb::Exception& error) {
    // Falls back to the code when the message is empty, so the page still names something to
    // report.
    return error.message().isEmpty() ? error.code() : error.message();
  } catch (const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    if (!text.isEmpty())
      return text;
  } catch (...) {
  }
  return QStringLiteral("An unexpected error stopped the start.");
}

}  // namespace larkspan

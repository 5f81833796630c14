/*
 * Shows a one-line bar above a page when a newer build can be installed, and lets the user install
 * it, put it off or cancel the download. build() watches the update state and derives the bar's
 * visibility, text and buttons from it. The install and cancel buttons only call the provider's
 * notifier, whereas "Later" is remembered in this widget and needs a rebuild of its own. Theme
 * changes take a separate path through applyLook(), which shares the iconStale_ flag with build()
 * so that the icon is looked up only for a visible bar.
 */
#include "core/desktop/desktop_update_bar.h"

#include "core/desktop/desktop_update_providers.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

// An empty dismissedBuild differs from any build, so nothing counts as dismissed at first. After
// build 41 is dismissed, 41 stays hidden in every status and 42 shows again.
bool DesktopUpdateBar::isShown(const DesktopUpdateState& state, std::optional<std::int64_t> dismissedBuild) {
  return state.release && state.release->build != dismissedBuild &&
         state.status != DesktopUpdateStatus::checking && state.status != DesktopUpdateStatus::upToDate;
}

QString DesktopUpdateBar::text(const DesktopUpdateState& state) {
  switch (state.status) {
    case DesktopUpdateStatus::downloading: {
      QString line = QStringLiteral("Downloading the update");
      // The share is a fraction of 1 and is rounded: 0.256 reads "(26%)". While no progress is
      // known the line goes without a figure.
      if (state.progress)
        line += QStringLiteral(" (%1%)").arg(std::lround(*state.progress * 100));
      return line + QChar(0x2026);
    }
    case DesktopUpdateStatus::installing:
      return QStringLiteral("Installing. Larkspan restarts.");
    case DesktopUpdateStatus::failed:
      return QStringLiteral("The update did not download.");
    default:
      return QStringLiteral("Larkspan %1 is ready to install.")
          .arg(state.release ? state.release->version : QString());
  }
}

DesktopUpdateBar::DesktopUpdateBar(state::ProviderContainer& container, QWidget* page, QWidget* parent)
    : ConsumerWidget(container, parent), page_(page) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("desktopUpdateBar"));
  bar_->setFixedHeight(kHeight);
  bar_->setAttribute(Qt::WA_StyledBackground, true);
  bar_->hide();  // until build() finds an update to show
  auto* row = new QHBoxLayout(bar_);
  icon_ = new QLabel(bar_);
  label_ = new QLabel(bar_);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(false);
  // The label takes whatever width the row leaves and its text has no say in it. Otherwise a long
  // line would widen the bar, and the width that elideText() cuts to would depend on the text
  // itself.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label_->installEventFilter(this);
  later_ = new QPushButton(QStringLiteral("Later"), bar_);
  later_->setFlat(true);
  action_ = new QPushButton(bar_);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), bar_);
  cancel_->setFlat(true);
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  cancel_->setAccessibleDescription(QStringLiteral("Stops downloading the update"));
  row->addWidget(icon_);
  row->addWidget(label_, 1);
  row->addWidget(later_);
  row->addWidget(action_);
  row->addWidget(cancel_);
  column->addWidget(bar_);
  if (page_) {
    page_->setParent(this);
    column->addWidget(page_, 1);
  }

  // dismissed_ is a plain member, not watched state, so the bar goes away only through the
  // explicit rebuild.
  connect(later_, &QPushButton::clicked, this, [this] {
    if (shownRelease_)
      dismissed_ = shownRelease_->build;
    rebuild();
  });
  connect(action_, &QPushButton::clicked, this,
          [this] { this->container().notifier(desktopUpdatesProvider)->install(); });
  connect(cancel_, &QPushButton::clicked, this,
          [this] { this->container().notifier(desktopUpdatesProvider)->cancelDownload(); });
  applyLook();
  rebuild();
}

void DesktopUpdateBar::build() {
  const DesktopUpdateState state = watch(desktopUpdatesProvider);
  const bool shown = isShown(state, dismissed_);
  shownRelease_ = shown ? state.release : std::nullopt;
  bar_->setVisible(shown);
  if (!shown)
    return;
  if (iconStale_)
    paintIcon();
  const QString line = text(state);
  label_->setToolTip(line);
  // The label's own text may be cut, so the whole line is kept in this property; elideText() reads
  // it back and has to run after it is set.
  label_->setProperty("fullText", line);
  elideText();
  // While installing, neither this nor the download test below holds, so the bar shows no button
  // at all.
  const bool actionable =
      state.status == DesktopUpdateStatus::available || state.status == DesktopUpdateStatus::failed;
  later_->setVisible(actionable);
  action_->setVisible(actionable);
  cancel_->setVisible(state.status == DesktopUpdateStatus::downloading);
  action_->setText(state.status == DesktopUpdateStatus::failed ? QStringLiteral("Try again")
                                                               : QStringLiteral("Update and restart"));
}

void DesktopUpdateBar::elideText() {
  const QString line = barText();
  label_->setText(label_->fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, label_->width())));
}

bool DesktopUpdateBar::eventFilter(QObject* watched, QEvent* event) {
  // The label has no width until the bar is laid out: the text is cut again at each new width.
  if (watched == label_ && event->type() == QEvent::Resize)
    elideText();
  return ConsumerWidget::eventFilter(watched, event);
}

// isHidden() tells whether the bar itself was hidden, so the answer also holds before the window
// is on screen, when isVisible() would be false.
bool DesktopUpdateBar::barVisible() const {
  return !bar_->isHidden();
}

QString DesktopUpdateBar::shownText() const {
  return label_->text();
}

QString DesktopUpdateBar::barText() const {
  return label_->property("fullText").toString();
}

// applyLook() styles the bar and its children, not this widget: a style sheet set on this widget
// would send StyleChange back here.
void DesktopUpdateBar::changeEvent(QEvent* event) {
  ConsumerWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    applyLook();
}

void DesktopUpdateBar::applyLook() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  const int padding = qRound(tokens.spaceMd);
  bar_->layout()->setContentsMargins(padding, 0, padding, 0);
  static_cast<QHBoxLayout*>(bar_->layout())->setSpacing(qRound(tokens.spaceSm));
  // The selector matches the object name set in the constructor and keeps the border off the child
  // widgets. HexArgb keeps the colours' alpha.
  bar_->setStyleSheet(QStringLiteral("#desktopUpdateBar { background: %1; border-bottom: %2px solid %3; }")
                          .arg(tokens.surface.name(QColor::HexArgb))
                          .arg(qRound(tokens.strokeThin))
                          .arg(tokens.accentLine().name(QColor::HexArgb)));
  const LarkTextStyle body =
      theme->textTheme.bodyMedium.withWeight(QFont::Medium).withColor(tokens.textPrimary);
  applyTextStyle(label_, body);
  applyTextStyle(later_, body.withColor(tokens.textMuted));
  applyTextStyle(action_, body);
  applyTextStyle(cancel_, body.withColor(tokens.textMuted));
  // The icon comes from the icon theme, whose look-up probes thousands of files: only for a bar that shows.
  iconStale_ = true;
  // A visible bar gets its new icon at once; for a hidden one the flag stays set until build()
  // shows it.
  if (!bar_->isHidden())
    paintIcon();
}

void DesktopUpdateBar::paintIcon() {
  iconStale_ = false;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const int iconSize = qRound(AppTheme::of(this)->textTheme.bodyMedium.size * 1.2);
  const QIcon icon = QIcon::fromTheme(QStringLiteral("system-software-update"),
                                      style()->standardIcon(QStyle::SP_BrowserReload));
  QPixmap pixmap = icon.pixmap(iconSize, iconSize);
  // The icon in the accent colour, whatever its own colours.
  QPainter painter(&pixmap);
  // SourceIn takes the colour from the fill and scales it by the alpha already in the pixmap, so
  // clear pixels stay clear and soft edges stay soft.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), tokens.accentLight);
  // The painter has to let go of the pixmap before the label is given it.
  painter.end();
  icon_->setPixmap(pixmap);
}

}  // namespace larkspan

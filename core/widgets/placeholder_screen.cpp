/*
 * Builds a simple page: an optional back bar on top and, under it, a scroll area holding the
 * title, text lines and link buttons. The constructor makes every widget; afterwards only the
 * bar's visibility changes. That is settled in showEvent, which asks the router whether a page
 * lies below this one. Both kinds of button look the router up at the moment of the click, and do
 * nothing when there is none.
 */
#include "core/widgets/placeholder_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/shell_icons.h"
#include "core/widgets/wrapped_label.h"
#include "platform/router/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

// A row that wraps its buttons onto further lines when they do not fit.
class WrapRow : public QWidget {
 public:
  WrapRow(int spacing, QWidget* parent = nullptr) : QWidget(parent), spacing_(spacing) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }

  // The child is only parented and recorded here. Its position comes from the next resizeEvent, so
  // children are added before the row is first shown.
  void add(QWidget* child) {
    child->setParent(this);
    children_.push_back(child);
    updateGeometry();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  // Asks for the width that puts all children on one line. Two children 100 wide with spacing 8
  // add up to 216, less the trailing 8 gives 208, which place() just fits without wrapping. An
  // empty row gives 0 by 0.
  QSize sizeHint() const override {
    int width = 0;
    for (QWidget* child : children_)
      width += child->sizeHint().width() + spacing_;
    return {std::max(0, width - spacing_), place(std::max(width, 1), false)};
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Measuring and placing share this one walk, so the height reported to the layout matches where
  // the children land. Only resizeEvent passes apply as true.
  int place(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (QWidget* child : children_) {
      const QSize size = child->sizeHint();
      // The test on x keeps a child wider than the row at the start of its line instead of leaving
      // an empty line above it. With width 200 and spacing 8, a second child 100 wide would end at
      // 208, so it wraps.
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += lineHeight + spacing_;
        lineHeight = 0;
      }
      if (apply)
        child->setGeometry(x, y, size.width(), size.height());
      x += size.width() + spacing_;
      lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight;
  }

  int spacing_;
  std::vector<QWidget*> children_;
};

QLabel* mutedLine(const QString& text, const LarkTextStyle& style) {
  auto* label = new WrappedLabel(text);
  // Plain text keeps markup characters in a detail's label or value as they were written.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

PlaceholderScreen::PlaceholderScreen(const QString& title, const QString& phase, std::vector<Detail> details,
                                     std::vector<PlaceholderLink> links, QWidget* parent)
    : QWidget(parent), bar_(new QWidget), back_(new QPushButton) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const AppThemePtr theme = AppTheme::of(this);
  const int pad = static_cast<int>(std::round(tokens.spaceLg));
  const int gap = static_cast<int>(std::round(tokens.spaceSm));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The app bar: a back button only; shown once the page knows it has a page below.
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(gap, 0, gap, 0);
  back_->setFlat(true);
  setButtonKind(back_, ButtonKind::Text);
  const int iconSize = static_cast<int>(std::lround(theme->iconButton.iconSize));
  back_->setIcon(shellIcon(ShellIcon::back, iconSize));
  back_->setIconSize(QSize(iconSize, iconSize));
  back_->setAccessibleName(tr("Back"));
  back_->setToolTip(tr("Back"));
  back_->setCursor(Qt::PointingHandCursor);
  back_->setMinimumSize(static_cast<int>(kMinInteractive), static_cast<int>(kMinInteractive));
  barLayout->addWidget(back_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  barLayout->addStretch(1);
  bar_->setMinimumHeight(static_cast<int>(kMinInteractive));
  // Hidden until showEvent, when the page has its place and updateBar can decide.
  bar_->setVisible(false);
  outer->addWidget(bar_);
  connect(back_, &QPushButton::clicked, this, [this] {
    if (router::Router* router = router::Router::of(this))
      router->pop();
  });

  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);  // a stop that shows nothing; the links are the stops
  scroll->setFrameShape(QFrame::NoFrame);
  // The column follows the view's width, so the wrapped labels and the button row break anew when
  // the page is resized.
  scroll->setWidgetResizable(true);
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(pad, pad, pad, pad);
  layout->setSpacing(gap);

  layout->addWidget(new ScreenTitle(title, theme->textTheme.headlineSmall.withColor(tokens.textPrimary)));
  const LarkTextStyle muted = theme->textTheme.bodyMedium.withColor(tokens.textMuted);
  layout->addWidget(mutedLine(QStringLiteral("Placeholder - built in Phase ") + phase, muted));
  for (const auto& [label, value] : details)
    layout->addWidget(mutedLine(label + QStringLiteral(": ") + value, muted));

  if (!links.empty()) {
    auto* row = new WrapRow(gap);
    for (const PlaceholderLink& link : links) {
      auto* button = new QPushButton(link.label);
      setButtonKind(button, ButtonKind::Outlined);
      button->setCursor(Qt::PointingHandCursor);
      // The location is copied into the handler because links is gone once the constructor
      // returns.
      connect(button, &QPushButton::clicked, this, [this, location = link.location] {
        if (router::Router* router = router::Router::of(this))
          router->go(location);
      });
      row->add(button);
      linkButtons_.push_back(button);
    }
    layout->addWidget(row);
  }
  // Takes the spare height, so short content stays at the top.
  layout->addStretch(1);
  scroll->setWidget(column);
  outer->addWidget(scroll, 1);
}

// Visibility is asked relative to this page, so the answer holds even while the page itself is
// hidden.
QPushButton* PlaceholderScreen::backButton() const {
  return bar_->isVisibleTo(this) ? back_ : nullptr;
}

void PlaceholderScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateBar();
}

void PlaceholderScreen::updateBar() {
  router::Router* router = router::Router::of(this);
  bar_->setVisible(router != nullptr && router->hasPageBelow(this));
}

}  // namespace larkspan

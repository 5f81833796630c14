/*
 * Builds a bar around one text button and turns its click into navigation. The constructor styles
 * the button from the theme and connects it to press(), which reads the stored action at click
 * time. An action set later therefore takes effect from the next click, without reconnecting.
 */
#include "core/widgets/text_nav_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/open_route.h"

namespace larkspan {

TextNavBar::TextNavBar(const QString& label, std::function<void()> onPressed, const QString& fallback,
                       bool enabled, QWidget* parent)
    : QWidget(parent),
      button_(new QPushButton(label)),
      onPressed_(std::move(onPressed)),
      fallback_(fallback) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const AppThemePtr theme = AppTheme::of(this);
  button_->setFlat(true);
  setButtonKind(button_, ButtonKind::Text);
  ButtonStyle look = theme->textButton;
  look.textStyle = theme->textTheme.bodyMedium;
  // Only the minimum width is replaced; the minimum height remains the theme's.
  look.minimumSize.setWidth(kMinInteractive);
  setButtonStyle(button_, look);
  button_->setCursor(Qt::PointingHandCursor);
  // Keeps the button at its size hint, leaving the remaining width to the stretch after it.
  button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button_->setEnabled(enabled);

  // The desktop window has no top safe-area inset, so the bar starts at the page's top edge.
  auto* layout = new QHBoxLayout(this);
  const int inset = static_cast<int>(std::round(tokens.spaceLg - tokens.spaceXs));
  layout->setContentsMargins(inset, 0, inset, 0);
  layout->setSpacing(0);
  // The button was created without a parent; adding it to this layout makes the bar its owner.
  layout->addWidget(button_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addStretch(1);
  setMinimumHeight(static_cast<int>(kMinInteractive));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(button_, &QPushButton::clicked, this, &TextNavBar::press);
}

void TextNavBar::setNavEnabled(bool enabled) {
  button_->setEnabled(enabled);
}

void TextNavBar::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
}

void TextNavBar::press() {
  if (!button_->isEnabled()) {
    return;
  }
  // An empty function counts as no action, so setOnPressed({}) brings back the default of going
  // back or to the fallback.
  if (onPressed_) {
    onPressed_();
  } else {
    popOrGo(this, fallback_);
  }
}

}  // namespace larkspan

/*
 * Lays out a person as avatar and text with an optional trailing widget, and switches between side
 * by side and stacked. The constructor builds one outer box with two entries, the main part at
 * index 0 and the trailing box after it. Later changes of width or text scale go through
 * arrange(), which only turns that box's direction and adjusts a stretch, so no child is rebuilt.
 */
#include "features/connections/presentation/person_row.h"

#include "core/theme/app_theme.h"
#include "features/profile/presentation/person_avatar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

namespace larkspan {

PersonRow::PersonRow(QString name, std::optional<QString> subtitle, QWidget* trailing,
                     std::optional<QString> photoPath, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const AppThemePtr theme = AppTheme::of(parent);

  auto* main = new QHBoxLayout;
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(static_cast<int>(std::round(tokens.spaceMd)));
  main->addWidget(new PersonAvatar(40, std::move(photoPath), this), 0, Qt::AlignVCenter);

  auto* text = new QVBoxLayout;
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(0);
  if (onTap) {
    auto* button = new QPushButton(name, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 0; border: none;"));
    button->setFont(theme->textTheme.titleSmall.font);
    QPalette colours = button->palette();
    colours.setColor(QPalette::ButtonText, tokens.textPrimary);
    button->setPalette(colours);
    connect(button, &QPushButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    text->addWidget(button, 0, Qt::AlignLeft);
  } else {
    auto* label = new QLabel(name, this);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, theme->textTheme.titleSmall.withColor(tokens.textPrimary));
    text->addWidget(label);
  }
  if (subtitle) {
    auto* second = new QLabel(*subtitle, this);
    second->setTextFormat(Qt::PlainText);
    second->setWordWrap(true);
    applyTextStyle(second, theme->textTheme.labelLarge.withColor(tokens.textSecondary()));
    text->addWidget(second);
  }
  main->addLayout(text, 1);

  // Starts in the state that stacked_ = false describes; arrange() does nothing until the rule
  // gives a different answer.
  outer_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(static_cast<int>(std::round(tokens.spaceSm)));
  outer_->addLayout(main, 1);
  trailingBox_ = new QHBoxLayout;
  trailingBox_->setContentsMargins(0, 0, 0, 0);
  // Pushes the trailing widget to the right edge, which matters once the box has the full width
  // under the name.
  trailingBox_->addStretch(1);
  if (trailing_) {
    trailing_->setParent(this);
    trailingBox_->addWidget(trailing_);
  }
  outer_->addLayout(trailingBox_, 0);
}

// Both limits are exclusive: 340 wide at scale 1.3 stays side by side, while 339 wide or a scale
// of 1.4 stacks.
bool PersonRow::stacks(qreal width, qreal textScale) {
  return width < kStackBelowWidth || textScale > kStackAboveTextScale;
}

void PersonRow::setTextScale(qreal scale) {
  textScale_ = scale;
  arrange(width());
}

void PersonRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

void PersonRow::arrange(qreal width) {
  const bool stacked = stacks(width, textScale_);
  // Most resizes do not cross a limit, and returning here spares them a new layout pass.
  if (stacked == stacked_)
    return;
  stacked_ = stacked;
  outer_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // Side by side, the main part takes the spare width. Stacked, the same stretch would act on
  // height and pull the trailing widget away from the text.
  outer_->setStretch(0, stacked ? 0 : 1);
}

}  // namespace larkspan
